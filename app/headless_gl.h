// An off-screen desktop OpenGL compatibility context on EGL's surfaceless platform,
// for tests, benchmarks and tools that draw without a display.
#pragma once

#include <string>

class HeadlessGL {
public:
    HeadlessGL() = default;
    ~HeadlessGL();
    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    // A width x height RGBA8 pbuffer with a depth buffer of at least 16 bits, made
    // current with a compatibility context. On failure returns false and sets error().
    bool open(int width, int height);
    void close();
    // Makes this context current again (after another one was); false when it is not open.
    bool makeCurrent();
    const std::string& error() const { return error_; }

private:
    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    std::string error_;
};
