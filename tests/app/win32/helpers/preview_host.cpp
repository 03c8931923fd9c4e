// Stands in for the Screen Saver settings' preview: a top-level window the screensaver given on
// the command line is started in with /p HWND, as Windows does, then the close the test sends.
// - each step one line on standard output ("preview host: child W x H of class C ...");
// - exit codes besides the screensaver's: 3 it ended while its window was there, 4 it did not end
//   after the window went (then terminated), 5 it could not start, 6 no window could be made;
// - --hide-for=N PATH: hides the window N seconds after the child appears and shows it again
//   N seconds later ("preview host: hidden", "... shown"), as the settings dialog does;
// - no command line: says "preview host: window HWND" and, a second after a child is in it,
//   exits with 0 leaving the window (TESS_PREVIEW_HOST_ENDING=exit) or waits to be killed (=wait).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kHostTitle = "Tessaloon preview host";
constexpr const char* kHostClass = "TessaloonPreviewHost";
constexpr int kClientWidth = 320;   // about the size of the settings' preview
constexpr int kClientHeight = 160;
// A bound for the screensaver to notice its window has gone; never a measure of speed.
constexpr DWORD kEndPatienceMs = 60000;

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        std::printf("preview host: window closed\n");
        std::fflush(stdout);
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

struct ChildSearch {
    DWORD process;  // 0: any process but this one
    HWND found;
};

BOOL CALLBACK findChildOf(HWND child, LPARAM lParam) {
    auto* search = reinterpret_cast<ChildSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(child, &owner);
    if (search->process == 0 ? owner == GetCurrentProcessId() : owner != search->process) return TRUE;
    search->found = child;
    return FALSE;
}

// Says once what the screensaver's child of window is, when it has one (of any other process
// for process 0).
void reportChild(HWND window, DWORD process, bool& reported) {
    if (reported) return;
    ChildSearch search = {process, nullptr};
    EnumChildWindows(window, findChildOf, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return;
    RECT size = {};
    GetClientRect(search.found, &size);
    char className[64] = "";
    GetClassNameA(search.found, className, sizeof className);
    std::printf("preview host: child %ld x %ld of class %s from the screensaver\n", size.right, size.bottom,
                className);
    std::fflush(stdout);
    reported = true;
}

// Hides the window hideMs after the child appeared and shows it again hideMs later; 0 never.
DWORD gHideMs = 0;

void hideAndShow(HWND window, bool childThere) {
    static DWORD childSince = 0;
    static int stage = 0;  // 0 before the hide, 1 hidden, 2 shown again
    if (gHideMs == 0 || !childThere || stage == 2) return;
    if (childSince == 0) childSince = GetTickCount();
    const DWORD since = GetTickCount() - childSince;
    if (stage == 0 && since >= gHideMs) {
        ShowWindow(window, SW_HIDE);
        std::printf("preview host: hidden\n");
        std::fflush(stdout);
        stage = 1;
    } else if (stage == 1 && since >= 2 * gHideMs) {
        ShowWindow(window, SW_SHOW);
        std::printf("preview host: shown\n");
        std::fflush(stdout);
        stage = 2;
    }
}

// Handles messages until the process ends (true), or until the window has gone, or the time
// is up, when window is null (false).
bool pumpUntil(HANDLE process, DWORD processId, HWND window, DWORD timeoutMs = INFINITE) {
    const DWORD start = GetTickCount();
    bool reported = false;
    for (;;) {
        if (window != nullptr && !IsWindow(window)) return false;
        if (window != nullptr) reportChild(window, processId, reported);
        if (window != nullptr) hideAndShow(window, reported);
        if (timeoutMs != INFINITE && GetTickCount() - start > timeoutMs) return false;
        const DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) return true;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = hostProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kHostClass;
    RECT outer = {0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    HWND host = RegisterClassA(&windowClass) == 0
                    ? nullptr
                    : CreateWindowExA(0, kHostClass, kHostTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                                      50, 50, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                      instance, nullptr);
    if (host == nullptr) {
        std::printf("preview host: cannot make the window (error %lu)\n", GetLastError());
        return 6;
    }

    if (commandLine[0] == '\0') {
        // The host that goes away without destroying its window.
        char ending[16] = "";
        GetEnvironmentVariableA("TESS_PREVIEW_HOST_ENDING", ending, sizeof ending);
        std::printf("preview host: window %llu\n", reinterpret_cast<unsigned long long>(host));
        std::fflush(stdout);
        bool reported = false;
        DWORD childSince = 0;
        for (;;) {
            reportChild(host, 0, reported);
            if (reported && childSince == 0) childSince = GetTickCount() | 1;
            if (childSince != 0 && std::string(ending) == "exit" && GetTickCount() - childSince > 1000) {
                std::printf("preview host: exiting with the window still there\n");
                std::fflush(stdout);
                ExitProcess(0);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
    }

    // The whole command line is the screensaver's path, after --hide-for=N when given.
    std::string path = commandLine;
    if (path.rfind("--hide-for=", 0) == 0) {
        const std::size_t space = path.find(' ');
        gHideMs = static_cast<DWORD>(std::strtoul(path.c_str() + 11, nullptr, 10) * 1000u);
        path = space == std::string::npos ? std::string() : path.substr(space + 1);
    }
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    std::string command = "\"" + path + "\" /p " +
                          std::to_string(reinterpret_cast<unsigned long long>(host));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        std::printf("preview host: cannot start %s (error %lu)\n", command.c_str(), GetLastError());
        return 5;
    }
    CloseHandle(started.hThread);
    std::printf("preview host: started %s\n", command.c_str());
    std::fflush(stdout);

    if (pumpUntil(started.hProcess, started.dwProcessId, host)) {
        std::printf("preview host: the screensaver ended while its window was there\n");
        return 3;
    }
    if (!pumpUntil(started.hProcess, started.dwProcessId, nullptr, kEndPatienceMs)) {
        std::printf("preview host: the screensaver did not end after its window went\n");
        TerminateProcess(started.hProcess, 1);
        return 4;
    }
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    std::printf("preview host: the screensaver ended with %lu\n", code);
    return static_cast<int>(code);
}
