// The platform seam over Xlib, one of the two a Linux build chooses between; GL is glx_context's.
// - the window system: the X display connection, opened first and closed last;
// - the demo's window (title, WM_CLASS, icon, machine and process), or another's drawn into;
// - full screen through _NET_WM_STATE_FULLSCREEN, else sized to the screen; F11 toggles it;
// - events: a quit queued behind the X queue, resizes folded, the window manager's close;
// - Escape from the server's key map; the viewer's keys, drag and wheel; the title;
// - paced modes: the swap interval, a wait on the connection, whether anything can be seen;
// - a lost window or connection ends with 1 and one line, an adopted window's loss with 0.
// Unlike win32_window.cpp: the quit is this file's flag; the size is the client area's; the
// visual and context are checked and X errors trapped, so a failure stops with its reason.
#include "app/platform.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demo_identity.h"
#include "app/key_toggle.h"
#include "app/scene.h"
#include "app/x11/glx_context.h"
#include "app/x11/screen_cover.h"
#include "app/options.h"
#include "app/common/program_io.h"
#include "app/x11/x11_window.h"
#include "app/x11/x11_error_trap.h"
#include "app/x11/x11_window_icon.h"

namespace {

static_assert(sizeof(XEvent) <= sizeof(NativeEvent::bytes) && alignof(XEvent) <= alignof(NativeEvent),
              "an XEvent travels in a NativeEvent");

// The program-wide handles. The display connection plays the part of the registered window
// class, the colormap that of the window's device context.
struct X11Platform {
    Display* display = nullptr;
    Window window = None;  // None once the window has been closed
    Colormap colormap = None;
    GLXContext context = nullptr;
    Atom wmProtocols = None;
    Atom wmDeleteWindow = None;
    KeyCode escapeKeycode = 0;
    SceneView* view = nullptr;  // where the client size goes
    int width = 0;  // the client size last handed to the view
    int height = 0;
    PostedQuit quit;
    // Drawing into a window another program owns (or the root): never mapped, changed or
    // destroyed here, and its going away ends the run.
    bool adopted = false;
    // The window was destroyed by someone else: set by the X error handler or the window's
    // DestroyNotify, acted on at the next poll.
    bool windowLost = false;
    int (*defaultErrorHandler)(Display*, XErrorEvent*) = nullptr;
    int glxErrorBase = 0;
    // The demo's own window sized to the screen by us, for want of a window manager that does it.
    bool sizedToScreen = false;
    KeyToggle f11;  // a held F11 toggles once
    bool fullyObscured = false;  // as the window's last VisibilityNotify said
    // --root: whether the root's mapped children leave nothing of it to be seen, worked out
    // again (stale) after any change among them or of the root's size.
    bool watchingRootCover = false;
    bool rootCoverStale = true;
    bool rootCovered = false;
    ScreenCover rootCover;
    std::vector<CoverRectangle> rootChildren;
    // Where the viewer's input goes (the demo's own window only), the keys held down (so that
    // an auto-repeat's press is told from a new one) and whether the left button's drag is on.
    ViewerInputSink* input = nullptr;
    unsigned char keysDown[32] = {};
    bool dragging = false;
};

X11Platform gPlatform;

void postQuit(int code);

// The GLX protocol's errors for a drawable or window that is not there (after the extension's
// error base).
constexpr int kGlxBadDrawable = 2;
constexpr int kGlxBadWindow = 12;

// The demo's own window: resizes (and the destroy after a close), F11, and being covered; with
// the viewer's input also the buttons, the left one's motion only while it is held (so a
// pointer passing over costs nothing), and the focus's loss, which ends a drag.
constexpr long kOwnWindowEvents = StructureNotifyMask | KeyPressMask | KeyReleaseMask | VisibilityChangeMask;
constexpr long kViewerEvents = ButtonPressMask | ButtonReleaseMask | Button1MotionMask | FocusChangeMask;

// Exit codes of the two ways the window system can fail under a running demo (tessaloon(1)).
constexpr int kWindowDestroyedCode = 1;
constexpr int kLostConnectionCode = 1;

// The display's name as the error lines echo it: quoted, as the environment gave it.
std::string displayNameText() {
    const char* name = std::getenv("DISPLAY");
    return (name != nullptr && name[0] != '\0') ? quotedValue(name) : "(unset)";
}
const char* displayName() {
    static const std::string text = displayNameText();
    return text.c_str();
}

// WM_NAME and EWMH's UTF-8 _NET_WM_NAME.
void setTitle(Display* display, Window window, const char* title) {
    XStoreName(display, window, title);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
}

void setWindowProperties(Display* display, Window window) {
    // Xlib takes the strings as mutable, though it only reads them.
    char resourceName[sizeof kDemoResourceName];
    char className[sizeof kDemoWindowClass];
    std::memcpy(resourceName, kDemoResourceName, sizeof kDemoResourceName);
    std::memcpy(className, kDemoWindowClass, sizeof kDemoWindowClass);
    XClassHint classHint;
    classHint.res_name = resourceName;
    classHint.res_class = className;
    XSetClassHint(display, window, &classHint);
    setWindowIcon(display, window);

    // Position and size marked as the user's own choice, so that a window manager places the
    // window where the Windows build puts it instead of where it likes.
    XSizeHints sizeHints{};
    sizeHints.flags = USPosition | USSize | PPosition | PSize;
    sizeHints.x = kDemoWindowX;
    sizeHints.y = kDemoWindowY;
    sizeHints.width = kDemoWindowWidth;
    sizeHints.height = kDemoWindowHeight;
    XSetWMNormalHints(display, window, &sizeHints);

    XSetWMProtocols(display, window, &gPlatform.wmDeleteWindow, 1);

    // The machine and the process, as XSetWMProperties and EWMH have them: a window manager
    // can then offer to end an unresponsive window, and tools find the window by process.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        char* hostList[] = {host};
        XTextProperty machine{};
        if (XStringListToTextProperty(hostList, 1, &machine) != 0) {
            XSetWMClientMachine(display, window, &machine);
            XFree(machine.value);
            // EWMH: the process number means something only beside the machine it runs on.
            const unsigned long pid = static_cast<unsigned long>(getpid());
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        }
    }

