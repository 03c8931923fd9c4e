// The platform seam on Windows, over Win32 with a WGL context. It implements:
// - the window system: the program's window class, registered first and unregistered last;
// - the main window: created visible, its pixel format set and its context made current by
//   the window procedure's WM_CREATE, resizes from WM_SIZE, the close from WM_CLOSE;
// - events: the thread's message queue (PeekMessage, then TranslateMessage and
//   DispatchMessage of the message polled);
// - Escape from GetAsyncKeyState, the buffer swap, and WinMain.
// Where it differs from platform_x11.cpp: the queue, the quit and the key state are the
// system's own, so this file only passes them through; the size asked for is the outer
// rectangle, frame included; a pixel format or context that cannot be had is not checked and
// the loop runs on drawing nothing, only a window that cannot be made at all stops the program.
#include "app/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/demo_identity.h"
#include "app/frame.h"
#include "app/shell.h"

namespace {

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the pixel format request is the 40-byte record");
static_assert(sizeof(MSG) <= sizeof(NativeEvent::bytes) && alignof(MSG) <= alignof(NativeEvent),
              "a MSG travels in a NativeEvent");

// Program-wide handles, each with one writer: the instance is WinMain's, the window is
// createMainWindow's, and the device and GL contexts belong to the window procedure.
HINSTANCE gInstance = nullptr;
HWND gMainWindow = nullptr;
HDC gDeviceContext = nullptr;
HGLRC gGLContext = nullptr;

// One line on standard error: what could not be done and the system's reason for it, from the
// thread's last error, which the caller reads before anything else can change it.
void reportFailure(const char* what, DWORD error) {
    char reason[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, reason, sizeof reason, nullptr);
    // The system's text ends in a full stop and a line break; the line is ours to end.
    std::size_t end = length;
    while (end > 0 && (reason[end - 1] == '\r' || reason[end - 1] == '\n' || reason[end - 1] == ' ' ||
                       reason[end - 1] == '.')) {
        --end;
    }
    reason[end] = '\0';
    if (end == 0) {
        std::fprintf(stderr, "tessaloon: cannot %s: error %lu\n", what, static_cast<unsigned long>(error));
    } else {
        std::fprintf(stderr, "tessaloon: cannot %s: %s (error %lu)\n", what, reason,
                     static_cast<unsigned long>(error));
    }
}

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

bool platformOpenWindowSystem() {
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
    windowClass.lpszClassName = kDemoWindowClass;
    windowClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    if (RegisterClassExA(&windowClass) == 0) {
        reportFailure("register the window class", GetLastError());
        return false;
    }
    return true;
}

bool platformCreateMainWindow(WindowTarget target, std::uint64_t /*windowId*/) {
    if (target != WindowTarget::kWindow) {
        std::fputs("tessaloon: this build draws only into its own window\n", stderr);
        return false;
    }
    gMainWindow = CreateWindowExA(0, kDemoWindowClass, kDemoTitle,
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  kDemoWindowX, kDemoWindowY, kDemoWindowWidth, kDemoWindowHeight,
                                  nullptr, nullptr, gInstance, nullptr);
    // A missing pixel format or GL context is not checked; only a window that could not be
    // made at all stops the program, since nothing could ever close it.
    if (gMainWindow == nullptr) {
        reportFailure("create the main window", GetLastError());
        return false;
    }
    return true;
}

void platformShowMainWindow() {
    ShowWindow(gMainWindow, SW_SHOW);
    UpdateWindow(gMainWindow);
}

PolledEvent platformPollEvent() {
    PolledEvent event;
    MSG message = {};
    event.retrieved = PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0;
    if (event.retrieved && message.message == WM_QUIT) {
        event.isQuit = true;
        event.quitCode = static_cast<int>(message.wParam);
    }
    std::memcpy(event.native.bytes, &message, sizeof message);
    return event;
}

// The quit and the messages of a window already destroyed go to DispatchMessage as well,
// which hands them to no window procedure.
void platformDispatchEvent(const PolledEvent& event) {
    MSG message;
    std::memcpy(&message, event.native.bytes, sizeof message);
    TranslateMessage(&message);
    DispatchMessageA(&message);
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

void platformCloseWindowSystem() {
    // After Escape the window still exists, so this has no effect; the process end reclaims it.
    UnregisterClassA(kDemoWindowClass, gInstance);
}

// The C runtime splits the command line into __argc and __argv, by the same rules for a
// window program as for a console one.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/, int /*showCommand*/) {
    gInstance = instance;
    return runDemo(parseCommandLine(__argc, __argv, nullptr));
}
