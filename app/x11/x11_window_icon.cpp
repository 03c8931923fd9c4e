// The X window's _NET_WM_ICON from the program's icon picture (x11_window_icon.h).
#include "app/x11/x11_window_icon.h"

#include <X11/Xatom.h>

#include "app/icon/icon_picture.h"

void setWindowIcon(Display* display, Window window) {
    // Width, height, then a pixel a CARDINAL, rows from the top, as 0xAARRGGBB; Xlib takes
    // 32-bit property items as longs.
    unsigned long icon[2 + kIconSize * kIconSize];
    icon[0] = kIconSize;
    icon[1] = kIconSize;
    unsigned long* pixel = icon + 2;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const int index = iconPaletteIndex(kIconPicture[y][x]);
            const unsigned long grey = index < 0 ? 0ul : static_cast<unsigned long>(iconGrey(index));
            *pixel++ = index < 0 ? 0ul : 0xff000000ul | grey << 16 | grey << 8 | grey;
        }
    }
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon), static_cast<int>(sizeof icon / sizeof icon[0]));
}
