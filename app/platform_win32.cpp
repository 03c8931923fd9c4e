// The platform seam on Windows: the program's window class, its one window with a WGL
// context made during creation, the message pump, and the WinMain entry point.
#include "app/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

#include "app/frame.h"
#include "app/shell.h"

namespace {

constexpr const char* kWindowClassName = "QuillmoorClass";
constexpr const char* kWindowTitle = "Tessaloon, Birthday 3 Jan 2004, by Marrowick";
constexpr int kWindowX = 100;
constexpr int kWindowY = 100;
constexpr int kWindowWidth = 600;   // outer size, frame included
constexpr int kWindowHeight = 300;

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the pixel format request is the 40-byte record");

// Program-wide handles, each with one writer: the instance is WinMain's, the window is
// createMainWindow's, and the device and GL contexts belong to the window procedure.
HINSTANCE gInstance = nullptr;
HWND gMainWindow = nullptr;
HDC gDeviceContext = nullptr;
HGLRC gGLContext = nullptr;
// The message the last poll took; dispatching hands this same record to the window.
MSG gMessage = {};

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

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // Runs inside CreateWindowExA, so the context is current before the first WM_SIZE.
        gDeviceContext = GetDC(window);
        setupPixelFormat(gDeviceContext);
        gGLContext = wglCreateContext(gDeviceContext);
        wglMakeCurrent(gDeviceContext, gGLContext);
        return 0;
    case WM_SIZE:
        handleResize(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_CLOSE:
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(gGLContext);
        ReleaseDC(window, gDeviceContext);
        // The frames drawn until the quit is polled must not reach released handles:
        // SwapBuffers on no device context does nothing.
        gGLContext = nullptr;
        gDeviceContext = nullptr;
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

bool platformRegisterWindowClass() {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = gInstance;
    // The icon resource 500 is the file's icon only; the window keeps the system's.
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClassName;
    windowClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    return RegisterClassExA(&windowClass) != 0;
}

bool platformCreateMainWindow() {
    gMainWindow = CreateWindowExA(0, kWindowClassName, kWindowTitle,
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  kWindowX, kWindowY, kWindowWidth, kWindowHeight,
                                  nullptr, nullptr, gInstance, nullptr);
    // A missing pixel format or GL context is not checked; only a window that could not be
    // made at all stops the program, since nothing could ever close it.
    if (gMainWindow == nullptr) {
        std::fputs("tessaloon: cannot create the main window\n", stderr);
        return false;
    }
    return true;
}

void platformShowWindow() {
    ShowWindow(gMainWindow, SW_SHOW);
    UpdateWindow(gMainWindow);
}

PolledEvent platformPollEvent() {
    PolledEvent event;
    event.retrieved = PeekMessageA(&gMessage, nullptr, 0, 0, PM_REMOVE) != 0;
    if (event.retrieved && gMessage.message == WM_QUIT) {
        event.isQuit = true;
        event.quitCode = static_cast<int>(gMessage.wParam);
    }
    return event;
}

void platformDispatchEvent() {
    TranslateMessage(&gMessage);
    DispatchMessageA(&gMessage);
}

bool platformEscapeDown() {
    return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

void platformPostQuit(int code) {
    PostQuitMessage(code);
}

void platformPresent() {
    SwapBuffers(gDeviceContext);
}

void platformUnregisterWindowClass() {
    // After Escape the window still exists, so this has no effect; the process end reclaims it.
    UnregisterClassA(kWindowClassName, gInstance);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/, int /*showCommand*/) {
    gInstance = instance;
    return runShell();
}
