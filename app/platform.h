// The platform seam: the shell's whole view of the operating system, one window with a current
// GL context; nothing outside the window and context files sees a native type.
// - implemented by x11/x11_window.cpp, wayland/wayland_window.cpp and win32/win32_window.cpp;
// - each with its context file (glx_context, wayland_egl_context, wgl_context), gl_context.h;
// - Windows' window file defines the functions; Linux's give one PlatformTable each (below);
// - linux_main.cpp defines the functions by the table it chose at start;
// - the rules every implementation keeps stand before the functions.
#pragma once

#include <cstdint>

#include "app/gl_context.h"
#include "app/options.h"  // WindowTarget
#include "app/viewer_input.h"

class SceneView;

// One native event, as a poll took it off the queue, carried by value to dispatchEvent. The
// bytes are the platform's own record (XEvent, MSG; each file checks its record fits).
struct NativeEvent {
    alignas(8) unsigned char bytes[192];
};

struct PolledEvent {
    bool retrieved = false;  // an event was taken off the queue
    bool isQuit = false;     // it is the quit posted by platformPostQuit
    int quitCode = 0;
    NativeEvent native{};    // what dispatchEvent handles; meaningless unless retrieved
};

// The one pending quit of a system whose queue has none of its own (X11, Wayland), as a thread
// has one quit flag: the latest post's code, handed out once by a poll that finds nothing else.
class PostedQuit {
public:
    void post(int code) {
        pending_ = true;
        code_ = code;
    }
    bool pending() const { return pending_; }
    // The quit as a poll hands it out, which clears it; not retrieved when none is pending.
    PolledEvent take() {
        PolledEvent polled;
        if (pending_) {
            pending_ = false;
            polled.retrieved = true;
            polled.isQuit = true;
            polled.quitCode = code_;
        }
        return polled;
    }

private:
    bool pending_ = false;
    int code_ = 0;
};

// What every implementation reproduces of the Win32 message queue the loop was written for:
// - creating the main window makes its GL context current and hands the client size to the
//   scene's view (app/scene.h) before it returns, as WM_CREATE and the first WM_SIZE do inside
//   CreateWindow; every later client size goes to the view too;
// - a poll never waits: it takes the oldest pending event (a system may drop on the way events
//   dispatching would do nothing with); a posted quit comes out only when nothing else is
//   pending, as WM_QUIT does; one quit is pending at most, the latest post's code, cleared by
//   the poll that takes it;
// - every event a poll took, the quit included, is handed back to dispatchEvent, which handles
//   that event alone, but for a resize, which takes the same window's later queued resizes with
//   it (the newest counts); the quit and events for a window already closed are nothing;
// - the window manager's close, dispatched, destroys the window and its context and posts a
//   quit with 0; the frames drawn until that quit is polled, and their presents, do nothing;
// - Escape is the physical key's state, focus or not, as GetAsyncKeyState reads it (Wayland,
//   which tells only the focused window, as it last said or pressed since the last look);
// - closing the window system after Escape leaves the window open: it goes with the process;
// - every failure the shell can stop for is one line on standard error, the program's name
//   first, before the call returns false.

// What the window needs before it can be made: the X display connection, the registered
// Win32 window class. The first call of all.
bool platformOpenWindowSystem();
// Creates the main window, visible, with its GL context current and the first resize handled:
// the demo's own window, plain or covering the screen, or (target kExistingWindow, kRootWindow)
// another program's window drawn into as it is, windowId naming it. A system refuses, with
// its line, a target it does not have. The context is made for request by the system's
// context file, which says in made what it draws with: the renderer asked for, or the
// fixed-function one where the shader renderer's version cannot be had. The client size goes to
// view, which must outlive the window system (until platformCloseWindowSystem).
bool platformCreateMainWindow(WindowTarget target, std::uint64_t windowId, const GLContextRequest& request,
                              GLContextMade& made, SceneView& view);
void platformShowMainWindow();                      // raises and updates the window
PolledEvent platformPollEvent();                    // takes one pending event, never waits
void platformDispatchEvent(const PolledEvent& event);  // handles that event, as polled
bool platformEscapeDown();                          // the physical key, focus or not
void platformPostQuit(int code);                    // queued: a later poll returns it
void platformPresent();                             // swaps the back buffer (no effect once closed)

// What the paced modes (--realtime, --max-fps) ask for besides; the default loop never calls
// them, so the window as it always was never waits and never skips a frame.
// Swaps in step with the display (swap interval 1) where the GL context offers it, from now
// on; nothing where it does not.
void platformSyncSwapToDisplay();
// Sleeps until an event is pending or the seconds have passed, whichever comes first, at no
// cost in CPU; returns at once when an event is pending already.
void platformWaitForEvents(double seconds);
// Whether anything of the window can be seen: false while it is unmapped, iconified, fully
// obscured, or (a Windows preview) its host hidden, and once it is closed.
bool platformWindowVisible();

// What the demo's own window (kWindow, kFullscreen) offers the viewer besides; the shell asks
// for the input there alone. In another program's window (kExistingWindow, kRootWindow) and in
// the screensaver modes the input belongs to the host: a system ignores the call there.
// The viewer's input goes to sink from now on (null: nowhere), each input handed on inside
// the dispatch of the event it came in, so a poll keeps such events instead of dropping them:
// - a key once per press (and per auto-repeat, marked as such), as the character it types
//   (printable ASCII); Escape and F11 stay the window's own and are not handed on;
// - the primary button's drag: a down over the client area, the moves while it is held (the
//   pointer may leave the window; a run of moves queued behind one another counts as its
//   newest), and one up for every down, also when the window loses the pointer or the focus;
// - the wheel, in 1/kWheelNotch of a notch, positive away from the viewer.
void platformTakeViewerInput(ViewerInputSink* sink);
// The window's title (UTF-8 where the system asks for an encoding), kDemoTitle until this is
// called; a window another program made (kExistingWindow on X11, kRootWindow) keeps its own.
// Windows' screensaver and preview windows are the program's own, and take it there.
void platformSetWindowTitle(const char* title);
// The last call of all, also after a failed window creation.
void platformCloseWindowSystem();

// One window system's implementation of the functions above, for a build that chooses
// between systems at start. openWindowSystem with quiet true says nothing when it fails: the
// choice then tries another system.
struct PlatformTable {
    bool (*openWindowSystem)(bool quiet);
    bool (*createMainWindow)(WindowTarget target, std::uint64_t windowId, const GLContextRequest& request,
                             GLContextMade& made, SceneView& view);
    void (*showMainWindow)();
    PolledEvent (*pollEvent)();
    void (*dispatchEvent)(const PolledEvent& event);
    bool (*escapeDown)();
    void (*postQuit)(int code);
    void (*present)();
    void (*syncSwapToDisplay)();
    void (*waitForEvents)(double seconds);
    bool (*windowVisible)();
    void (*takeViewerInput)(ViewerInputSink* sink);
    void (*setWindowTitle)(const char* title);
    void (*closeWindowSystem)();
};
