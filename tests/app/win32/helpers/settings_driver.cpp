// Drives the screensaver's settings dialog as a person would: starts the screensaver given
// first on its command line with /c, waits for the dialog, says what each field shows, types
// the values given as NAME=VALUE after it into their fields (the renderer's by its choice's
// name), presses OK, and says what became of it, then what the registry key keeps. Lines:
//   shown NAME=VALUE         for each field, before anything is typed
//   refused TEXT             OK brought up a box saying TEXT (closed, then the dialog cancelled)
//   exit CODE                the screensaver's exit code
//   kept NAME=VALUE | kept NAME absent   for each value of the key afterwards
// Exit codes: 0 when each step could be taken, 2 a bad command line, 5 the screensaver could
// not be started, 6 no dialog appeared, 7 it did not end.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/win32/screensaver_settings.h"

namespace {

// Bounds for Wine under a loaded machine; never a measure of speed.
constexpr DWORD kPatienceMs = 60000;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct WindowSearch {
    DWORD process;
    HWND except;
    HWND found;
};

// A dialog (class #32770) titled as the settings are, of the process, other than except.
BOOL CALLBACK findDialog(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[32] = "";
    char title[64] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (owner != search->process || window == search->except || std::strcmp(className, "#32770") != 0 ||
        std::strcmp(title, kSettingsTitle) != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

HWND waitForDialog(DWORD process, HWND except, DWORD patienceMs) {
    for (DWORD waited = 0; waited <= patienceMs; waited += 50) {
        WindowSearch search{process, except, nullptr};
        EnumWindows(findDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        Sleep(50);
    }
    return nullptr;
}

int indexOf(const std::string& name) {
    for (int i = 0; i < kSettingCount; ++i) {
        if (name == kSettingNames[i]) return i;
    }
    return -1;
}

std::string fieldText(HWND dialog, int index) {
    const HWND field = GetDlgItem(dialog, kSettingControlBase + index);
    if (index == kSettingCount - 1) {
        const LRESULT choice = SendMessageA(field, CB_GETCURSEL, 0, 0);
        return choice >= 0 && choice < 2 ? kRendererChoices[choice] : "none";
    }
    char text[256] = "";
    SendMessageA(field, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// The text a message box says: its longest static text.
BOOL CALLBACK findLongestText(HWND child, LPARAM lParam) {
    auto* longest = reinterpret_cast<std::string*>(lParam);
    char className[32] = "";
    char text[512] = "";
    GetClassNameA(child, className, sizeof className);
    SendMessageA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    if (_stricmp(className, "Static") == 0 && std::strlen(text) > longest->size()) *longest = text;
    return TRUE;
}

void sayKept() {
    HKEY key = nullptr;
    const bool open = RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
    for (const char* name : kSettingNames) {
        char value[256] = "";
        DWORD size = sizeof value - 1;
        DWORD type = 0;
        const bool there = open && RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                                       ERROR_SUCCESS;
        say(there ? std::string("kept ") + name + "=" + value : std::string("kept ") + name + " absent");
    }
    if (open) RegCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        say("usage: settings_driver SCREENSAVER [NAME=VALUE]...");
        return 2;
    }
    std::string commandLine = std::string("\"") + argv[1] + "\" /c";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        say("cannot start " + commandLine);
        return 5;
    }
    const HWND dialog = waitForDialog(process.dwProcessId, nullptr, kPatienceMs);
    if (dialog == nullptr) {
        say("no settings dialog appeared");
        TerminateProcess(process.hProcess, 1);
        return 6;
    }
    for (int i = 0; i < kSettingCount; ++i) say(std::string("shown ") + kSettingNames[i] + "=" + fieldText(dialog, i));

    for (int a = 2; a < argc; ++a) {
        const std::string given = argv[a];
        const std::size_t equals = given.find('=');
        const int index = equals == std::string::npos ? -1 : indexOf(given.substr(0, equals));
        if (index < 0) {
            say("not a field: " + given);
            TerminateProcess(process.hProcess, 1);
            return 2;
        }
        const std::string value = given.substr(equals + 1);
        const HWND field = GetDlgItem(dialog, kSettingControlBase + index);
        if (index == kSettingCount - 1) {
            SendMessageA(field, CB_SETCURSEL, value == kRendererChoices[1] ? 1 : 0, 0);
        } else {
            SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
        }
    }
    // Posted, as a click comes: a refusal's box is modal and would hold a sent message.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));

    // Either the process ends, or a box titled as the dialog is comes up over it.
    for (DWORD waited = 0; WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT; waited += 50) {
        const HWND box = waitForDialog(process.dwProcessId, dialog, 0);
        if (box != nullptr) {
            std::string text;
            EnumChildWindows(box, findLongestText, reinterpret_cast<LPARAM>(&text));
            say("refused " + text);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            Sleep(200);
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            break;
        }
        if (waited > kPatienceMs) break;
    }
    if (WaitForSingleObject(process.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
        say("the screensaver did not end");
        TerminateProcess(process.hProcess, 1);
        return 7;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    say("exit " + std::to_string(code));
    sayKept();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
