// The Win32 failure's words, shared by the window file, the settings dialog and the loading of
// the system's libraries.
#include "app/win32/win32_failure.h"

#include <cstdio>

std::string systemReason(DWORD error) {
    char reason[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  reason, sizeof reason, nullptr);
    // The system's text ends in a full stop and a line break; the line is ours to end.
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n' || reason[length - 1] == ' ' ||
                          reason[length - 1] == '.')) {
        --length;
    }
    const std::string number = "error " + std::to_string(error);
    return length == 0 ? number : std::string(reason, length) + " (" + number + ")";
}

void reportWin32Failure(const char* what, DWORD error) {
    std::fprintf(stderr, "tessaloon: cannot %s: %s\n", what, systemReason(error).c_str());
}
