// What a test does to a top-level window of another process: find it by title, read its
// class, geometry and pixels, ask it to close, and press keys on the server it runs on.
#pragma once

#include "tests/support/png_reader.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tess_test {

// X errors raised while it lives are recorded instead of ending the test process, for
// requests on windows that another process may destroy at any moment. One at a time.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();  // syncs, so errors of the trapped requests are in, then restores the handler
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Syncs and tells whether any trapped request failed so far.
    bool failed();

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

// The first window (depth first from the root) whose WM_NAME is title, looked for again
// until timeout; nothing when none appeared.
std::optional<Window> findWindowByTitle(Display* display, const std::string& title,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Every window below the root, depth first, mapped or not.
std::vector<Window> windowsBelowRoot(Display* display);

struct WindowClassHint {
    std::string name;       // res_name, the instance
    std::string className;  // res_class
};
std::optional<WindowClassHint> windowClassHint(Display* display, Window window);

// The items of a window's CARDINAL property of 32-bit items (such as _NET_WM_ICON), whole;
// nothing when the window has no such property.
std::optional<std::vector<unsigned long>> windowCardinals(Display* display, Window window, const char* property);

struct WindowGeometry {
    int x = 0;  // of the client area, relative to the root window
    int y = 0;
    int width = 0;
    int height = 0;
};
std::optional<WindowGeometry> windowGeometry(Display* display, Window window);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // rows from the top, left to right

    Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    bool empty() const { return pixels.empty(); }
};

// A decoded PNG (a tool's output, a compositor's or a browser's screenshot) as the picture
// checks take it.
Screenshot screenshotOf(const DecodedImage& image);

// The window's client area as the server holds it; empty when the window is gone or unmapped.
Screenshot readWindowPixels(Display* display, Window window);
// A binary PPM, for looking at a failure afterwards.
bool writePpm(const Screenshot& shot, const std::string& path);

// The window manager's close request: a WM_PROTOCOLS client message with WM_DELETE_WINDOW.
bool sendCloseRequest(Display* display, Window window);

// A key held down or let go on the server's keyboard (XTest), whichever window has the focus.
bool pressKey(Display* display, KeySym key);
bool releaseKey(Display* display, KeySym key);
// The key pressed and let go `times` times over, every press and release sent in one go and
// synced once at the end, as a tool repeating a key sends them.
bool tapKeyInOneBurst(Display* display, KeySym key, int times);
// The pointer moved to a place on the screen, and a button pressed and let go there (XTest).
bool movePointer(Display* display, int x, int y);
bool clickButton(Display* display, unsigned int button);
// A button held down or let go where the pointer is, for a drag.
bool holdButton(Display* display, unsigned int button, bool down);
// Whether the cursor the server shows where the pointer is has no visible pixel (XFixes);
// false too when that cannot be read.
bool pointerCursorIsBlank(Display* display);

// A mapped top-level window of the test's own with the screen's default visual, titled
// title, as XScreenSaver makes the window a hack draws into. The server has it on return.
Window makeWindow(Display* display, const std::string& title, int width, int height);

}  // namespace tess_test
