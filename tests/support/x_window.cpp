// Xlib requests a test makes on another process's window, each one safe against that window
// disappearing underneath it.
#include "tests/support/x_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

#include "tests/support/wait_until.h"

namespace tess_test {

namespace {

// An Xlib error handler is given no pointer of the caller's, so the result goes through this one
// flag. All traps share it, and a second trap made inside another would clear what the first had
// recorded.
bool gTrappedError = false;

// Returning is the point: Xlib's default handler ends the process. Xlib ignores the value
// returned.
int recordError(Display*, XErrorEvent*) {
    gTrappedError = true;
    return 0;
}

// Depth first from window; 0 when no window in that subtree has the title.
Window findInTree(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        // The name is Xlib's memory, so it is compared before it is freed, and freed whether or
        // not it matches.
        const bool matches = title == name;
        XFree(name);
        if (matches) {
            return window;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window destroyed since its parent was asked ends up here; only its subtree is given up,
    // and the caller goes on with the siblings.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    // The loop ends at the first match instead of returning, so that the child list is still freed
    // below.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        found = findInTree(display, children[i], title);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Appends each window before its own children. The starting window is not added, which is why a
// walk from the root leaves the root out.
void collectTree(Display* display, Window window, std::vector<Window>& windows) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that vanished during the walk stays in the list, without children, so callers must
    // expect stale ids.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        windows.push_back(children[i]);
        collectTree(display, children[i], windows);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

// Takes one colour out of a pixel and scales it to 0..255. With mask 0xf800 the shift is 11 and
// the maximum 31, so a value of 16 gives (16 * 255 + 15) / 31 = 132. Adding half the maximum
// rounds to the nearest.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no lowest bit for the loop below to find, and would leave a maximum of 0
    // to divide by.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1ul) == 0) {
        ++shift;
    }
    const unsigned long maximum = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((value * 255ul + maximum / 2) / maximum);
}

// Makes the requests (Xlib calls that return 0 when they fail) under a trap: whether all of
// them succeeded and none raised an error.
template <typename Requests>
bool answeredWithoutError(Display* display, Requests requests) {
    XErrorTrap trap(display);
    const bool answered = requests();
    // Some requests have no reply, so their return value says only that they were queued. failed()
    // syncs to bring in an error the server raises later.
    return answered && !trap.failed();
}

bool sendKey(Display* display, KeySym key, bool down) {
    // XTest takes key codes, and the code is 0 when no key on the server's keyboard gives this
    // symbol. No modifier is added: XK_A and XK_a press the same key on a usual layout.
    const KeyCode code = XKeysymToKeycode(display, key);
    if (code == 0) {
        return false;
    }
    const bool sent = XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime) != 0;
    // After this the server has handled the event; the client that receives it may not have done
    // so yet.
    XSync(display, False);
    return sent;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    // Errors of requests made before the trap must reach the handler that was in place for them,
    // so they are brought in before the flag is cleared and the handler changed.
    XSync(display_, False);
    gTrappedError = false;
    previous_ = XSetErrorHandler(recordError);
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
}

bool XErrorTrap::failed() {
    XSync(display_, False);
    return gTrappedError;
}

std::optional<Window> findWindowByTitle(Display* display, const std::string& title,
                                        std::chrono::milliseconds timeout) {
    Window found = 0;
    // The answer is carried by found, so the wait's own result is not needed. The tree is searched
    // at least once, even with a timeout of 0.
    waitUntil(
        [&] {
            // One trap for each search, so the previous handler is back in place during the
            // pauses.
            XErrorTrap trap(display);
            found = findInTree(display, DefaultRootWindow(display), title);
            return found != 0;
        },
        timeout, std::chrono::milliseconds(50));
    if (found == 0) {
        return std::nullopt;
    }
    return found;
}

std::vector<Window> windowsBelowRoot(Display* display) {
    std::vector<Window> windows;
    XErrorTrap trap(display);
    collectTree(display, DefaultRootWindow(display), windows);
    return windows;
}

std::optional<WindowClassHint> windowClassHint(Display* display, Window window) {
    XClassHint hint{};
    if (!answeredWithoutError(display, [&] { return XGetClassHint(display, window, &hint) != 0; })) {
        return std::nullopt;
    }
    WindowClassHint result;
    // Xlib allocates the two strings separately, so each is copied and freed by itself.
    if (hint.res_name != nullptr) {
        result.name = hint.res_name;
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        result.className = hint.res_class;
        XFree(hint.res_class);
    }
    return result;
}

std::optional<std::vector<unsigned long>> windowCardinals(Display* display, Window window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit items; asked for more than there are, the server sends them all.
    const bool read = answeredWithoutError(display, [&] {
        // Success is 0, so the comparison turns the result into the true that the helper expects.
        // The limit of 1 << 24 items is 64 MiB of property data.
        return XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1L << 24, False,
                                  XA_CARDINAL, &type, &format, &count, &after, &data) == Success;
    });
    std::optional<std::vector<unsigned long>> items;
    // A missing property, or one of another type, is also read with Success; only the type tells
    // them apart. Format 32 must hold before data may be read as longs.
    if (read && type == XA_CARDINAL && format == 32) {
        // Xlib hands 32-bit items over as longs, sign-extended.
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        // A property that exists but has no items gives an empty vector, not nothing.
        items.emplace();
        // Where long has 64 bits, 0xff000000 arrives as 0xffffffffff000000; the mask brings back
        // the 32 bits that were stored.
        for (unsigned long i = 0; i < count; ++i) items->push_back(values[i] & 0xffffffffUL);
    }
    if (data != nullptr) XFree(data);
    return items;
}