    // The title last: whoever finds the window by its title then finds every other property
    // of it set already.
    setTitle(display, window, kDemoTitle);
}

// No context current, and the context deleted.
void releaseContext() {
    X11Platform& p = gPlatform;
    glxDestroyContext(p.display, p.context);
}

// No context current, the context deleted, the window and its colormap given back.
void destroyMainWindow() {
    X11Platform& p = gPlatform;
    releaseContext();
    XDestroyWindow(p.display, p.window);
    p.window = None;
    XFreeColormap(p.display, p.colormap);
    p.colormap = None;
}

// The close row of the window procedure: the window torn down, then the quit posted.
void closeMainWindow() {
    destroyMainWindow();
    postQuit(0);
}

// --- Fullscreen for the demo's own window -----------------------------------------------------

Atom atom(const char* name) { return XInternAtom(gPlatform.display, name, False); }

// The 32-bit items of a window's property of the given type (Xlib hands them over as longs);
// none when it is missing or of another type.
std::vector<unsigned long> windowProperty(Window window, const char* name, Atom type, long mostItems) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(gPlatform.display, window, atom(name), 0, mostItems, False, type, &actualType, &format,
                           &count, &after, &data) == Success &&
        actualType == type && format == 32) {
        const unsigned long* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return items;
}

// The window a window manager names as its check window on window, or None.
Window supportingWmCheck(Window window) {
    const std::vector<unsigned long> check = windowProperty(window, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    return check.size() == 1 ? static_cast<Window>(check[0]) : None;
}

// A window manager runs that takes the fullscreen state: it names a check window on the root
// that names itself (a stale property of one that has gone does not), and it lists the state
// among those it supports.
bool windowManagerDoesFullscreen() {
    X11Platform& p = gPlatform;
    const Window root = DefaultRootWindow(p.display);
    const Window check = supportingWmCheck(root);
    if (check == None) {
        return false;
    }
    beginXErrorTrap(p.display);
    const bool checkNamesItself = supportingWmCheck(check) == check;
    if (endXErrorTrap(p.display) || !checkNamesItself) {
        return false;
    }
    const std::vector<unsigned long> supported = windowProperty(root, "_NET_SUPPORTED", XA_ATOM, 4096);
    const Atom fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    return std::find(supported.begin(), supported.end(), fullscreen) != supported.end();
}

// Before the window is mapped its state is a property of its own, read by the window manager
// when it maps it.
void askFullscreenBeforeMapping() {
    X11Platform& p = gPlatform;
    const Atom fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(p.display, p.window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullscreen), 1);
}

