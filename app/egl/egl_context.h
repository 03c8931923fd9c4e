// An off-screen desktop OpenGL (or GLES) context on EGL's surfaceless platform, for tests,
// benchmarks and tools that draw without a display, made for a context request (gl_context.h).
#pragma once

#include <string>

#include "app/gl_context.h"

class EglContext {
public:
    EglContext() = default;
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // A width x height RGBA8 pbuffer with a depth buffer of at least 16 bits, made current
    // with a context for the request: for the fixed-function renderer a compatibility context;
    // for desktop GL 3.3 a compatibility context of that version where it is offered, else a
    // core one, and where neither can be had the fixed-function renderer's context instead
    // (renderer() says so); for WebGL 2 a GLES 3.0 context. On failure returns false and sets
    // error().
    bool open(int width, int height, const GLContextRequest& request = kFixedFunctionContext);
    void close();
    // Makes this context current again (after another one was); false when it is not open.
    bool makeCurrent();
    // The renderer the open context draws with: the one asked for, or the fixed-function one
    // where the shader renderer's version could not be had.
    RendererKind renderer() const { return made_.renderer; }
    // All the open context is: its renderer, its version and its entry points' lookup.
    const GLContextMade& made() const { return made_; }
    // What the shader renderer's loader fills its table from.
    static GLGetProcAddress getProcAddress();
    const std::string& error() const { return error_; }

private:
    bool createContext(const GLContextRequest& request);
    void* display_ = nullptr;
    void* config_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    GLContextMade made_;
    std::string error_;
};
