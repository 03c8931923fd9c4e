// Off-screen GL through EGL's surfaceless Mesa platform, for tests, benchmarks and tools that
// draw on a machine with no display at all.
// - a context for a request on an RGBA8 pbuffer with the deepest depth buffer there is;
// - desktop GL (compatibility) for the fixed renderer, 3.3 (else core) for the shaders, GLES 3;
// - made current again, closed, and eglGetProcAddress for the shader renderer's loader.
// Unlike glx_context.cpp and wgl_context.cpp: a class its user owns, with no window, events or
// present (glFinish stands in); its user sizes the scene's view; a failure is kept as text in
// error(); a versioned context asked for directly; several open at once on one EGL display.
#include "app/egl/egl_context.h"

#include "app/egl/egl_context_attempts.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <string>
#include <vector>

namespace {

std::string eglFailure(const char* what) { return eglFailureText(what, eglGetError()); }

EGLDisplay surfacelessDisplay() {
    // eglGetPlatformDisplay is core only from EGL 1.5; the EXT entry point covers older loaders.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// EGL has one surfaceless display per process, shared by every EglContext: terminating it
// would take the contexts of the others down too, so only the last one to close does.
int gOpenContexts = 0;

bool isWebGL(const GLContextRequest& request) { return request.api == GLApi::kWebGL2; }

}  // namespace

EglContext::~EglContext() { close(); }

bool EglContext::open(int width, int height, const GLContextRequest& request) {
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

    if (eglBindAPI(isWebGL(request) ? EGL_OPENGL_ES_API : EGL_OPENGL_API) != EGL_TRUE) {
        error_ = eglFailure(isWebGL(request) ? "eglBindAPI(EGL_OPENGL_ES_API)" : "eglBindAPI(EGL_OPENGL_API)");
        close();
        return false;
    }

    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 16,
        EGL_RENDERABLE_TYPE, isWebGL(request) ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT,
        EGL_NONE};
    // Of the configs that fit, the one with the deepest depth buffer, as the demo's window gets
    // from GLX (which sorts the deepest first, where EGL sorts the shallowest first): the
    // depth's precision decides where the outline and the surface meet, so a shallower one
    // would draw a few pixels of a frame otherwise than the window shows them.
    EGLint configCount = 0;
    std::vector<EGLConfig> configs;
    bool chosen = eglChooseConfig(display, configAttributes, nullptr, 0, &configCount) == EGL_TRUE;
    if (chosen && configCount > 0) {
        configs.resize(static_cast<std::size_t>(configCount));
        chosen = eglChooseConfig(display, configAttributes, configs.data(), configCount, &configCount) == EGL_TRUE;
    }
    if (!chosen) {
        error_ = eglFailure("eglChooseConfig");
        close();
        return false;
    }
    EGLConfig config = nullptr;
    EGLint deepest = 0;
    for (EGLint i = 0; i < configCount; ++i) {
        EGLint depth = 0;
        if (eglGetConfigAttrib(display, configs[i], EGL_DEPTH_SIZE, &depth) == EGL_TRUE && depth > deepest) {
            deepest = depth;
            config = configs[i];
        }
    }
    if (config == nullptr) {
        error_ = isWebGL(request) ? "eglChooseConfig found no RGBA8 pbuffer config with depth >= 16 for GLES 3"
                                  : "eglChooseConfig found no RGBA8 pbuffer config with depth >= 16 for desktop GL";
        close();
        return false;
    }
    config_ = config;

    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface_ == EGL_NO_SURFACE) {
        surface_ = nullptr;
        error_ = eglFailure("eglCreatePbufferSurface");
        close();
        return false;
    }

    if (!createContext(request)) {
        close();
        return false;
    }
    return true;
}

bool EglContext::createContext(const GLContextRequest& request) {
    const EglContextCalls calls{eglCreateContext, eglMakeCurrent, eglDestroyContext, eglGetError};
    context_ = makeEglContextFor(calls, display_, config_, surface_, request, getProcAddress(), made_, error_);
    if (context_ == EGL_NO_CONTEXT) {
        context_ = nullptr;
        return false;
    }
    return true;
}

bool EglContext::makeCurrent() {
    return context_ != nullptr && eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

GLGetProcAddress EglContext::getProcAddress() {
    return [](const char* name) -> GLFunction { return eglGetProcAddress(name); };
}

void EglContext::close() {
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
    config_ = nullptr;
    display_ = nullptr;
    made_ = GLContextMade{};
}