// Either way the new size comes back as a ConfigureNotify, and so to the view.
void toggleFullscreen() {
    X11Platform& p = gPlatform;
    if (windowManagerDoesFullscreen()) {
        // A mapped window asks the window manager, which keeps the state (and the size to go
        // back to) itself.
        constexpr long kToggle = 2;
        constexpr long kFromAnApplication = 1;
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = p.window;
        message.xclient.message_type = atom("_NET_WM_STATE");
        message.xclient.format = 32;
        message.xclient.data.l[0] = kToggle;
        message.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
        message.xclient.data.l[3] = kFromAnApplication;
        XSendEvent(p.display, DefaultRootWindow(p.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &message);
    } else if (p.sizedToScreen) {
        XMoveResizeWindow(p.display, p.window, kDemoWindowX, kDemoWindowY, kDemoWindowWidth, kDemoWindowHeight);
        p.sizedToScreen = false;
    } else {
        const int screen = DefaultScreen(p.display);
        XMoveResizeWindow(p.display, p.window, 0, 0, static_cast<unsigned int>(DisplayWidth(p.display, screen)),
                          static_cast<unsigned int>(DisplayHeight(p.display, screen)));
        XRaiseWindow(p.display, p.window);
        p.sizedToScreen = true;
    }
    XFlush(p.display);
}

// F11 pressed on the demo's own window; with detectable auto-repeat a held key sends presses
// only, and the first of them counts.
bool isF11OnOwnWindow(const XKeyEvent& key) {
    const X11Platform& p = gPlatform;
    XKeyEvent copy = key;  // XLookupKeysym takes it as mutable
    return !p.adopted && key.window == p.window && XLookupKeysym(&copy, 0) == XK_F11;
}

Bool isF11Event(Display*, XEvent* event, XPointer) {
    return (event->type == KeyPress || event->type == KeyRelease) && isF11OnOwnWindow(event->xkey);
}

// F11 with every F11 press and release queued behind it, wherever they wait, taken at once as
// they would be taken a frame apart: each press that finds the key up toggles. Only whether
// the toggles are odd in number reaches the window, so a burst costs no frame per key and the
// screen does not flicker through its states.
void handleF11(const XKeyEvent& key) {
    X11Platform& p = gPlatform;
    bool toggle = p.f11.take(key.type == KeyPress);
    XEvent later;
    while (XCheckIfEvent(p.display, &later, isF11Event, nullptr)) toggle = p.f11.take(later.xkey.type == KeyPress) != toggle;
    if (toggle) toggleFullscreen();
}

// --- The window destroyed under the program, the connection lost ---------------------------

// Another client may destroy the window the program draws into: XScreenSaver destroys its own
// window when it is done, and any client can destroy ours. Requests made on it until that is
// known (a swap, Mesa's own size queries) fail, and those errors are expected, not reported.
// On the demo's own window only the errors that say it is gone count; any other error goes to
// Xlib's handler as before.
int noteLostWindow(Display* display, XErrorEvent* error) {
    X11Platform& p = gPlatform;
    const int code = error->error_code;
    const bool saysGone = p.adopted || code == BadWindow || code == BadDrawable ||
                          (p.glxErrorBase != 0 && (code == p.glxErrorBase + kGlxBadDrawable ||
                                                   code == p.glxErrorBase + kGlxBadWindow));
    if (p.windowLost || (p.window != None && error->resourceid == p.window && saysGone)) {
        p.windowLost = true;
        return 0;
    }
    return p.defaultErrorHandler(display, error);
}

// From window creation on, errors on the window are this file's to answer.
void watchForLostWindow() {
    X11Platform& p = gPlatform;
    p.windowLost = false;
    p.defaultErrorHandler = XSetErrorHandler(noteLostWindow);
}

// The window is gone (its DestroyNotify, or an error naming it): the context goes, nothing is
// drawn on, and the quit is posted, as after a close. Another program's window going away is
// the end of its screensaver run and ends it with 0; the demo's own is a failure, said in one
// line.
void loseWindow() {
    X11Platform& p = gPlatform;
    p.windowLost = true;
    releaseContext();
    p.window = None;
    if (p.adopted) {
        postQuit(0);
        return;
    }
    XFreeColormap(p.display, p.colormap);
    p.colormap = None;
    std::fputs("tessaloon: the window was destroyed\n", stderr);
    postQuit(kWindowDestroyedCode);
}

// The connection is gone for good, and Xlib ends the process once this returns, after its own
// lines: one line of ours instead, and the end. Nothing of X or GL can be released any more, and
// exit's handlers (the GL driver's among them) might try, so the process ends at once.
int reportLostConnection(Display*) {
    std::fflush(stdout);
    std::fprintf(stderr, "tessaloon: lost the connection to the X display %s\n", displayName());
    std::fflush(stderr);
    std::_Exit(kLostConnectionCode);
}

// --- Another program's window: XScreenSaver's, one named by --window-id, or the root ---------

// The window keeps its own visual, so the context is made with a config of that visual.
// Whether the window is still there, asked inside the trap.
bool windowExists(Window window) {
    XWindowAttributes attributes{};
    beginXErrorTrap(gPlatform.display);
    const bool answered = XGetWindowAttributes(gPlatform.display, window, &attributes) != 0;
    return !endXErrorTrap(gPlatform.display) && answered;
}

// The window went away while the program was starting in it: its host is done with it, so the
// run ends as it ends when the window goes a frame later, with 0 and without a word.
[[noreturn]] void endForLostHost() {
    X11Platform& p = gPlatform;
    beginXErrorTrap(p.display);
    XCloseDisplay(p.display);  // the trap's handler stays set: nothing is left to report to
    p.display = nullptr;
    std::exit(0);
}

// Every X request of the adoption, its clean-up after a failure included, is made inside the
// error trap: the window may go at any moment, and its host's going is no error of ours.
// On the root (--root) the program also hears of every change among its children, which is
// how it learns that they cover it.
bool adoptWindow(Window window, bool root, const GLContextRequest& request, GLContextMade& made) {
    X11Platform& p = gPlatform;
    // Its size changes and its destruction are what this program needs to hear of; selecting
    // them first means a window destroyed from here on is seen.
    XWindowAttributes attributes{};
    beginXErrorTrap(p.display);
    XSelectInput(p.display, window,
                 StructureNotifyMask | VisibilityChangeMask | (root ? SubstructureNotifyMask : NoEventMask));
    p.watchingRootCover = root;
    const bool answered = XGetWindowAttributes(p.display, window, &attributes) != 0;
    if (endXErrorTrap(p.display) || !answered) {
        std::fprintf(stderr, "tessaloon: there is no window 0x%lx on X display %s\n", window, displayName());
        return false;
    }
    // An InputOnly window has no pixels to draw in, and GL would only fail on it.
    if (attributes.c_class == InputOnly) {
        std::fprintf(stderr, "tessaloon: window 0x%lx on X display %s is an InputOnly window, which cannot be drawn in\n",
                     window, displayName());
        return false;
    }
    beginXErrorTrap(p.display);
    const GLXFBConfig config = glxConfigForVisual(p.display, XScreenNumberOfScreen(attributes.screen),
                                                  XVisualIDFromVisual(attributes.visual));
    endXErrorTrap(p.display);
    if (config == nullptr) {
        std::fprintf(stderr,
                     "tessaloon: window 0x%lx on X display %s has a visual without a double-buffered RGBA OpenGL "
                     "config with a 16-bit depth buffer\n",
                     window, displayName());
        return false;
    }

    p.context = glxCreateContext(p.display, config, window, request, made);
    if (p.context == nullptr) {
        if (!windowExists(window)) endForLostHost();
        std::fprintf(stderr, "tessaloon: cannot draw with OpenGL into window 0x%lx on X display %s\n", window,
                     displayName());
        return false;
    }
    p.window = window;
    p.adopted = true;
    watchForLostWindow();

    p.width = attributes.width;
    p.height = attributes.height;
    p.view->resize(p.width, p.height);
    return true;
}

// Whether the mapped windows above the root cover every pixel of it. A window may go between
// the list and the look at it, so the looks are trapped; one gone is no cover. Shaped and
// translucent windows are taken as their rectangles, which no server without a compositor
// draws the root through.
bool rootIsCovered() {
    X11Platform& p = gPlatform;
    Window rootOfTree = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    XWindowAttributes rootAttributes{};
    p.rootChildren.clear();
    beginXErrorTrap(p.display);
    const bool listed = XGetWindowAttributes(p.display, p.window, &rootAttributes) != 0 &&
                        XQueryTree(p.display, p.window, &rootOfTree, &parent, &children, &count) != 0;
    for (unsigned int i = 0; listed && i < count; ++i) {
        XWindowAttributes child{};
        if (XGetWindowAttributes(p.display, children[i], &child) == 0 || child.map_state != IsViewable ||
            child.c_class != InputOutput) {
            continue;
        }
        p.rootChildren.push_back({child.x, child.y, child.width + 2 * child.border_width,
                                  child.height + 2 * child.border_width});
    }
    endXErrorTrap(p.display);  // a child that went in between is simply no part of the cover
    if (children != nullptr) XFree(children);
    return listed && p.rootCover.covers(rootAttributes.width, rootAttributes.height, p.rootChildren);
}

// An event on the root that may change what covers it: a child made, gone, mapped, unmapped,
// moved, resized, restacked, or the root's own size.
bool changesRootCover(const XEvent& event) {
    const X11Platform& p = gPlatform;
    if (!p.watchingRootCover || event.xany.window != p.window) return false;
    switch (event.type) {
    case CreateNotify:
    case DestroyNotify:
    case MapNotify:
    case UnmapNotify:
    case ReparentNotify:
    case ConfigureNotify:
    case GravityNotify:
    case CirculateNotify:
        return true;
    default:
        return false;
    }
}

// --- The viewer's input in the demo's own window ------------------------------------------

constexpr unsigned int kWheelAwayButton = Button4;  // the wheel turned away from the viewer
constexpr unsigned int kWheelTowardsButton = Button5;

bool keyHeld(unsigned int keycode) { return (gPlatform.keysDown[keycode / 8 % 32] >> (keycode % 8)) & 1u; }
void holdKey(unsigned int keycode, bool down) {
    unsigned char& byte = gPlatform.keysDown[keycode / 8 % 32];
    const unsigned char bit = static_cast<unsigned char>(1u << (keycode % 8));
    byte = static_cast<unsigned char>(down ? byte | bit : byte & ~bit);
}

// Whether an event on the demo's own window is input the viewer's controls take.
bool isViewerInput(const XEvent& event) {
    const X11Platform& p = gPlatform;
    if (p.input == nullptr) return false;
    switch (event.type) {
    case KeyPress:
        return event.xkey.window == p.window;
    case ButtonPress:
        return event.xbutton.window == p.window &&
               (event.xbutton.button == Button1 || event.xbutton.button == kWheelAwayButton ||
                event.xbutton.button == kWheelTowardsButton);
    case ButtonRelease:
        return event.xbutton.window == p.window && event.xbutton.button == Button1 && p.dragging;
    case MotionNotify:
        return event.xmotion.window == p.window && p.dragging;
    case FocusOut:
        return event.xfocus.window == p.window && p.dragging;
    default:
        return false;
    }
}

void handOn(const ViewerInput& input) { gPlatform.input->viewerInput(input); }

// A run of moves queued right behind this one counts as its newest: X sends every step of a
// drag, Windows merges them. Only moves next in the queue are taken, so a release is never
// overtaken.
XMotionEvent newestMotion(XMotionEvent motion) {
    Display* display = gPlatform.display;
    XEvent next;
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XPeekEvent(display, &next);
        if (next.type != MotionNotify || next.xmotion.window != motion.window) break;
        XNextEvent(display, &next);
        motion = next.xmotion;
    }
    return motion;
}

