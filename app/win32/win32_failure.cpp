// The Win32 failure line, shared by the window file and the loading of the system's libraries.
#include "app/win32/win32_failure.h"

#include <cstdio>

void reportWin32Failure(const char* what, DWORD error) {
    char reason[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, reason, sizeof reason, nullptr);
    // The system's text ends in a full stop and a line break; the line is ours to end.
    DWORD end = length;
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
