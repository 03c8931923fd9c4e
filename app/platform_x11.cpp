// The Linux platform layer: the demo's one window over Xlib with a GLX context, its events,
// the Escape key and the entry point. The window behaves as the Win32 one does: created
// visible with its context current and its first resize handled, closed by the window
// manager's delete request, and the quit returned by a poll only once no event is pending.
#include "app/platform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame.h"
#include "app/shell.h"

namespace {

constexpr char kWindowTitle[] = "Tessaloon, Birthday 3 Jan 2004, by Marrowick";
constexpr int kWindowX = 100;
constexpr int kWindowY = 100;
constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 300;
constexpr char kResourceName[] = "tessaloon";  // WM_CLASS instance name
constexpr char kClassName[] = "QuillmoorClass";  // WM_CLASS class, the one the Windows build registers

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
    XEvent polled{};           // the event the last poll took off the queue
    bool polledIsX = false;    // false when the last poll returned the quit or nothing
    bool quitPosted = false;   // one pending quit, as a thread has one quit flag
    int quitCode = 0;
    bool xErrorSeen = false;   // while the context is being made
};

X11Platform gPlatform;

const char* displayName() {
    const char* name = std::getenv("DISPLAY");
    return (name != nullptr && name[0] != '\0') ? name : "(unset)";
}

// Errors raised while the context is made are answered by a message and a non-zero exit of
// our own, not by Xlib's default handler, which prints a page and exits on its own terms.
int recordXError(Display*, XErrorEvent*) {
    gPlatform.xErrorSeen = true;
    return 0;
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
    XStoreName(display, window, kWindowTitle);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kWindowTitle),
                    static_cast<int>(sizeof kWindowTitle - 1));

    // Xlib takes the strings as mutable, though it only reads them.
    char resourceName[sizeof kResourceName];
    char className[sizeof kClassName];
    std::memcpy(resourceName, kResourceName, sizeof kResourceName);
    std::memcpy(className, kClassName, sizeof kClassName);
    XClassHint classHint;
    classHint.res_name = resourceName;
    classHint.res_class = className;
    XSetClassHint(display, window, &classHint);

    // Position and size marked as the user's own choice, so that a window manager places the
    // window where the Windows build puts it instead of where it likes.
    XSizeHints sizeHints{};
    sizeHints.flags = USPosition | USSize | PPosition | PSize;
    sizeHints.x = kWindowX;
    sizeHints.y = kWindowY;
    sizeHints.width = kWindowWidth;
    sizeHints.height = kWindowHeight;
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

bool platformRegisterWindowClass() {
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
    p.window = XCreateWindow(p.display, root, kWindowX, kWindowY, kWindowWidth, kWindowHeight, 0,
                             chosen.visual->depth, InputOutput, chosen.visual->visual,
                             CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XFree(chosen.visual);
    setWindowProperties(p.display, p.window);

    // As WM_CREATE does inside CreateWindow: the context is made current before the first
    // resize, so that resize can set the viewport and projection.
    p.xErrorSeen = false;
    XSync(p.display, False);
    int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(recordXError);
    p.context = glXCreateNewContext(p.display, chosen.config, GLX_RGBA_TYPE, nullptr, True);
    const bool current = p.context != nullptr && glXMakeCurrent(p.display, p.window, p.context);
    XSync(p.display, False);
    XSetErrorHandler(previousHandler);
    if (!current || p.xErrorSeen) {
        std::fprintf(stderr, "tessaloon: cannot create an OpenGL context on X display %s\n",
                     displayName());
        destroyMainWindow();
        return false;
    }

    p.width = kWindowWidth;
    p.height = kWindowHeight;
    handleResize(kWindowWidth, kWindowHeight);

    // The window is created visible, as WS_VISIBLE makes it.
    XMapWindow(p.display, p.window);
    return true;
}

void platformShowWindow() {
    X11Platform& p = gPlatform;
    XMapRaised(p.display, p.window);
    XFlush(p.display);
}

PolledEvent platformPollEvent() {
    X11Platform& p = gPlatform;
    p.polledIsX = false;
    // XPending never waits; XNextEvent is called only when it has an event to hand over.
    if (XPending(p.display) > 0) {
        XNextEvent(p.display, &p.polled);
        p.polledIsX = true;
        return PolledEvent{true, false, 0};
    }
    // A posted quit comes out only when the queue is empty, as WM_QUIT does.
    if (p.quitPosted) {
        p.quitPosted = false;
        return PolledEvent{true, true, p.quitCode};
    }
    return PolledEvent{};
}

void platformDispatchEvent() {
    X11Platform& p = gPlatform;
    // Nothing to do for the quit, nor for events still queued for a window already closed.
    if (!p.polledIsX || p.window == None) {
        return;
    }
    const XEvent& event = p.polled;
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

void platformUnregisterWindowClass() {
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