// A press handed on as the character it types, marked as a repeat while the key is held.
void handOnKey(XKeyEvent key) {  // XLookupString takes it as mutable
    const bool repeat = keyHeld(key.keycode);
    holdKey(key.keycode, true);
    char text[8] = {};
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&key, text, sizeof text, &keysym, nullptr);
    if (length == 1 && isTypedCharacter(static_cast<unsigned char>(text[0]))) handOn(typedKey(text[0], repeat));
}

Bool isViewerKeyEvent(Display*, XEvent* event, XPointer) {
    return (event->type == KeyPress || event->type == KeyRelease) && event->xkey.window == gPlatform.window &&
           !isF11OnOwnWindow(event->xkey);
}

void dispatchViewerInput(const XEvent& event) {
    X11Platform& p = gPlatform;
    switch (event.type) {
    case KeyPress: {
        // Every key press and release queued behind it, wherever they wait, is taken now, in
        // order, as they would be taken a frame apart: a burst of keys costs one frame.
        handOnKey(event.xkey);
        XEvent later;
        while (XCheckIfEvent(p.display, &later, isViewerKeyEvent, nullptr)) {
            if (later.type == KeyPress) handOnKey(later.xkey);
            else holdKey(later.xkey.keycode, false);
        }
        break;
    }
    case ButtonPress:
        if (event.xbutton.button == Button1) {
            p.dragging = true;
            handOn(pointerAt(ViewerInputKind::kPointerDown, event.xbutton.x, event.xbutton.y));
        } else {
            handOn(wheelTurned(event.xbutton.button == kWheelAwayButton ? kWheelNotch : -kWheelNotch));
        }
        break;
    case ButtonRelease:
        p.dragging = false;
        handOn(pointerAt(ViewerInputKind::kPointerUp, event.xbutton.x, event.xbutton.y));
        break;
    case MotionNotify: {
        const XMotionEvent newest = newestMotion(event.xmotion);
        handOn(pointerAt(ViewerInputKind::kPointerMove, newest.x, newest.y));
        break;
    }
    case FocusOut:
        // Another client took the pointer or the keyboard: the drag ends where it was.
        p.dragging = false;
        handOn(pointerAt(ViewerInputKind::kPointerUp, 0, 0));
        break;
    default:
        break;
    }
}

