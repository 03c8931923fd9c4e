// The platform seam on Windows, over Win32; the GL context is wgl_context.cpp's. It implements:
// - the window system: the program's window class, registered first and unregistered last;
// - the main window: for the fixed-function renderer created visible, its context made
//   current in WM_CREATE and the first WM_SIZE handled, all inside CreateWindowExA; for the
//   shader renderer created hidden, its context made current once CreateWindowExA has returned
//   (a context must be current while its 3.3 one is made from it), the first resize handed
//   over and the window shown; later resizes from WM_SIZE, the close from WM_CLOSE;
// - events: the thread's message queue (PeekMessage, then TranslateMessage and
//   DispatchMessage of the message polled);
// - Escape from GetAsyncKeyState, the present, and WinMain;
// - the viewer's input in the demo's own window (WM_CHAR, the left button's drag with the
//   mouse captured, WM_MOUSEWHEEL) and its title;
// - for the paced modes: the swap interval (wgl_context.cpp), a wait on the message queue
//   with a timeout (MsgWaitForMultipleObjects), and whether the window can be seen (shown
//   with every window above it, a preview's host included, not minimised, and not wholly
//   covered: its device context clips to nothing);
// - where the frames go: the 600 x 300 overlapped window; a borderless popup covering the
//   monitor (--fullscreen, and F11 back and forth); as the screensaver (/s) a topmost popup
//   over every monitor with no cursor, ended by a key, a click or a move of the mouse; as its
//   preview (/p HWND) a child filling the given window, ended when that window goes; both
//   from the settings its /c dialog keeps (screensaver_settings.cpp), with no window or GL.
// Where it differs from x11_window.cpp: the queue, the quit and the key state are the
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

// Program-wide handles, each with one writer: the instance is WinMain's, the window is
// createMainWindow's, and the device and GL contexts are made there and ended by the window
// procedure.
HINSTANCE gInstance = nullptr;
HWND gMainWindow = nullptr;
WglContext gContext;
// Where the client size goes. WM_SIZE reaches it once the context is current: from WM_CREATE
// on where the context is made there; otherwise from the first resize handed over after
// CreateWindowExA, whose own WM_SIZE comes before there is a context.
SceneView* gView = nullptr;
bool gResizesReachFrame = false;
bool gResized = false;  // a WM_SIZE has reached the view
// What WM_CREATE makes the context for, while CreateWindowExA runs for the fixed-function
// renderer; null otherwise.
const GLContextRequest* gRequestInCreate = nullptr;
GLContextMade* gMadeInCreate = nullptr;
// Where the frames go, and what that needs afterwards: createMainWindow's.
WindowTarget gTarget = WindowTarget::kWindow;
HWND gPreviewParent = nullptr;  // /p: the window drawn into, watched until it goes
bool gPreviewEnded = false;     // its end has been seen and the quit posted
HANDLE gPreviewHost = nullptr;  // the process that owns it, to be waited on; null if not to be had
// The overlapped window's place, kept while the window covers the monitor (F11).
RECT gWindowedRect = {kDemoWindowX, kDemoWindowY, kDemoWindowX + kDemoWindowWidth, kDemoWindowY + kDemoWindowHeight};
bool gFullscreen = false;
// The screensaver ends on a move of more than this many pixels from where the pointer was
// first seen; the first WM_MOUSEMOVE comes when the window appears under a pointer at rest.
constexpr int kPointerSlack = 4;
bool gPointerSeen = false;
POINT gFirstPointer = {0, 0};
// Where the viewer's input goes (the demo's own window only), and whether the left button's
// drag is on, the mouse captured for it.
ViewerInputSink* gInput = nullptr;
bool gDragging = false;

constexpr DWORD kOverlappedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kPopupStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The user is back: the screensaver ends as a closed window does, with 0.
void endScreensaver(HWND window) {
    PostMessageA(window, WM_CLOSE, 0, 0);
}

void watchPointer(HWND window, LPARAM lParam) {
    const POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (!gPointerSeen) {
        gPointerSeen = true;
        gFirstPointer = at;
        return;
    }
    if (std::abs(at.x - gFirstPointer.x) > kPointerSlack || std::abs(at.y - gFirstPointer.y) > kPointerSlack) {
        endScreensaver(window);
    }
}

void setFullscreen(HWND window, bool fullscreen);

bool ownWindowTarget() { return gTarget == WindowTarget::kWindow || gTarget == WindowTarget::kFullscreen; }

