// The demo's one line on standard error for a Win32 call that failed, with the system's reason.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// "tessaloon: cannot WHAT: REASON (error N)", the reason from FormatMessage for error, which the
// caller reads from GetLastError before anything else can change it.
void reportWin32Failure(const char* what, DWORD error);