std::optional<WindowGeometry> windowGeometry(Display* display, Window window) {
    XWindowAttributes attributes{};
    WindowGeometry geometry;
    Window child = 0;
    if (!answeredWithoutError(display, [&] {
            // The attributes give a position relative to the parent, which may be a window
            // manager's frame, so the window's own corner is translated to the root. A window at
            // (4, 24) in a borderless frame at (100, 100) gives (104, 124). The attributes come
            // first because they supply the root.
            return XGetWindowAttributes(display, window, &attributes) != 0 &&
                   XTranslateCoordinates(display, window, attributes.root, 0, 0, &geometry.x, &geometry.y, &child) != 0;
        })) {
        return std::nullopt;
    }
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    return geometry;
}

Screenshot screenshotOf(const DecodedImage& image) {
    Screenshot shot;
    shot.width = image.width;
    shot.height = image.height;
    shot.pixels.resize(image.rgb.size() / 3);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        // Three bytes make a pixel: pixel 2 takes bytes 6, 7 and 8.
        shot.pixels[i] = Rgb{image.rgb[3 * i], image.rgb[3 * i + 1], image.rgb[3 * i + 2]};
    }
    return shot;
}

Screenshot readWindowPixels(Display* display, Window window) {
    Screenshot shot;
    // windowGeometry() has finished with its own trap before the one below is made, as two must
    // not overlap.
    const std::optional<WindowGeometry> geometry = windowGeometry(display, window);
    if (!geometry || geometry->width <= 0 || geometry->height <= 0) {
        return shot;
    }
    XErrorTrap trap(display);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned int>(geometry->width),
                              static_cast<unsigned int>(geometry->height), AllPlanes, ZPixmap);
    // The window may have been unmapped or made smaller since its geometry was read; the server
    // then refuses the area with an error, and the picture stays empty.
    if (image == nullptr || trap.failed()) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        return shot;
    }
    shot.width = image->width;
    shot.height = image->height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            // XGetPixel deals with the image's depth and byte order, and the masks say where each
            // colour lies in the pixel.
            const unsigned long pixel = XGetPixel(image, x, y);
            Rgb& out = shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                                   static_cast<std::size_t>(x)];
            out.r = channel(pixel, image->red_mask);
            out.g = channel(pixel, image->green_mask);
            out.b = channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return shot;
}

bool writePpm(const Screenshot& shot, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", shot.width, shot.height);
    for (const Rgb& pixel : shot.pixels) {
        const unsigned char bytes[3] = {pixel.r, pixel.g, pixel.b};
        std::fwrite(bytes, 1, 3, file);
    }
    // Closing writes out what is still buffered, so a failure at that point gives false too.
    return std::fclose(file) == 0;
}

bool sendCloseRequest(Display* display, Window window) {
    return answeredWithoutError(display, [&] {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        // Format 32 means the data is read from the longs in data.l.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With no event mask the message goes to the client that created the window. True means it
        // was sent without an error, not that the window has closed.
        return XSendEvent(display, window, False, NoEventMask, &event) != 0;
    });
}

bool pressKey(Display* display, KeySym key) {
    return sendKey(display, key, true);
}

bool releaseKey(Display* display, KeySym key) {
    return sendKey(display, key, false);
}

Window makeWindow(Display* display, const std::string& title, int width, int height) {
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 50, 60,
                                              static_cast<unsigned int>(width), static_cast<unsigned int>(height), 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    // The title is set before mapping, so it is there when a window manager first sees the window.
    XStoreName(display, window, title.c_str());
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

}  // namespace tess_test

namespace tess_test {

bool tapKeyInOneBurst(Display* display, KeySym key, int times) {
    const KeyCode code = XKeysymToKeycode(display, key);
    // A key the keyboard lacks sends nothing and gives false; an existing key with times 0 also
    // sends nothing, but gives true.
    bool sent = code != 0;
    for (int i = 0; i < times && sent; ++i) {
        sent = XTestFakeKeyEvent(display, code, True, CurrentTime) != 0 &&
               XTestFakeKeyEvent(display, code, False, CurrentTime) != 0;
    }
    XSync(display, False);
    return sent;
}

bool movePointer(Display* display, int x, int y) {
    // Screen -1 stands for the screen the pointer is already on; x and y are absolute there.
    const bool sent = XTestFakeMotionEvent(display, -1, x, y, CurrentTime) != 0;
    XSync(display, False);
    return sent;
}

bool holdButton(Display* display, unsigned int button, bool down) {
    // The server keeps the button down until a second call lets it go, so a drag needs both calls.
    const bool sent = XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime) != 0;
    XSync(display, False);
    return sent;
}

bool clickButton(Display* display, unsigned int button) {
    const bool sent = XTestFakeButtonEvent(display, button, True, CurrentTime) != 0 &&
                      XTestFakeButtonEvent(display, button, False, CurrentTime) != 0;
    XSync(display, False);
    return sent;
}

}  // namespace tess_test

namespace tess_test {

bool pointerCursorIsBlank(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        return false;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) {
        return false;
    }
    bool blank = true;
    const std::size_t count = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
    for (std::size_t i = 0; i < count && blank; ++i) {
        // The top byte is the alpha: 0x00ffffff counts as blank, 0x01000000 as visible. The first
        // visible pixel ends the loop.
        blank = (image->pixels[i] >> 24) == 0;  // ARGB: nothing of it shows
    }
    XFree(image);
    return blank;
}

}  // namespace tess_test
