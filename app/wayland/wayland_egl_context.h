// The GL context on Wayland, through EGL on the compositor's display, for the window file
// (wayland_window.cpp): the display and config, the context a request asks for made current on
// a wl_egl_window, the buffer swap and the context's end.
#pragma once

#include <string>

#include "app/gl_context.h"
#include "app/wayland/wayland_library.h"

struct WaylandEgl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

// EGL initialised on the compositor's display with a double-buffered RGBA window config with a
// depth buffer of at least 16 bits for desktop OpenGL; false, with error saying why and nothing
// left open, when EGL has no Wayland platform here or no such config.
bool waylandEglOpen(const WaylandLibrary& library, wl_display* display, WaylandEgl& egl, std::string& error);
// Makes a context for the request current on window and says in made what it draws with (the
// shader renderer's version where it can be had, else the fixed-function renderer's context);
// its swaps never wait for the display (swap interval 0). False, with
// error and no context or surface left, when not even that can be had.
bool waylandEglCreateContext(const WaylandLibrary& library, WaylandEgl& egl, wl_egl_window* window,
                             const GLContextRequest& request, GLContextMade& made, std::string& error);
// No context current, the context and its surface destroyed; harmless when there is none.
void waylandEglDestroyContext(const WaylandLibrary& library, WaylandEgl& egl);
// Presents the back buffer: attaches it to the surface and commits it.
void waylandEglSwapBuffers(const WaylandLibrary& library, const WaylandEgl& egl);
// EGL's display terminated, after the context's end.
void waylandEglClose(const WaylandLibrary& library, WaylandEgl& egl);
