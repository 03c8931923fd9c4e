// The two helpers that trap X errors around a few requests, for the X11 files (x11_window.cpp,
// glx_context.cpp), defined in x11_error_trap.cpp.
#pragma once

#include <X11/Xlib.h>

// X errors raised between the two calls are recorded instead of going to Xlib's default
// handler, which prints a page and ends the process on its own terms; the caller answers them
// with a message and a failure of its own. Traps do not nest.
void beginXErrorTrap(Display* display);
// True when a request made since beginXErrorTrap raised an error.
bool endXErrorTrap(Display* display);
