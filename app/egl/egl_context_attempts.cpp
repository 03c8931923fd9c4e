// The ladder of EGL contexts a request is tried with, for either EGL context file.
#include "app/egl/egl_context_attempts.h"

#include <cstdio>

#include "render/gl.h"

// Walks a short list of context attempts in order and keeps the first that can be created, made
// current and, for a desktop shader request, shows a high enough GL version. A rejected context is
// destroyed before the next attempt, and each failure overwrites error, so only the last one is
// reported.
std::string eglFailureText(const char* what, EGLint code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return std::string(what) + " failed (EGL error " + text + ")";
}

EGLContext makeEglContextFor(const EglContextCalls& egl, EGLDisplay display, EGLConfig config, EGLSurface surface,
                             const GLContextRequest& request, GLGetProcAddress getProcAddress, GLContextMade& made,
                             std::string& error) {
    struct Attempt {
        EGLint profile;  // 0: no profile (GLES), or unversioned for the fixed-function API
        bool versioned;
    };
    constexpr Attempt kCompatibility{EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, true};
    constexpr Attempt kCore{EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, true};
    constexpr Attempt kFixedFunction{EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, false};
    constexpr Attempt kGles{0, true};
    const bool webGL = request.api == GLApi::kWebGL2;

    // Unset slots stay fixed-function: a 3.3 request tries compatibility 3.3, core 3.3, then an
    // unversioned compatibility context. WebGL 2 keeps a count of 1, so it never falls back to
    // desktop GL.
    Attempt attempts[3] = {kFixedFunction, kFixedFunction, kFixedFunction};
    int attemptCount = 1;
    if (webGL) {
        attempts[0] = kGles;
    } else if (!request.fixedFunction) {
        attempts[0] = kCompatibility;
        attempts[1] = kCore;
        attemptCount = 3;  // the last is the fixed-function context
    }

    for (int i = 0; i < attemptCount; ++i) {
        const Attempt& attempt = attempts[i];
        // The longest list is two version pairs, the profile pair and EGL_NONE: seven entries.
        EGLint attributes[8];
        int n = 0;
        if (attempt.versioned) {
            attributes[n++] = EGL_CONTEXT_MAJOR_VERSION;
            // A WebGL 2 request carries version 2.0, but its API matches GLES 3.0, so its own
            // numbers are not passed on.
            attributes[n++] = webGL ? 3 : request.major;
            attributes[n++] = EGL_CONTEXT_MINOR_VERSION;
            attributes[n++] = webGL ? 0 : request.minor;
        }
        if (attempt.profile != 0) {
            attributes[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
            attributes[n++] = attempt.profile;
        }
        attributes[n] = EGL_NONE;
        EGLContext context = egl.createContext(display, config, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) {
            error = eglFailureText("eglCreateContext", egl.getError());
            continue;
        }
        if (egl.makeCurrent(display, surface, surface, context) != EGL_TRUE) {
            // Read the error before destroying the context, as a later EGL call replaces the code.
            error = eglFailureText("eglMakeCurrent", egl.getError());
            egl.destroyContext(display, context);
            continue;
        }
        const bool fixedFunction = !attempt.versioned;
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (!fixedFunction && !webGL && !glVersionAtLeast(version, request.major, request.minor)) {
            // Copy the version text while the context lives, since the string belongs to it.
            error = std::string("the context offers OpenGL ") + (version != nullptr ? version : "(none)");
            egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            egl.destroyContext(display, context);
            continue;
        }
        noteContextMade(version, fixedFunction ? RendererKind::kFixedFunction : request.renderer, made);
        made.getProcAddress = getProcAddress;
        // Drops the message an earlier attempt in the list may have left.
        error.clear();
        return context;
    }
    return EGL_NO_CONTEXT;
}
