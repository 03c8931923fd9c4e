// The GL context on Windows, through WGL. It implements:
// - the pixel format, chosen and set on the window's device context as ChoosePixelFormat takes
//   the closest to the request;
// - the context the request asks for, made current on that device context;
// - the buffer swap, the context's end, and the get-proc-address the shader renderer's
//   loader is filled from.
// Where it differs from glx_context.cpp and egl_context.cpp: the pixel format is set on the
// window after it is made (X fixes a window's visual when it is made); nothing is checked, so
// a missing format or context leaves the loop drawing nothing instead of stopping it; and it is
// called after CreateWindowExA returns, not from WM_CREATE, so that a context can be current
// while another is made from it.
#include "app/wgl_context.h"

#include <cstdint>

namespace {

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the pixel format request is the 40-byte record");

void setupPixelFormat(HDC deviceContext) {
    PIXELFORMATDESCRIPTOR request = {};  // every field not named here stays zero
    request.nSize = static_cast<WORD>(sizeof(PIXELFORMATDESCRIPTOR));
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    request.iPixelType = PFD_TYPE_RGBA;
    request.cColorBits = 32;
    request.cDepthBits = 16;
    request.cStencilBits = 0;
    request.cAuxBuffers = 0;
    request.cAccumBits = 0;
    request.iLayerType = PFD_MAIN_PLANE;
    // Nothing is checked: without a pixel format the loop still runs and draws nothing visible.
    const int format = ChoosePixelFormat(deviceContext, &request);
    SetPixelFormat(deviceContext, format, &request);
}

HMODULE openGLLibrary() {
    static const HMODULE library = GetModuleHandleA("opengl32.dll");
    return library;
}

}  // namespace

WglContext wglCreateWindowContext(HWND window, const GLContextRequest&) {
    WglContext made;
    made.deviceContext = GetDC(window);
    setupPixelFormat(made.deviceContext);
    made.context = wglCreateContext(made.deviceContext);
    wglMakeCurrent(made.deviceContext, made.context);
    return made;
}

void wglDestroyWindowContext(HWND window, WglContext& made) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(made.context);
    ReleaseDC(window, made.deviceContext);
    made.context = nullptr;
    made.deviceContext = nullptr;
}

void wglSwapWindowBuffers(const WglContext& made) {
    SwapBuffers(made.deviceContext);
}

GLGetProcAddress wglGetProcAddressFunction() {
    return [](const char* name) -> GLFunction {
        // wglGetProcAddress answers for extensions and what is newer than 1.1; some drivers
        // return small numbers instead of null for a name they do not have.
        const PROC found = wglGetProcAddress(name);
        const auto value = reinterpret_cast<std::uintptr_t>(found);
        if (found != nullptr && value != 1 && value != 2 && value != 3 && value != static_cast<std::uintptr_t>(-1)) {
            return reinterpret_cast<GLFunction>(found);
        }
        return reinterpret_cast<GLFunction>(GetProcAddress(openGLLibrary(), name));
    };
}