// --- Events -----------------------------------------------------------------------------------
// X queues what Windows sends straight to the window procedure (WM_SIZE) or merges (mouse
// moves), so a poll drops the events dispatching would do nothing with, and a resize taken from
// the queue takes every later one of the window with it.

// What dispatching an event does; the poll drops those that do nothing.
enum class EventAction { kNothing, kResize, kClose, kF11, kWindowGone, kViewerInput };

EventAction actionFor(const XEvent& event) {
    const X11Platform& p = gPlatform;
    // Nothing for events still queued for a window already closed.
    if (p.window == None) {
        return EventAction::kNothing;
    }
    switch (event.type) {
    case ConfigureNotify:
        return event.xconfigure.window == p.window ? EventAction::kResize : EventAction::kNothing;
    case ClientMessage:
        return event.xclient.window == p.window && event.xclient.message_type == p.wmProtocols &&
                       event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == p.wmDeleteWindow
                   ? EventAction::kClose
                   : EventAction::kNothing;
    case KeyPress:
    case KeyRelease:
        if (isF11OnOwnWindow(event.xkey)) return EventAction::kF11;
        return isViewerInput(event) ? EventAction::kViewerInput : EventAction::kNothing;
    case DestroyNotify:
        // Our own destroy of our window comes after the window is forgotten, so this is
        // another client's doing.
        return event.xdestroywindow.window == p.window ? EventAction::kWindowGone : EventAction::kNothing;
    default:
        return isViewerInput(event) ? EventAction::kViewerInput : EventAction::kNothing;
    }
}

