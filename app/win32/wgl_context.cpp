// The GL context on Windows, through WGL, for win32_window.cpp.
// - the pixel format closest to the request (ChoosePixelFormat), set on the window's DC;
// - the legacy context for the fixed renderer, and for the shaders where it offers 3.3;
// - else a 3.3 context through WGL_ARB_create_context (compatibility, then core);
// - the swap, its interval (WGL_EXT_swap_control), the end, and wglGetProcAddress for the loader.
// Unlike glx_context.cpp and egl_context.cpp: the format is set on a window already made;
// nothing is checked (a missing format or context leaves the loop drawing nothing); made in
// WM_CREATE for the fixed renderer, after CreateWindowExA for the shaders (a context must be
// current while its 3.3 one is made from it).
#include "app/win32/wgl_context.h"

#include <GL/gl.h>

#include <cstdint>
#include <initializer_list>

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

// WGL_ARB_create_context's names and entry point, as the extension numbers them (the
// system's headers stop at OpenGL 1.1).
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x1;
constexpr int kWglContextCompatibilityProfileBit = 0x2;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC deviceContext, HGLRC shareWith, const int* attributes);

const char* currentVersion() { return reinterpret_cast<const char*>(glGetString(GL_VERSION)); }

HMODULE openGLLibrary() {
    static const HMODULE library = GetModuleHandleA("opengl32.dll");
    return library;
}

}  // namespace

// The legacy context first: it is what the fixed-function renderer draws with, the window's
// own context for the shader renderer where it offers the version, and otherwise the current
// context that wglGetProcAddress needs to hand out wglCreateContextAttribsARB.
WglContext wglCreateWindowContext(HWND window, const GLContextRequest& request, GLContextMade& made) {
    WglContext result;
    result.deviceContext = GetDC(window);
    setupPixelFormat(result.deviceContext);
    result.context = wglCreateContext(result.deviceContext);
    wglMakeCurrent(result.deviceContext, result.context);
    made.getProcAddress = wglGetProcAddressFunction();
    noteContextMade(currentVersion(), RendererKind::kFixedFunction, made);
    if (request.fixedFunction || result.context == nullptr) return result;
    if (glVersionAtLeast(made.version, request.major, request.minor)) {
        made.renderer = request.renderer;
        return result;
    }
    const auto create = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<GLFunction>(wglGetProcAddress("wglCreateContextAttribsARB")));
    if (create == nullptr) return result;
    for (const int profile : {kWglContextCompatibilityProfileBit, kWglContextCoreProfileBit}) {
        const int attributes[] = {
            kWglContextMajorVersion, request.major,
            kWglContextMinorVersion, request.minor,
            kWglContextProfileMask, profile,
            0,
        };
        const HGLRC versioned = create(result.deviceContext, nullptr, attributes);
        if (versioned != nullptr && wglMakeCurrent(result.deviceContext, versioned) &&
            glVersionAtLeast(currentVersion(), request.major, request.minor)) {
            wglDeleteContext(result.context);
            result.context = versioned;
            noteContextMade(currentVersion(), request.renderer, made);
            return result;
        }
        // The fixed-function renderer on the legacy context, then, current again.
        wglMakeCurrent(result.deviceContext, result.context);
        if (versioned != nullptr) wglDeleteContext(versioned);
    }
    return result;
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

void wglSetSwapInterval(int interval) {
    // The extension is the context's: its entry point is there exactly when the current
    // context offers it.
    using SwapIntervalExt = BOOL(WINAPI*)(int);
    if (const GLFunction entry = wglGetProcAddressFunction()("wglSwapIntervalEXT")) {
        reinterpret_cast<SwapIntervalExt>(entry)(interval);
    }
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