ViewerInput pointerInput(ViewerInputKind kind, LPARAM lParam) {
    return pointerAt(kind, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

// The viewer's input in the demo's own window; false for a message that is none.
bool handOnViewerInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (gInput == nullptr) return false;
    switch (message) {
    case WM_CHAR:
        if (!isTypedCharacter(static_cast<int>(wParam))) return false;
        gInput->viewerInput(typedKey(static_cast<char>(wParam), (lParam & (1 << 30)) != 0));
        return true;
    case WM_LBUTTONDOWN:
        // Captured, so the drag goes on outside the window; its loss ends it (WM_CAPTURECHANGED).
        SetCapture(window);
        gDragging = true;
        gInput->viewerInput(pointerInput(ViewerInputKind::kPointerDown, lParam));
        return true;
    case WM_MOUSEMOVE:
        if (!gDragging) return false;
        gInput->viewerInput(pointerInput(ViewerInputKind::kPointerMove, lParam));
        return true;
    case WM_LBUTTONUP:
        if (!gDragging) return false;
        gDragging = false;
        gInput->viewerInput(pointerInput(ViewerInputKind::kPointerUp, lParam));
        ReleaseCapture();
        return true;
    case WM_CAPTURECHANGED:
        if (!gDragging) return false;
        gDragging = false;
        gInput->viewerInput(pointerInput(ViewerInputKind::kPointerUp, 0));
        return true;
    case WM_MOUSEWHEEL:
        gInput->viewerInput(wheelTurned(GET_WHEEL_DELTA_WPARAM(wParam)));
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handOnViewerInput(window, message, wParam, lParam)) return 0;
    switch (message) {
    case WM_CREATE:
        // Inside CreateWindowExA, so the context is current before the first WM_SIZE.
        if (gRequestInCreate != nullptr) {
            gContext = wglCreateWindowContext(window, *gRequestInCreate, *gMadeInCreate);
            gResizesReachFrame = true;
        }
        return 0;
    case WM_SIZE:
        if (gResizesReachFrame) {
            gView->resize(LOWORD(lParam), HIWORD(lParam));
            gResized = true;
        }
        return 0;
    case WM_CLOSE:
        // The frames drawn until the quit is polled must not reach released handles: a swap on
        // no device context does nothing.
        wglDestroyWindowContext(window, gContext);
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    case WM_DESTROY:
        // A window destroyed without a close first (a preview's, with the window it was drawn
        // in) ends the demo as the close does.
        if (gContext.context != nullptr) {
            wglDestroyWindowContext(window, gContext);
            PostQuitMessage(0);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // F11 once per press, not again for each repeat while it is held.
        if (wParam == VK_F11 && ownWindowTarget()) {
            if ((lParam & (1 << 30)) == 0) setFullscreen(window, !gFullscreen);
            return 0;
        }
        if (gTarget == WindowTarget::kScreensaver) {
            endScreensaver(window);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (gTarget != WindowTarget::kScreensaver) return DefWindowProcA(window, message, wParam, lParam);
        endScreensaver(window);
        return 0;
    case WM_MOUSEMOVE:
        if (gTarget != WindowTarget::kScreensaver) return DefWindowProcA(window, message, wParam, lParam);
        watchPointer(window, lParam);
        return 0;
    case WM_SETCURSOR:
        if (gTarget == WindowTarget::kScreensaver && LOWORD(lParam) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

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
    if (fullscreen == gFullscreen) return;
    RECT place = gWindowedRect;
    if (fullscreen) {
        GetWindowRect(window, &gWindowedRect);
        place = monitorRect(window);
    }
    SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(fullscreen ? kPopupStyle : kOverlappedStyle));
    SetWindowPos(window, HWND_TOP, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    gFullscreen = fullscreen;
}

// The preview's window may go without our child hearing of it (it belongs to another process):
// then the close ends the preview. While it is there, the child keeps to its size.
// Its host may also end, or be killed, without destroying it; under Wine the close posted to
// our child then never arrives. So the end is not left to a message: the context goes and the
// quit (0) is posted here, once the window is gone or its host has ended (the window may then
// linger, hidden for good). A host that merely hides it is waited for, as the paced loop does.
// The child itself goes with the process, as after Escape.
void endPreview() {
    gPreviewEnded = true;
    if (gContext.context != nullptr) wglDestroyWindowContext(gMainWindow, gContext);
    PostQuitMessage(0);
}

bool previewHostEnded() {
    return gPreviewHost != nullptr && WaitForSingleObject(gPreviewHost, 0) == WAIT_OBJECT_0;
}

void watchPreviewParent() {
    if (gPreviewParent == nullptr || gPreviewEnded) return;
    if (!IsWindow(gPreviewParent) || previewHostEnded()) {
        endPreview();
        return;
    }
    RECT wanted = {};
    RECT have = {};
    GetClientRect(gPreviewParent, &wanted);
    GetClientRect(gMainWindow, &have);
    if (wanted.right != have.right || wanted.bottom != have.bottom) {
        MoveWindow(gMainWindow, 0, 0, wanted.right, wanted.bottom, TRUE);
    }
}

}  // namespace

bool platformOpenWindowSystem() {
    loadSystemGlLibraries();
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
        reportWin32Failure("register the window class", GetLastError());
        return false;
    }
    return true;
}

bool platformCreateMainWindow(WindowTarget target, std::uint64_t windowId, const GLContextRequest& request,
                              GLContextMade& made, SceneView& view) {
    gTarget = target;
    gView = &view;
    DWORD style = kOverlappedStyle;
    DWORD extendedStyle = 0;
    RECT place = gWindowedRect;
    HWND parent = nullptr;
    switch (target) {
    case WindowTarget::kWindow:
        break;
    case WindowTarget::kFullscreen:
        style = kPopupStyle;
        place = monitorRect(nullptr);
        gFullscreen = true;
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
        gPreviewParent = parent;
        {
            DWORD host = 0;
            GetWindowThreadProcessId(parent, &host);
            gPreviewHost = host != 0 ? OpenProcess(SYNCHRONIZE, FALSE, host) : nullptr;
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
        gRequestInCreate = &request;
        gMadeInCreate = &made;
    }
    const DWORD createdStyle = contextInCreate ? style : style & ~WS_VISIBLE;
    gMainWindow = CreateWindowExA(extendedStyle, kDemoWindowClass, kDemoTitle, createdStyle, place.left, place.top,
                                  place.right - place.left, place.bottom - place.top, parent, nullptr, gInstance,
                                  nullptr);
    gRequestInCreate = nullptr;
    gMadeInCreate = nullptr;
    // A missing pixel format or GL context is not checked; only a window that could not be
    // made at all stops the program, since nothing could ever close it.
    if (gMainWindow == nullptr) {
        reportWin32Failure("create the main window", GetLastError());
        return false;
    }
    if (!contextInCreate) {
        gContext = wglCreateWindowContext(gMainWindow, request, made);
        gResizesReachFrame = true;
    }
    // The first resize is CreateWindowExA's own WM_SIZE where the context was current for it;
    // otherwise (and on a system that sends none before showing) it is handed over here.
    if (!gResized) {
        RECT client = {};
        GetClientRect(gMainWindow, &client);
        gView->resize(client.right, client.bottom);
    }
    if (!contextInCreate) ShowWindow(gMainWindow, SW_SHOW);
    if (target == WindowTarget::kScreensaver) ShowCursor(FALSE);
    return true;
}

void platformShowMainWindow() {
    ShowWindow(gMainWindow, SW_SHOW);
    UpdateWindow(gMainWindow);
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
    wglSwapWindowBuffers(gContext);
}

void platformSyncSwapToDisplay() {
    if (gContext.context != nullptr) {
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
    if (gMainWindow == nullptr || !IsWindow(gMainWindow) || !IsWindowVisible(gMainWindow) || IsIconic(gMainWindow)) {
        return false;
    }
    // A preview's host keeps the child shown when it hides itself; IsWindowVisible answers for
    // the whole chain of parents.
    if (gPreviewParent != nullptr && (!IsWindow(gPreviewParent) || IsIconic(gPreviewParent))) {
        return false;
    }
    RECT clip = {};
    const HDC deviceContext = GetDC(gMainWindow);
    const int region = deviceContext != nullptr ? GetClipBox(deviceContext, &clip) : ERROR;
    if (deviceContext != nullptr) ReleaseDC(gMainWindow, deviceContext);
    return region != NULLREGION;
}

void platformTakeViewerInput(ViewerInputSink* sink) {
    if (!ownWindowTarget() || gMainWindow == nullptr) return;
    const bool captured = gDragging;
    gDragging = false;  // the capture's end below hands on no up
    if (captured) ReleaseCapture();
    gInput = sink;
}

// Every window here is the program's own, the screensaver's and its preview's too.
void platformSetWindowTitle(const char* title) {
    if (gMainWindow != nullptr) SetWindowTextA(gMainWindow, title);
}

void platformCloseWindowSystem() {
    // After Escape the window still exists, so this has no effect; the process end reclaims it.
    UnregisterClassA(kDemoWindowClass, gInstance);
}

namespace {

// The screensaver is started from wherever Windows likes (its system folder, as a rule), so it
// reads its ramp beside the program, where the zip puts it.
void changeToProgramFolder(const std::string& programPath) {
    const std::string::size_type slash = programPath.find_last_of("\\/");
    if (slash != std::string::npos) SetCurrentDirectoryA(programPath.substr(0, slash).c_str());
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/, int /*showCommand*/) {
    gInstance = instance;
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