Bool isConfigureOf(Display*, XEvent* event, XPointer window) {
    return event->type == ConfigureNotify && event->xconfigure.window == *reinterpret_cast<Window*>(window);
}

// Windows hands WM_SIZE straight to the window procedure, so it never queues behind itself;
// X queues every step of a drag. A configure taken from the queue takes every later one of
// the same window with it, wherever they wait in the queue, and the newest is the one that
// counts.
XConfigureEvent newestConfigure(XConfigureEvent configure) {
    Window window = configure.window;
    XEvent later;
    while (XCheckIfEvent(gPlatform.display, &later, isConfigureOf, reinterpret_cast<XPointer>(&window))) {
        configure = later.xconfigure;
    }
    return configure;
}

// --- The seam ---------------------------------------------------------------------------------

bool openWindowSystem(bool /*quiet*/) {
    X11Platform& p = gPlatform;
    p.display = XOpenDisplay(nullptr);
    if (p.display == nullptr) {
        std::fprintf(stderr, "tessaloon: cannot open the X display %s\n", displayName());
        return false;
    }
    p.wmProtocols = XInternAtom(p.display, "WM_PROTOCOLS", False);
    p.wmDeleteWindow = XInternAtom(p.display, "WM_DELETE_WINDOW", False);
    p.escapeKeycode = XKeysymToKeycode(p.display, XK_Escape);
    XkbSetDetectableAutoRepeat(p.display, True, nullptr);
    XSetIOErrorHandler(reportLostConnection);
    return true;
}

