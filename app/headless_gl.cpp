// Off-screen desktop GL through EGL's surfaceless Mesa platform, so tests, benchmarks and tools
// can draw into a pbuffer on a machine with no display at all. It implements:
// - a compatibility-profile desktop GL context on an RGBA8 pbuffer with a depth buffer;
// - making that context current again, and closing it.
// Where it differs from platform_x11.cpp and platform_win32.cpp: it is not behind platform.h
// but a class its user owns, with no window, events, key or present (glFinish stands in for
// the swap); its user calls handleResize itself; a failure is kept as text in error() rather
// than printed; and several may be open at once, sharing the process's one EGL display.
#include "headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <string>

namespace {

std::string eglFailure(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

EGLDisplay surfacelessDisplay() {
    // eglGetPlatformDisplay is core only from EGL 1.5; the EXT entry point covers older loaders.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// EGL has one surfaceless display per process, shared by every HeadlessGL: terminating it
// would take the contexts of the others down too, so only the last one to close does.
int gOpenContexts = 0;

}  // namespace

HeadlessGL::~HeadlessGL() { close(); }

bool HeadlessGL::open(int width, int height) {
    close();
    error_.clear();
    if (width <= 0 || height <= 0) {
        error_ = "pbuffer size must be positive";
        return false;
    }

    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        error_ = eglFailure("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
        return false;
    }
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        error_ = eglFailure("eglInitialize");
        return false;
    }
    // From here on close() owns the clean-up, whatever fails next.
    display_ = display;
    ++gOpenContexts;

    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        error_ = eglFailure("eglBindAPI(EGL_OPENGL_API)");
        close();
        return false;
    }

    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 16,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (eglChooseConfig(display, configAttributes, &config, 1, &configCount) != EGL_TRUE) {
        error_ = eglFailure("eglChooseConfig");
        close();
        return false;
    }
    if (configCount < 1) {
        error_ = "eglChooseConfig found no RGBA8 pbuffer config with depth >= 16 for desktop GL";
        close();
        return false;
    }

    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface_ == EGL_NO_SURFACE) {
        surface_ = nullptr;
        error_ = eglFailure("eglCreatePbufferSurface");
        close();
        return false;
    }

    // The drawing code uses the fixed-function pipeline, so the context must be compatibility.
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
        EGL_NONE};
    context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context_ == EGL_NO_CONTEXT) {
        context_ = nullptr;
        error_ = eglFailure("eglCreateContext");
        close();
        return false;
    }

    if (eglMakeCurrent(display, surface_, surface_, context_) != EGL_TRUE) {
        error_ = eglFailure("eglMakeCurrent");
        close();
        return false;
    }
    return true;
}

bool HeadlessGL::makeCurrent() {
    return context_ != nullptr && eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

void HeadlessGL::close() {
    if (display_ == nullptr) return;
    EGLDisplay display = display_;
    if (context_ != nullptr && eglGetCurrentContext() == context_) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (context_ != nullptr) eglDestroyContext(display, context_);
    if (surface_ != nullptr) eglDestroySurface(display, surface_);
    if (--gOpenContexts == 0) {
        eglTerminate(display);
        eglReleaseThread();
    }
    context_ = nullptr;
    surface_ = nullptr;
    display_ = nullptr;
}
