// The X window's own icon (EWMH _NET_WM_ICON): the picture of the program's other icons
// (app/icon/icon_picture.h), for window managers, task bars and switchers that draw one.
#pragma once

#include <X11/Xlib.h>

// Sets window's _NET_WM_ICON: the 32 x 32 picture as ARGB, transparent where the picture is.
void setWindowIcon(Display* display, Window window);
