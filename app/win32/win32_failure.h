// The demo's words for a Win32 call that failed: the system's reason, and the one line on
// standard error that names what failed with it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

// "REASON (error N)", the reason FormatMessage gives for error without its full stop, or
// "error N" where it gives none. The caller reads error from GetLastError (or a registry call's
// status) before anything else can change it.
std::string systemReason(DWORD error);

// "tessaloon: cannot WHAT: " and the system's reason for error, on standard error.
void reportWin32Failure(const char* what, DWORD error);
