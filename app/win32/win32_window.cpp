// The platform seam over Win32; the GL context is wgl_context.cpp's.
// - the window system: the program's window class, registered first and unregistered last;
// - the window, fixed renderer: created visible, its context made in WM_CREATE, sized there;
// - the window, shader renderer: created hidden, its context made after, then shown;
// - the targets: the 600 x 300 window, a monitor-filling popup (F11), /s and /p from /c's settings;
// - events: the thread's queue (PeekMessage, TranslateMessage, DispatchMessage); WinMain;
// - Escape from GetAsyncKeyState; the viewer's keys, drag and wheel; the title;
// - paced modes: the swap interval, MsgWaitForMultipleObjects, whether anything can be seen.
// Unlike x11_window.cpp: the queue, the quit and the key state are the system's own; the size
// is the outer rectangle; a pixel format or context that cannot be had is not checked, and only
// a window that cannot be made at all stops the program.
#include "app/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/demo_identity.h"
#include "app/scene.h"
#include "app/options.h"
#include "app/shell.h"
#include "app/win32/screensaver_settings.h"
#include "app/win32/system_libraries.h"
#include "app/win32/wgl_context.h"
#include "app/win32/win32_failure.h"

namespace {

static_assert(sizeof(MSG) <= sizeof(NativeEvent::bytes) && alignof(MSG) <= alignof(NativeEvent),
              "a MSG travels in a NativeEvent");

// The screensaver ends on a move of more than this many pixels from where the pointer was
// first seen; the first WM_MOUSEMOVE comes when the window appears under a pointer at rest.
constexpr int kPointerSlack = 4;

// The window file's whole state, one writer each: the instance is WinMain's, the window is
// platformCreateMainWindow's, and the device and GL contexts are made there and ended by the
// window procedure.
struct Win32Platform {
    HINSTANCE instance = nullptr;
    HWND mainWindow = nullptr;
    WglContext context;
    // Where the client size goes. WM_SIZE reaches it once the context is current: from
    // WM_CREATE on where the context is made there; otherwise from the first resize handed
    // over after CreateWindowExA, whose own WM_SIZE comes before there is a context.
    SceneView* view = nullptr;
    bool resizesReachFrame = false;
    bool resized = false;  // a WM_SIZE has reached the view
    // What WM_CREATE makes the context for, while CreateWindowExA runs for the fixed-function
    // renderer; null otherwise.
    const GLContextRequest* requestInCreate = nullptr;
    GLContextMade* madeInCreate = nullptr;
    // Where the frames go, and what that needs afterwards.
    WindowTarget target = WindowTarget::kWindow;
    HWND previewParent = nullptr;  // /p: the window drawn into, watched until it goes
    bool previewEnded = false;     // its end has been seen and the quit posted
    HANDLE previewHost = nullptr;  // the process that owns it, to be waited on; null if not to be had
    // The overlapped window's place, kept while the window covers the monitor (F11).
    RECT windowedRect = {kDemoWindowX, kDemoWindowY, kDemoWindowX + kDemoWindowWidth, kDemoWindowY + kDemoWindowHeight};
    bool fullscreen = false;
    bool pointerSeen = false;
    POINT firstPointer = {0, 0};
    // Where the viewer's input goes (the demo's own window only), and whether the left
    // button's drag is on, the mouse captured for it.
    ViewerInputSink* input = nullptr;
    bool dragging = false;
};

Win32Platform gPlatform;

constexpr DWORD kOverlappedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kPopupStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// --- The screensaver's end and the viewer's input ---------------------------------------------

// The user is back: the screensaver ends as a closed window does, with 0.
void endScreensaver(HWND window) {
    PostMessageA(window, WM_CLOSE, 0, 0);
}

void watchPointer(HWND window, LPARAM lParam) {
    const POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (!gPlatform.pointerSeen) {
        gPlatform.pointerSeen = true;
        gPlatform.firstPointer = at;
        return;
    }
    const POINT& first = gPlatform.firstPointer;
    if (std::abs(at.x - first.x) > kPointerSlack || std::abs(at.y - first.y) > kPointerSlack) {
        endScreensaver(window);
    }
}

void setFullscreen(HWND window, bool fullscreen);

bool ownWindowTarget() { return isOwnWindow(gPlatform.target); }

ViewerInput pointerInput(ViewerInputKind kind, LPARAM lParam) {
    return pointerAt(kind, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

// The viewer's input in the demo's own window; false for a message that is none.
bool handOnViewerInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (gPlatform.input == nullptr) return false;
    switch (message) {
    case WM_CHAR:
        if (!isTypedCharacter(static_cast<int>(wParam))) return false;
        gPlatform.input->viewerInput(typedKey(static_cast<char>(wParam), (lParam & (1 << 30)) != 0));
        return true;
    case WM_LBUTTONDOWN:
        // Captured, so the drag goes on outside the window; its loss ends it (WM_CAPTURECHANGED).
        SetCapture(window);
        gPlatform.dragging = true;
        gPlatform.input->viewerInput(pointerInput(ViewerInputKind::kPointerDown, lParam));
        return true;
    case WM_MOUSEMOVE:
        if (!gPlatform.dragging) return false;
        gPlatform.input->viewerInput(pointerInput(ViewerInputKind::kPointerMove, lParam));
        return true;
    case WM_LBUTTONUP:
        if (!gPlatform.dragging) return false;
        gPlatform.dragging = false;
        gPlatform.input->viewerInput(pointerInput(ViewerInputKind::kPointerUp, lParam));
        ReleaseCapture();
        return true;
    case WM_CAPTURECHANGED:
        if (!gPlatform.dragging) return false;
        gPlatform.dragging = false;
        gPlatform.input->viewerInput(pointerInput(ViewerInputKind::kPointerUp, 0));
        return true;
    case WM_MOUSEWHEEL:
        gPlatform.input->viewerInput(wheelTurned(GET_WHEEL_DELTA_WPARAM(wParam)));
        return true;
    default:
        return false;
    }
}

// --- The window procedure ---------------------------------------------------------------------

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handOnViewerInput(window, message, wParam, lParam)) return 0;
    switch (message) {
    case WM_CREATE:
        // Inside CreateWindowExA, so the context is current before the first WM_SIZE.
        if (gPlatform.requestInCreate != nullptr) {
            gPlatform.context = wglCreateWindowContext(window, *gPlatform.requestInCreate, *gPlatform.madeInCreate);
            gPlatform.resizesReachFrame = true;
        }
        return 0;
    case WM_SIZE:
        if (gPlatform.resizesReachFrame) {
            gPlatform.view->resize(LOWORD(lParam), HIWORD(lParam));
            gPlatform.resized = true;
        }
        return 0;
    case WM_CLOSE:
        // The frames drawn until the quit is polled must not reach released handles: a swap on
        // no device context does nothing.
        wglDestroyWindowContext(window, gPlatform.context);
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    case WM_DESTROY:
        // A window destroyed without a close first (a preview's, with the window it was drawn
        // in) ends the demo as the close does.
        if (gPlatform.context.context != nullptr) {
            wglDestroyWindowContext(window, gPlatform.context);
            PostQuitMessage(0);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // F11 once per press, not again for each repeat while it is held.
        if (wParam == VK_F11 && ownWindowTarget()) {
            if ((lParam & (1 << 30)) == 0) setFullscreen(window, !gPlatform.fullscreen);
            return 0;
        }
        if (gPlatform.target == WindowTarget::kScreensaver) {
            endScreensaver(window);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (gPlatform.target != WindowTarget::kScreensaver) return DefWindowProcA(window, message, wParam, lParam);
        endScreensaver(window);
        return 0;
    case WM_MOUSEMOVE:
        if (gPlatform.target != WindowTarget::kScreensaver) return DefWindowProcA(window, message, wParam, lParam);
        watchPointer(window, lParam);
        return 0;
    case WM_SETCURSOR:
        if (gPlatform.target == WindowTarget::kScreensaver && LOWORD(lParam) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// --- Full screen, and the preview's host ------------------------------------------------------

// The monitor the window is on (the primary one before there is a window), whole.
RECT monitorRect(HWND window) {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    const HMONITOR handle = window != nullptr ? MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                                              : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (!GetMonitorInfoA(handle, &monitor)) {
        return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return monitor.rcMonitor;
}

// Between a borderless popup covering the monitor and the overlapped window where it was;
// the new client size reaches the picture through WM_SIZE.
void setFullscreen(HWND window, bool fullscreen) {
    if (fullscreen == gPlatform.fullscreen) return;
    RECT place = gPlatform.windowedRect;
    if (fullscreen) {
        GetWindowRect(window, &gPlatform.windowedRect);
        place = monitorRect(window);
    }
    SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(fullscreen ? kPopupStyle : kOverlappedStyle));
    SetWindowPos(window, HWND_TOP, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    gPlatform.fullscreen = fullscreen;
}

// The preview's window may go without our child hearing of it (it belongs to another process):
// then the close ends the preview. While it is there, the child keeps to its size.
// Its host may also end, or be killed, without destroying it; under Wine the close posted to
// our child then never arrives. So the end is not left to a message: the context goes and the
// quit (0) is posted here, once the window is gone or its host has ended (the window may then
// linger, hidden for good). A host that merely hides it is waited for, as the paced loop does.
// The child itself goes with the process, as after Escape.
void endPreview() {
    gPlatform.previewEnded = true;
    if (gPlatform.context.context != nullptr) wglDestroyWindowContext(gPlatform.mainWindow, gPlatform.context);
    PostQuitMessage(0);
}

bool previewHostEnded() {
    return gPlatform.previewHost != nullptr && WaitForSingleObject(gPlatform.previewHost, 0) == WAIT_OBJECT_0;
}

void watchPreviewParent() {
    if (gPlatform.previewParent == nullptr || gPlatform.previewEnded) return;
    if (!IsWindow(gPlatform.previewParent) || previewHostEnded()) {
        endPreview();
        return;
    }
    RECT wanted = {};
    RECT have = {};
    GetClientRect(gPlatform.previewParent, &wanted);
    GetClientRect(gPlatform.mainWindow, &have);
    if (wanted.right != have.right || wanted.bottom != have.bottom) {
        MoveWindow(gPlatform.mainWindow, 0, 0, wanted.right, wanted.bottom, TRUE);
    }
}

}  // namespace

// --- The seam ---------------------------------------------------------------------------------

bool platformOpenWindowSystem() {
    loadSystemGlLibraries();
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = gPlatform.instance;
    // The icon resource 500 is the file's icon only; the window keeps the system's.
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kDemoWindowClass;
    windowClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    if (RegisterClassExA(&windowClass) == 0) {
        reportWin32Failure("register the window class", GetLastError());
        return false;
    }
    return true;
}

bool platformCreateMainWindow(WindowTarget target, std::uint64_t windowId, const GLContextRequest& request,
                              GLContextMade& made, SceneView& view) {
    gPlatform.target = target;
    gPlatform.view = &view;
    DWORD style = kOverlappedStyle;
    DWORD extendedStyle = 0;
    RECT place = gPlatform.windowedRect;
    HWND parent = nullptr;
    switch (target) {
    case WindowTarget::kWindow:
        break;
    case WindowTarget::kFullscreen:
        style = kPopupStyle;
        place = monitorRect(nullptr);
        gPlatform.fullscreen = true;
        break;
    case WindowTarget::kScreensaver:
        // Every monitor, above every other window.
        style = kPopupStyle;
        extendedStyle = WS_EX_TOPMOST;
        place.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        place.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        place.right = place.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        place.bottom = place.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
        break;
    case WindowTarget::kExistingWindow:
        parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(windowId));
        if (!IsWindow(parent)) {
            std::fprintf(stderr, "tessaloon: cannot draw in the preview window %llu: there is no such window\n",
                         static_cast<unsigned long long>(windowId));
            return false;
        }
        style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        GetClientRect(parent, &place);
        gPlatform.previewParent = parent;
        {
            DWORD host = 0;
            GetWindowThreadProcessId(parent, &host);
            gPlatform.previewHost = host != 0 ? OpenProcess(SYNCHRONIZE, FALSE, host) : nullptr;
        }
        break;
    default:
        std::fputs("tessaloon: that window target does not exist on Windows\n", stderr);
        return false;
    }
    // The fixed-function renderer's context is the window's own, made in WM_CREATE as the
    // window is created visible. The shader renderer's may have to be made from a first one:
    // the window is then made hidden, so that it is first shown with its context current and
    // its first resize handed over, as the seam promises.
    const bool contextInCreate = request.fixedFunction;
    if (contextInCreate) {
        gPlatform.requestInCreate = &request;
        gPlatform.madeInCreate = &made;
    }
    const DWORD createdStyle = contextInCreate ? style : style & ~WS_VISIBLE;
    gPlatform.mainWindow =
        CreateWindowExA(extendedStyle, kDemoWindowClass, kDemoTitle, createdStyle, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, parent, nullptr, gPlatform.instance, nullptr);
    gPlatform.requestInCreate = nullptr;
    gPlatform.madeInCreate = nullptr;
    // A missing pixel format or GL context is not checked; only a window that could not be
    // made at all stops the program, since nothing could ever close it.
    if (gPlatform.mainWindow == nullptr) {
        reportWin32Failure("create the main window", GetLastError());
        return false;
    }
    if (!contextInCreate) {
        gPlatform.context = wglCreateWindowContext(gPlatform.mainWindow, request, made);
        gPlatform.resizesReachFrame = true;
    }
    // The first resize is CreateWindowExA's own WM_SIZE where the context was current for it;
    // otherwise (and on a system that sends none before showing) it is handed over here.
    if (!gPlatform.resized) {
        RECT client = {};
        GetClientRect(gPlatform.mainWindow, &client);
        gPlatform.view->resize(client.right, client.bottom);
    }
    if (!contextInCreate) ShowWindow(gPlatform.mainWindow, SW_SHOW);
    if (target == WindowTarget::kScreensaver) ShowCursor(FALSE);
    return true;
}

void platformShowMainWindow() {
    ShowWindow(gPlatform.mainWindow, SW_SHOW);
    UpdateWindow(gPlatform.mainWindow);
}

PolledEvent platformPollEvent() {
    watchPreviewParent();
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
    wglSwapWindowBuffers(gPlatform.context);
}

void platformSyncSwapToDisplay() {
    if (gPlatform.context.context != nullptr) {
        wglSetSwapInterval(1);
    }
}

void platformWaitForEvents(double seconds) {
    // Rounded up: a wait that ends early only wakes the loop to wait again.
    const double milliseconds = seconds * 1000.0 + 1.0;
    const DWORD timeout = milliseconds >= 60000.0 ? 60000 : static_cast<DWORD>(milliseconds);
    // Input arriving from now on, or already queued and not yet looked at, ends the wait.
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

bool platformWindowVisible() {
    const HWND window = gPlatform.mainWindow;
    if (window == nullptr || !IsWindow(window) || !IsWindowVisible(window) || IsIconic(window)) {
        return false;
    }
    // A preview's host keeps the child shown when it hides itself; IsWindowVisible answers for
    // the whole chain of parents.
    const HWND parent = gPlatform.previewParent;
    if (parent != nullptr && (!IsWindow(parent) || IsIconic(parent))) {
        return false;
    }
    RECT clip = {};
    const HDC deviceContext = GetDC(window);
    const int region = deviceContext != nullptr ? GetClipBox(deviceContext, &clip) : ERROR;
    if (deviceContext != nullptr) ReleaseDC(window, deviceContext);
    return region != NULLREGION;
}

void platformTakeViewerInput(ViewerInputSink* sink) {
    if (!ownWindowTarget() || gPlatform.mainWindow == nullptr) return;
    const bool captured = gPlatform.dragging;
    gPlatform.dragging = false;  // the capture's end below hands on no up
    if (captured) ReleaseCapture();
    gPlatform.input = sink;
}

// Every window here is the program's own, the screensaver's and its preview's too.
void platformSetWindowTitle(const char* title) {
    if (gPlatform.mainWindow != nullptr) SetWindowTextA(gPlatform.mainWindow, title);
}

void platformCloseWindowSystem() {
    // After Escape the window still exists, so this has no effect; the process end reclaims it.
    UnregisterClassA(kDemoWindowClass, gPlatform.instance);
}

// --- The entry point --------------------------------------------------------------------------

namespace {

// The screensaver is started from wherever Windows likes (its system folder, as a rule), so it
// reads its ramp beside the program, where the zip puts it.
void changeToProgramFolder(const std::string& programPath) {
    const std::string::size_type slash = programPath.find_last_of("\\/");
    if (slash != std::string::npos) SetCurrentDirectoryA(programPath.substr(0, slash).c_str());
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/, int /*showCommand*/) {
    gPlatform.instance = instance;
    char programPath[MAX_PATH + 1] = "";
    GetModuleFileNameA(nullptr, programPath, MAX_PATH);
    // The C runtime splits the command line into __argc and __argv, by the same rules for a
    // window program as for a console one.
    CommandLine commandLine;
    if (parseScreensaverArguments(__argc, __argv, isScreensaverFileName(programPath), commandLine)) {
        if (commandLine.action == CommandAction::kRun) {
            changeToProgramFolder(programPath);
            if (commandLine.options.target == WindowTarget::kScreensaverSettings) {
                return showScreensaverSettings(reinterpret_cast<void*>(
                    static_cast<std::uintptr_t>(commandLine.options.windowId)));
            }
            readScreensaverSettings(commandLine.options);
        }
    } else {
        commandLine = parseCommandLine(__argc, __argv, nullptr);
    }
    return runDemo(commandLine);
}
