// What a renderer asks of the GL context it draws with, and what the context file of each
// system hands back. One small request, read by glx_context.cpp (X11), wgl_context.cpp
// (Windows) and egl_context.cpp (off-screen, EGL); the page's context is the browser's, asked
// for WebGL 2 by its own front end. None of them is told anything else about the renderer.
#pragma once

#include <cstddef>

#include "render/gl_version.h"  // glVersionAtLeast, for the context files
#include "render/renderer.h"  // GLApi, GLGetProcAddress, RendererKind

struct GLContextRequest {
    GLApi api = GLApi::kDesktop;
    int major = 1;  // the lowest version the renderer can draw with
    int minor = 1;
    // The 1.1 fixed-function API must be there: a compatibility context only. Without it a
    // compatibility context is still taken first where one offers the version, else a core one.
    bool fixedFunction = true;
    RendererKind renderer = RendererKind::kFixedFunction;
};

// The fixed-function renderer: desktop GL of any version with the 1.1 fixed-function API, as
// a legacy context creation gives it.
constexpr GLContextRequest kFixedFunctionContext{GLApi::kDesktop, 1, 1, true, RendererKind::kFixedFunction};
// The shader renderer on the desktop: OpenGL 3.3, compatibility where offered, else core.
constexpr GLContextRequest kShaderContext{GLApi::kDesktop, 3, 3, false, RendererKind::kShaders};
// The shader renderer in the page: WebGL 2.
constexpr GLContextRequest kWebGL2Context{GLApi::kWebGL2, 2, 0, false, RendererKind::kShaders};

constexpr GLContextRequest contextRequestFor(RendererKind renderer) {
    return renderer == RendererKind::kShaders ? kShaderContext : kFixedFunctionContext;
}

// The context's GLGetProcAddress (render/renderer.h) is its system's own: glXGetProcAddressARB,
// wglGetProcAddress with opengl32's exports behind it, eglGetProcAddress. It is what the shader
// renderer's loader fills its table from; null for a name the context does not have.

// What a context file made for a request: the renderer the context can draw with (the one
// asked for, or the fixed-function one where the shader renderer's version cannot be had),
// the entry points' lookup, and the version the context offers, for the line that says why a
// renderer asked for is not the one drawing.
struct GLContextMade {
    RendererKind renderer = RendererKind::kFixedFunction;
    GLGetProcAddress getProcAddress = nullptr;
    char version[96] = "";  // GL_VERSION as the context kept says it, cut to fit
};

// Notes what the context current now is: its version string, and the renderer it draws with.
inline void noteContextMade(const char* version, RendererKind renderer, GLContextMade& made) {
    made.renderer = renderer;
    std::size_t length = 0;
    for (; version != nullptr && version[length] != '\0' && length + 1 < sizeof made.version; ++length) {
        made.version[length] = version[length];
    }
    made.version[length] = '\0';
}
