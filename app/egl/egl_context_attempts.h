// The contexts a request (gl_context.h) is tried with on an EGL display, shared by the
// off-screen context (egl_context.cpp) and the Wayland window's (wayland_egl_context.cpp): the
// one links libEGL, the other loads it, so each hands over the EGL calls it makes.
#pragma once

#include <EGL/egl.h>

#include <string>

#include "app/gl_context.h"

struct EglContextCalls {
    decltype(&::eglCreateContext) createContext = nullptr;
    decltype(&::eglMakeCurrent) makeCurrent = nullptr;
    decltype(&::eglDestroyContext) destroyContext = nullptr;
    decltype(&::eglGetError) getError = nullptr;
};

// "what failed (EGL error 0x300X)", with EGL's last error.
std::string eglFailureText(const char* what, EGLint code);

// A context for the request on config, current on surface: the shader renderer's version tried
// in a compatibility profile, then a core one, each kept only when it says it has the version
// (an override of the version a driver reports counts), and the fixed-function context last;
// for WebGL 2 a GLES 3.0 context. The API must be bound already. made says what the context
// draws with, its version, and getProcAddress as given. EGL_NO_CONTEXT, with nothing current
// and error saying why the last attempt failed, when none can be had.
EGLContext makeEglContextFor(const EglContextCalls& egl, EGLDisplay display, EGLConfig config, EGLSurface surface,
                             const GLContextRequest& request, GLGetProcAddress getProcAddress, GLContextMade& made,
                             std::string& error);
