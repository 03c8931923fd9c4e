// The GL context on X11, through GLX, for the window file (x11_window.cpp): the config and
// visual a window is made with or already has, the context a request asks for made current on
// the window, the buffer swap and the context's end.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include "app/gl_context.h"

// Whether the display has GLX; errorBase is then the first of GLX's error codes. Asked first,
// since libGL would otherwise print its own complaint about a missing GLX.
bool glxQuery(Display* display, int* errorBase);

struct GlxVisual {
    GLXFBConfig config = nullptr;
    XVisualInfo* visual = nullptr;  // owned: XFree
};

// A double-buffered RGBA visual with a depth buffer of at least 16 bits for a new window, as
// ChoosePixelFormat would take it; no visual when the screen has none.
GlxVisual glxChooseVisual(Display* display, int screen);
// A double-buffered RGBA window config of a visual a window already has, with a depth buffer
// of at least 16 bits; null when the visual has none.
GLXFBConfig glxConfigForVisual(Display* display, int screen, VisualID visual);

// Makes a context for the request on config and makes it current on window, its X errors
// trapped, and says in made what it draws with: the shader renderer's version where it can be
// had, else the fixed-function renderer's context. Null, with no context left, when not even
// that can be had or made current.
GLXContext glxCreateContext(Display* display, GLXFBConfig config, Window window, const GLContextRequest& request,
                            GLContextMade& made);
// No context current, and the context deleted when there is one; context is null after.
void glxDestroyContext(Display* display, GLXContext& context);
void glxSwapBuffers(Display* display, Window window);
// Makes the swaps on window wait for the display's refresh (interval 1) or not (0), through
// GLX_EXT_swap_control or GLX_MESA_swap_control where the screen offers either; nothing
// where it offers neither. The context must be current on window.
void glxSetSwapInterval(Display* display, Window window, int interval);
// The entry points the shader renderer's loader fills its table from.
GLGetProcAddress glxGetProcAddress();
