// The platform seam on Linux, over Xlib with a GLX context. It implements:
// - the window system: the X display connection, opened first and closed last;
// - the main window: a GLX visual chosen as ChoosePixelFormat would, the window with its
//   title, WM_CLASS and position hints, and its context made current during creation;
// - events: XPending/XNextEvent, a quit queued behind them, resizes and the window manager's
//   delete request;
// - Escape from the server's key map, the buffer swap, and main.
// Where it differs from platform_win32.cpp: the quit is a flag of this file's, not the
// thread's queue; the size asked for is the client area's (the window manager adds its
// frame); the pixel format and context are checked, and their failure stops the program
// with the reason, where Windows runs on without them; X errors while the context is made
// are trapped instead of ending the process in Xlib's handler.
#include "app/platform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/demo_identity.h"
#include "app/frame.h"
#include "app/shell.h"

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
    int width = 0;  // the client size last handed to handleResize
    int height = 0;
    bool quitPosted = false;   // one pending quit, as a thread has one quit flag
    int quitCode = 0;
};

X11Platform gPlatform;

const char* displayName() {
    const char* name = std::getenv("DISPLAY");
    return (name != nullptr && name[0] != '\0') ? name : "(unset)";
}

// X errors raised between the two calls are recorded instead of going to Xlib's default
// handler, which prints a page and ends the process on its own terms; the caller answers them
// with a message and a failure of its own. Traps do not nest.
struct XErrorTrap {
    int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
    bool errorSeen = false;
};
XErrorTrap gXErrorTrap;

int recordXError(Display*, XErrorEvent*) {
    gXErrorTrap.errorSeen = true;
    return 0;
}

void beginXErrorTrap(Display* display) {
    XSync(display, False);  // errors of earlier requests are not this trap's
    gXErrorTrap.errorSeen = false;
    gXErrorTrap.previousHandler = XSetErrorHandler(recordXError);
}

// True when a request made since beginXErrorTrap raised an error.
bool endXErrorTrap(Display* display) {
    XSync(display, False);  // every error of the trapped requests has arrived
    XSetErrorHandler(gXErrorTrap.previousHandler);
    gXErrorTrap.previousHandler = nullptr;
    return gXErrorTrap.errorSeen;
}

struct ChosenVisual {
    GLXFBConfig config = nullptr;
    XVisualInfo* visual = nullptr;  // owned: XFree
};

// Double-buffered RGBA with a depth buffer of at least 16 bits: 8 bits of each colour and
// alpha (32-bit colour) where the server offers it, else without alpha, else the best
// colour it has, as ChoosePixelFormat takes the closest format. Among equal candidates the
// screen's own depth wins, so a compositor never reads our cleared alpha of 0 as "see-through".
ChosenVisual chooseVisual(Display* display, int screen) {
    struct ColourRequest {
        int colourBits;
        int alphaBits;
    };
    constexpr ColourRequest kRequests[] = {{8, 8}, {8, 0}, {1, 0}};

    ChosenVisual chosen;
    for (const ColourRequest& request : kRequests) {
        const int attributes[] = {
            GLX_X_RENDERABLE, True,
            GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
            GLX_RENDER_TYPE, GLX_RGBA_BIT,
            GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
            GLX_DOUBLEBUFFER, True,
            GLX_RED_SIZE, request.colourBits,
            GLX_GREEN_SIZE, request.colourBits,
            GLX_BLUE_SIZE, request.colourBits,
            GLX_ALPHA_SIZE, request.alphaBits,
            GLX_DEPTH_SIZE, 16,
            None,
        };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
        for (int i = 0; i < count; ++i) {
            XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
            if (visual == nullptr) {
                continue;
            }
            if (chosen.visual == nullptr || (chosen.visual->depth != DefaultDepth(display, screen) &&
                                             visual->depth == DefaultDepth(display, screen))) {
                if (chosen.visual != nullptr) {
                    XFree(chosen.visual);
                }
                chosen.config = configs[i];
                chosen.visual = visual;
            } else {
                XFree(visual);
            }
        }
        if (configs != nullptr) {
            XFree(configs);
        }
        if (chosen.visual != nullptr) {
            break;
        }
    }
    return chosen;
}

void setWindowProperties(Display* display, Window window) {
    XStoreName(display, window, kDemoTitle);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kDemoTitle),
                    static_cast<int>(sizeof kDemoTitle - 1));

    // Xlib takes the strings as mutable, though it only reads them.
    char resourceName[sizeof kDemoResourceName];
    char className[sizeof kDemoWindowClass];
    std::memcpy(resourceName, kDemoResourceName, sizeof kDemoResourceName);
    std::memcpy(className, kDemoWindowClass, sizeof kDemoWindowClass);
    XClassHint classHint;
    classHint.res_name = resourceName;
    classHint.res_class = className;
    XSetClassHint(display, window, &classHint);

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
}

// No context current, the context deleted, the window and its colormap given back.
void destroyMainWindow() {
    X11Platform& p = gPlatform;
    glXMakeCurrent(p.display, None, nullptr);
    if (p.context != nullptr) {
        glXDestroyContext(p.display, p.context);
        p.context = nullptr;
    }
    XDestroyWindow(p.display, p.window);
    p.window = None;
    XFreeColormap(p.display, p.colormap);
    p.colormap = None;
}

