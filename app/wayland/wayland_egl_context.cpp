// The GL context on Wayland, through EGL's Wayland platform (EGL_KHR_platform_wayland) on the
// loaded libEGL. It implements:
// - EGL on the compositor's display, and the window config: double-buffered RGBA with a depth
//   buffer of at least 16 bits for desktop OpenGL, 8 bits a colour, without alpha where offered;
// - the context the request asks for, current on the window's EGL surface, by the ladder the
//   off-screen context takes too (egl_context_attempts.h);
// - the buffer swap, the context's end and eglGetProcAddress for the loader.
// Where it differs from glx_context.cpp: the config is chosen after the window exists (a
// wl_egl_window has no visual), the swap interval is set to 0 at once, so a swap never waits for
// a frame the compositor may never show, and the window file paces frames by the surface's frame
// callbacks itself; the config has no alpha where one can be had, where X11 takes the screen's.
#include "app/wayland/wayland_egl_context.h"

#include "app/egl/egl_context_attempts.h"

namespace {

// The loaded libEGL's own lookup; the library is loaded before any context is made.
GLFunction loadedGetProcAddress(const char* name) {
    const WaylandLibrary* library = loadWaylandLibrary(nullptr);
    return library != nullptr ? library->eglGetProcAddress(name) : nullptr;
}

}  // namespace

bool waylandEglOpen(const WaylandLibrary& library, wl_display* display, WaylandEgl& egl, std::string& error) {
    egl = WaylandEgl{};
    EGLDisplay eglDisplay = library.eglGetPlatformDisplayExt(EGL_PLATFORM_WAYLAND_KHR, display, nullptr);
    if (eglDisplay == EGL_NO_DISPLAY) {
        error = eglFailureText("eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR)", library.eglGetError());
        return false;
    }
    if (library.eglInitialize(eglDisplay, nullptr, nullptr) != EGL_TRUE) {
        error = eglFailureText("eglInitialize", library.eglGetError());
        return false;
    }
    egl.display = eglDisplay;
    if (library.eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        error = eglFailureText("eglBindAPI(EGL_OPENGL_API)", library.eglGetError());
        waylandEglClose(library, egl);
        return false;
    }
    // 8 bits a colour as on X11 (EGL lists deeper configs first), and without alpha where EGL
    // has it: a buffer without alpha is opaque whatever alpha a frame clears to, for every
    // renderer of the compositor's (pixman's reads alpha the GL one ignores under the opaque
    // region).
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_DEPTH_SIZE, 16,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (library.eglChooseConfig(eglDisplay, attributes, configs, 64, &count) == EGL_TRUE && count > 0) {
        auto size = [&](EGLConfig config, EGLint attribute) {
            EGLint value = -1;
            library.eglGetConfigAttrib(eglDisplay, config, attribute, &value);
            return value;
        };
        int best = -1;
        for (EGLint i = 0; i < count; ++i) {
            const bool eightBits = size(configs[i], EGL_RED_SIZE) == 8 && size(configs[i], EGL_GREEN_SIZE) == 8 &&
                                   size(configs[i], EGL_BLUE_SIZE) == 8;
            const int rank = !eightBits ? 0 : size(configs[i], EGL_ALPHA_SIZE) == 0 ? 2 : 1;
            if (rank > best) {
                best = rank;
                egl.config = configs[i];
            }
        }
        return true;
    }
    error = "EGL offers no double-buffered RGBA window config with a 16-bit depth buffer for OpenGL";
    waylandEglClose(library, egl);
    return false;
}

bool waylandEglCreateContext(const WaylandLibrary& library, WaylandEgl& egl, wl_egl_window* window,
                             const GLContextRequest& request, GLContextMade& made, std::string& error) {
    egl.surface = library.eglCreateWindowSurface(egl.display, egl.config,
                                                 reinterpret_cast<EGLNativeWindowType>(window), nullptr);
    if (egl.surface == EGL_NO_SURFACE) {
        error = eglFailureText("eglCreateWindowSurface", library.eglGetError());
        return false;
    }
    const EglContextCalls calls{library.eglCreateContext, library.eglMakeCurrent, library.eglDestroyContext,
                                library.eglGetError};
    egl.context = makeEglContextFor(calls, egl.display, egl.config, egl.surface, request, loadedGetProcAddress,
                                    made, error);
    if (egl.context == EGL_NO_CONTEXT) {
        waylandEglDestroyContext(library, egl);
        return false;
    }
    library.eglSwapInterval(egl.display, 0);
    return true;
}

void waylandEglDestroyContext(const WaylandLibrary& library, WaylandEgl& egl) {
    if (egl.display == EGL_NO_DISPLAY) return;
    library.eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (egl.context != EGL_NO_CONTEXT) library.eglDestroyContext(egl.display, egl.context);
    if (egl.surface != EGL_NO_SURFACE) library.eglDestroySurface(egl.display, egl.surface);
    egl.context = EGL_NO_CONTEXT;
    egl.surface = EGL_NO_SURFACE;
}

void waylandEglSwapBuffers(const WaylandLibrary& library, const WaylandEgl& egl) {
    if (egl.surface != EGL_NO_SURFACE) library.eglSwapBuffers(egl.display, egl.surface);
}

void waylandEglClose(const WaylandLibrary& library, WaylandEgl& egl) {
    if (egl.display == EGL_NO_DISPLAY) return;
    waylandEglDestroyContext(library, egl);
    library.eglTerminate(egl.display);
    library.eglReleaseThread();
    egl = WaylandEgl{};
}
