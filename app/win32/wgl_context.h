// The GL context on Windows, through WGL, for the window file (win32_window.cpp): the pixel
// format set on the window's device context, the context a request asks for made current on
// it, the buffer swap and the context's end.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "app/gl_context.h"

struct WglContext {
    HDC deviceContext = nullptr;  // the window's, held until the context ends
    HGLRC context = nullptr;
};

// Sets the pixel format on the window's device context and makes a context for the request
// current on it, saying in made what it draws with: the shader renderer's version where it can
// be had, else the fixed-function renderer's context. Nothing is checked, as the window file
// runs on without a context: what could not be had is left null and GL calls then do nothing.
WglContext wglCreateWindowContext(HWND window, const GLContextRequest& request, GLContextMade& made);
// No context current, the context deleted and the device context given back; both null after,
// so a later swap does nothing.
void wglDestroyWindowContext(HWND window, WglContext& made);
// Swaps the window's buffers; no effect once the context has ended.
void wglSwapWindowBuffers(const WglContext& made);
// Makes the swaps wait for the display's refresh (interval 1) or not (0) through
// WGL_EXT_swap_control, where the current context offers it; nothing where it does not.
void wglSetSwapInterval(int interval);
// The entry points the shader renderer's loader fills its table from: wglGetProcAddress, and
// opengl32's own exports for the GL 1.1 names it does not hand out.
GLGetProcAddress wglGetProcAddressFunction();