// The close row of the window procedure: the window torn down, then the quit posted.
void closeMainWindow() {
    destroyMainWindow();
    platformPostQuit(0);
}

}  // namespace

bool platformOpenWindowSystem() {
    X11Platform& p = gPlatform;
    p.display = XOpenDisplay(nullptr);
    if (p.display == nullptr) {
        std::fprintf(stderr, "tessaloon: cannot open the X display %s\n", displayName());
        return false;
    }
    p.wmProtocols = XInternAtom(p.display, "WM_PROTOCOLS", False);
    p.wmDeleteWindow = XInternAtom(p.display, "WM_DELETE_WINDOW", False);
    p.escapeKeycode = XKeysymToKeycode(p.display, XK_Escape);
    return true;
}

bool platformCreateMainWindow() {
    X11Platform& p = gPlatform;
    const int screen = DefaultScreen(p.display);
    const Window root = RootWindow(p.display, screen);

    // Asked first, since libGL would otherwise print its own complaint about a missing GLX.
    int glxErrorBase = 0;
    int glxEventBase = 0;
    const bool hasGlx = glXQueryExtension(p.display, &glxErrorBase, &glxEventBase);
    const ChosenVisual chosen = hasGlx ? chooseVisual(p.display, screen) : ChosenVisual{};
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
    attributes.event_mask = StructureNotifyMask;  // resizes (and the destroy after a close)
    p.window = XCreateWindow(p.display, root, kDemoWindowX, kDemoWindowY, kDemoWindowWidth, kDemoWindowHeight, 0,
                             chosen.visual->depth, InputOutput, chosen.visual->visual,
                             CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XFree(chosen.visual);
    setWindowProperties(p.display, p.window);

    // As WM_CREATE does inside CreateWindow: the context is made current before the first
    // resize, so that resize can set the viewport and projection.
    beginXErrorTrap(p.display);
    p.context = glXCreateNewContext(p.display, chosen.config, GLX_RGBA_TYPE, nullptr, True);
    const bool current = p.context != nullptr && glXMakeCurrent(p.display, p.window, p.context);
    const bool xError = endXErrorTrap(p.display);
    if (!current || xError) {
        std::fprintf(stderr, "tessaloon: cannot create an OpenGL context on X display %s\n",
                     displayName());
        destroyMainWindow();
        return false;
    }

    p.width = kDemoWindowWidth;
    p.height = kDemoWindowHeight;
    handleResize(kDemoWindowWidth, kDemoWindowHeight);

    // The window is created visible, as WS_VISIBLE makes it.
    XMapWindow(p.display, p.window);
    return true;
}

void platformShowMainWindow() {
    X11Platform& p = gPlatform;
    XMapRaised(p.display, p.window);
    XFlush(p.display);
}

PolledEvent platformPollEvent() {
    X11Platform& p = gPlatform;
    PolledEvent polled;
    // XPending never waits; XNextEvent is called only when it has an event to hand over.
    if (XPending(p.display) > 0) {
        XEvent event;
        XNextEvent(p.display, &event);
        std::memcpy(polled.native.bytes, &event, sizeof event);
        polled.retrieved = true;
        return polled;
    }
    // A posted quit comes out only when the queue is empty, as WM_QUIT does.
    if (p.quitPosted) {
        p.quitPosted = false;
        polled.retrieved = true;
        polled.isQuit = true;
        polled.quitCode = p.quitCode;
    }
    return polled;
}

void platformDispatchEvent(const PolledEvent& polled) {
    X11Platform& p = gPlatform;
    // Nothing to do for the quit, nor for events still queued for a window already closed.
    if (!polled.retrieved || polled.isQuit || p.window == None) {
        return;
    }
    XEvent event;
    std::memcpy(&event, polled.native.bytes, sizeof event);
    switch (event.type) {
    case ConfigureNotify:
        // Moves and restacking arrive the same way; only a new client size matters.
        if (event.xconfigure.window == p.window &&
            (event.xconfigure.width != p.width || event.xconfigure.height != p.height)) {
            p.width = event.xconfigure.width;
            p.height = event.xconfigure.height;
            handleResize(p.width, p.height);
        }
        break;
    case ClientMessage:
        if (event.xclient.window == p.window && event.xclient.message_type == p.wmProtocols &&
            event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == p.wmDeleteWindow) {
            closeMainWindow();
        }
        break;
    default:
        break;
    }
}

bool platformEscapeDown() {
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

void platformPostQuit(int code) {
    gPlatform.quitPosted = true;
    gPlatform.quitCode = code;
}

void platformPresent() {
    X11Platform& p = gPlatform;
    // After a close the last iteration still draws; a swap on the destroyed window would be
    // an X error, which Xlib's default handler turns into an exit.
    if (p.window != None) {
        glXSwapBuffers(p.display, p.window);
    }
}

void platformCloseWindowSystem() {
    X11Platform& p = gPlatform;
    // As UnregisterClass fails while a window of the class exists: after Escape the window
    // and its context are left to the end of the process, which reclaims them.
    if (p.display != nullptr && p.window == None) {
        XCloseDisplay(p.display);
        p.display = nullptr;
    }
}

int main() {
    return runShell();
}