bool createMainWindow(WindowTarget target, std::uint64_t windowId, const GLContextRequest& request,
                              GLContextMade& made, SceneView& view) {
    X11Platform& p = gPlatform;
    p.view = &view;
    const int screen = DefaultScreen(p.display);
    const Window root = RootWindow(p.display, screen);
    if (target == WindowTarget::kExistingWindow) {
        return adoptWindow(static_cast<Window>(windowId), false, request, made);
    }
    if (target == WindowTarget::kRootWindow) {
        return adoptWindow(root, true, request, made);
    }
    if (target == WindowTarget::kScreensaver || target == WindowTarget::kScreensaverSettings) {
        std::fputs("tessaloon: the Windows screensaver modes are not part of the X11 build\n", stderr);
        return false;
    }
    // Without a window manager to do it, the window starts at the screen's size itself.
    const bool fullscreen = target == WindowTarget::kFullscreen;
    const bool askWindowManager = fullscreen && windowManagerDoesFullscreen();
    p.sizedToScreen = fullscreen && !askWindowManager;
    const int x = p.sizedToScreen ? 0 : kDemoWindowX;
    const int y = p.sizedToScreen ? 0 : kDemoWindowY;
    const int width = p.sizedToScreen ? DisplayWidth(p.display, screen) : kDemoWindowWidth;
    const int height = p.sizedToScreen ? DisplayHeight(p.display, screen) : kDemoWindowHeight;

    const bool hasGlx = glxQuery(p.display, &p.glxErrorBase);
    const GlxVisual chosen = hasGlx ? glxChooseVisual(p.display, screen) : GlxVisual{};
    if (chosen.visual == nullptr) {
        std::fprintf(stderr,
                     "tessaloon: X display %s offers no double-buffered RGBA OpenGL visual with a "
                     "16-bit depth buffer\n",
                     displayName());
        return false;
    }

    p.colormap = XCreateColormap(p.display, root, chosen.visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = p.colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;  // every frame clears the whole client area itself
    attributes.event_mask = kOwnWindowEvents;
    p.window = XCreateWindow(p.display, root, x, y, static_cast<unsigned int>(width),
                             static_cast<unsigned int>(height), 0, chosen.visual->depth, InputOutput,
                             chosen.visual->visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask,
                             &attributes);
    XFree(chosen.visual);
    setWindowProperties(p.display, p.window);
    if (askWindowManager) {
        askFullscreenBeforeMapping();
    }

    // As WM_CREATE does inside CreateWindow: the context is made current before the first
    // resize, so that resize can set the viewport and projection.
    p.context = glxCreateContext(p.display, chosen.config, p.window, request, made);
    if (p.context == nullptr) {
        std::fprintf(stderr, "tessaloon: cannot create an OpenGL context on X display %s\n",
                     displayName());
        destroyMainWindow();
        return false;
    }

    p.width = width;
    p.height = height;
    p.view->resize(width, height);

    watchForLostWindow();
    // The window is created visible, as WS_VISIBLE makes it.
    XMapWindow(p.display, p.window);
    return true;
}

void showMainWindow() {
    X11Platform& p = gPlatform;
    if (p.adopted) {
        return;  // shown, or not, by the program that owns it
    }
    XMapRaised(p.display, p.window);
    XFlush(p.display);
}

PolledEvent pollEvent() {
    X11Platform& p = gPlatform;
    PolledEvent polled;
    // XPending never waits; XNextEvent is called only when it has an event to hand over.
    int pending = XPending(p.display);
    // XPending also ran the error handler on any error that had arrived.
    if (p.windowLost && p.window != None) {
        loseWindow();
    }
    // An event dispatching would do nothing with (a key other than F11 and a button where the
    // viewer's input goes nowhere, a release, the map and reparent notices of the window
    // manager) is dropped here, so that it costs no frame: a flood of them is gone in one poll.
    for (; pending > 0; pending = XPending(p.display)) {
        XEvent event;
        XNextEvent(p.display, &event);
        if (event.type == VisibilityNotify && event.xvisibility.window == p.window) {
            p.fullyObscured = event.xvisibility.state == VisibilityFullyObscured;
        }
        if (changesRootCover(event)) {
            p.rootCoverStale = true;
        }
        // A release ends a key's auto-repeat; the next press is a new one.
        if (event.type == KeyRelease) holdKey(event.xkey.keycode, false);
        if (actionFor(event) == EventAction::kNothing) {
            continue;
        }
        std::memcpy(polled.native.bytes, &event, sizeof event);
        polled.retrieved = true;
        return polled;
    }
    // A posted quit comes out only when the queue is empty, as WM_QUIT does.
    return p.quit.take();
}

void dispatchEvent(const PolledEvent& polled) {
    X11Platform& p = gPlatform;
    // Nothing to do for the quit, nor for events still queued for a window already closed.
    if (!polled.retrieved || polled.isQuit || p.window == None) {
        return;
    }
    XEvent event;
    std::memcpy(&event, polled.native.bytes, sizeof event);
    switch (actionFor(event)) {
    case EventAction::kResize: {
        // Moves and restacking arrive the same way; only a new client size matters.
        const XConfigureEvent newest = newestConfigure(event.xconfigure);
        if (newest.width != p.width || newest.height != p.height) {
            p.width = newest.width;
            p.height = newest.height;
            p.view->resize(p.width, p.height);
        }
        break;
    }
    case EventAction::kClose:
        closeMainWindow();
        break;
    case EventAction::kF11:
        handleF11(event.xkey);
        break;
    case EventAction::kWindowGone:
        loseWindow();
        break;
    case EventAction::kViewerInput:
        dispatchViewerInput(event);
        break;
    case EventAction::kNothing:
        break;
    }
}

bool escapeDown() {
    X11Platform& p = gPlatform;
    if (p.escapeKeycode == 0) {
        return false;
    }
    // The server's key state, focus or not, as GetAsyncKeyState reads it.
    char keys[32];
    XQueryKeymap(p.display, keys);
    const unsigned int byte = static_cast<unsigned char>(keys[p.escapeKeycode / 8]);
    return ((byte >> (p.escapeKeycode % 8)) & 1u) != 0;
}

void postQuit(int code) {
    gPlatform.quit.post(code);
}

void present() {
    X11Platform& p = gPlatform;
    // After a close the last iteration still draws; a swap on the destroyed window would be
    // an X error, which Xlib's default handler turns into an exit.
    if (p.window != None) {
        glxSwapBuffers(p.display, p.window);
    }
}

void syncSwapToDisplay() {
    X11Platform& p = gPlatform;
    if (p.window != None) {
        glxSetSwapInterval(p.display, p.window, 1);
    }
}

void waitForEvents(double seconds) {
    X11Platform& p = gPlatform;
    // XPending also sends what is buffered, so the server has every request before the sleep.
    if (p.quit.pending() || XPending(p.display) > 0 || !(seconds > 0.0)) {
        return;
    }
    pollfd connection{ConnectionNumber(p.display), POLLIN, 0};
    const double whole = std::floor(seconds);
    const timespec timeout{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
    ppoll(&connection, 1, &timeout, nullptr);
}

bool windowVisible() {
    X11Platform& p = gPlatform;
    if (p.window == None || p.fullyObscured) {
        return false;
    }
    if (p.watchingRootCover) {
        if (p.rootCoverStale) {
            p.rootCovered = rootIsCovered();
            p.rootCoverStale = false;
        }
        return !p.rootCovered;
    }
    // Viewable: mapped, and so is every window above it (an iconified window is unmapped).
    XWindowAttributes attributes{};
    beginXErrorTrap(p.display);
    const bool answered = XGetWindowAttributes(p.display, p.window, &attributes) != 0;
    const bool xError = endXErrorTrap(p.display);
    return answered && !xError && attributes.map_state == IsViewable;
}

void takeViewerInput(ViewerInputSink* sink) {
    X11Platform& p = gPlatform;
    if (p.adopted || p.window == None) return;
    p.input = sink;
    p.dragging = false;
    XSelectInput(p.display, p.window, sink != nullptr ? kOwnWindowEvents | kViewerEvents : kOwnWindowEvents);
}

void setWindowTitle(const char* title) {
    X11Platform& p = gPlatform;
    if (p.adopted || p.window == None) return;
    setTitle(p.display, p.window, title);
    XFlush(p.display);
}

void closeWindowSystem() {
    X11Platform& p = gPlatform;
    // As UnregisterClass fails while a window of the class exists: after Escape the window
    // and its context are left to the end of the process, which reclaims them.
    if (p.display != nullptr && p.window == None) {
        XCloseDisplay(p.display);
        p.display = nullptr;
    }
}

}  // namespace

// X11 is the last system the choice tries, so a failure to open it is always said.
extern const PlatformTable kX11Platform = {
    openWindowSystem, createMainWindow,  showMainWindow, pollEvent,     dispatchEvent,   escapeDown,     postQuit,
    present,          syncSwapToDisplay, waitForEvents,  windowVisible, takeViewerInput, setWindowTitle, closeWindowSystem,
};
