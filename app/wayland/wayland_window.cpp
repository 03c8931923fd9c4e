// The platform seam on a Wayland compositor, one of the two a Linux build chooses between
// (linux_main.cpp); the GL context is wayland_egl_context.cpp's. It implements:
// - the window system: the loaded libraries (wayland_library.cpp), the display, its globals and
//   outputs, EGL on it; the main window: an xdg toplevel with the demo's title and app id,
//   through libdecor where installed, else plain, asking xdg-decoration where offered;
// - full screen (--fullscreen, F11), the outputs' buffer scale, the compositor's events as this
//   file's own queue (a configure is a resize, the close, F11), Escape, the viewer's input
//   (typed keys with the repeat a Wayland client makes itself, the drag, the wheel), the title.
// Where it differs from x11_window.cpp: nothing says what is visible, so a frame callback not
// answered for kUnseenAfterSeconds is the window unseen, and a swap in step with the display
// waits for the last one itself; Escape counts held, or pressed since the last look; no window
// of another program's; the size is the content's, without libdecor's frame.
#include "app/wayland/wayland_library.h"  // first: it names the proxy calls the protocol headers make

#include "app/wayland/wayland_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/common/program_io.h"
#include "app/demo_identity.h"
#include "app/key_toggle.h"
#include "app/scene.h"
#include "app/viewer_input.h"
#include "app/wayland/wayland_egl_context.h"

namespace {

// How long a frame callback may take before the window counts as unseen: a compositor answers
// one within a refresh or two of showing the frame, and not at all while nothing of the window
// is shown (minimised, on another workspace, the outputs asleep).
constexpr double kUnseenAfterSeconds = 0.25;
// How long a present in step with the display waits for the last frame's callback at most.
constexpr double kFrameWaitSeconds = 0.1;
// The evdev codes of the two keys, for a keyboard without a keymap.
constexpr std::uint32_t kEvdevEscape = 1;
constexpr std::uint32_t kEvdevF11 = 87;
// xkbcommon's keycodes are evdev's plus 8, as X's are.
constexpr std::uint32_t kXkbKeycodeOffset = 8;
// The evdev code of the primary (left) button.
constexpr std::uint32_t kLeftButton = 0x110;
// A wheel's notch as a continuous axis value, where the compositor sends no discrete steps.
constexpr double kAxisPerNotch = 10.0;
// At most this many of a held key's repeats are made at one look, however late it comes.
constexpr int kMostRepeatsAtOnce = 4;
constexpr int kConnectionLostCode = 1;
// Round trips to the compositor a new window waits at most for its configure: a compositor
// sends it in answer to the first commit.
constexpr int kConfigureRoundtrips = 100;

// The file's own events, made in the compositor's callbacks and handed to the shell one by one.
enum class WaylandEventKind { kResize, kClose, kF11, kViewerInput };

struct WaylandEvent {
    WaylandEventKind kind = WaylandEventKind::kResize;
    bool pressed = false;  // kF11: a press, not a release
    ViewerInput input;     // kViewerInput
};

static_assert(sizeof(WaylandEvent) <= sizeof(NativeEvent::bytes), "a WaylandEvent travels in a NativeEvent");

struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;  // the registry's
    int scale = 1;
};

struct WaylandPlatform {
    const WaylandLibrary* lib = nullptr;
    std::string displayName;  // as the error lines echo it
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zxdg_decoration_manager_v1* decorationManager = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    std::vector<Output> outputs;
    WaylandEgl egl;

    // The window, with either libdecor's frame or the plain toplevel.
    wl_surface* surface = nullptr;  // null once the window has been closed
    libdecor* decor = nullptr;
    libdecor_frame* frame = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wl_egl_window* eglWindow = nullptr;
    std::vector<wl_output*> surfaceOutputs;  // the outputs the surface is on

    SceneView* view = nullptr;
    // The window's size in the compositor's units, as last configured, and the one it goes
    // back to out of full screen; the buffer is scale times that.
    int width = kDemoWindowWidth;
    int height = kDemoWindowHeight;
    int floatingWidth = kDemoWindowWidth;
    int floatingHeight = kDemoWindowHeight;
    int scale = 1;
    bool fullscreen = false;
    bool configured = false;  // the first configure has come
    int viewWidth = 0;        // the buffer size last handed to the view
    int viewHeight = 0;

    std::deque<WaylandEvent> queue;
    PostedQuit quit;

    // The keyboard: its keymap and state, Escape as the compositor last said and whether it
    // was pressed since the shell last looked, and F11's fold.
    xkb_context* xkbContext = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    bool escapeHeld = false;
    bool escapePressed = false;
    KeyToggle f11;

    // The viewer's input, where the shell takes it: the pointer over the window (in buffer
    // pixels) and the drag, the wheel's discrete steps of the pointer frame, and the held key a
    // Wayland client repeats itself at the rate the compositor gives.
    ViewerInputSink* input = nullptr;
    bool pointerOver = false;
    int pointerX = 0;
    int pointerY = 0;
    bool dragging = false;
    int discreteSteps = 0;
    std::uint32_t repeatKey = 0;
    char repeatCharacter = 0;
    bool repeating = false;
    double nextRepeatAt = 0.0;
    double repeatInterval = 0.04;  // 25 a second and 0.6 s before the first, as X servers start
    double repeatDelay = 0.6;

    // The frame callback asked with the last present, while unanswered, and when it was asked.
    wl_callback* frameCallback = nullptr;
    double frameAskedAt = 0.0;
    bool syncToDisplay = false;
};

WaylandPlatform gPlatform;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void postQuit(int code) {
    gPlatform.quit.post(code);
}

// The display's name as the error lines echo it: quoted, as the environment gave it.
std::string displayNameText() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return (name != nullptr && name[0] != '\0') ? quotedValue(name) : "(unset)";
}

// The connection has failed for good: one line, and the end, at once, as on X11 (nothing of
// the compositor's can be released any more, and exit's handlers might try).
[[noreturn]] void reportLostConnection() {
    WaylandPlatform& p = gPlatform;
    std::fflush(stdout);
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const int error = p.lib->displayGetError(p.display);
    if (error == EPROTO) {
        const std::uint32_t code = p.lib->displayGetProtocolError(p.display, &interface, &id);
        std::fprintf(stderr, "tessaloon: the Wayland compositor %s ended the connection: protocol error %u on %s\n",
                     p.displayName.c_str(), code, interface != nullptr ? interface->name : "the display");
    } else {
        std::fprintf(stderr, "tessaloon: lost the connection to the Wayland compositor %s\n", p.displayName.c_str());
    }
    std::fflush(stderr);
    std::_Exit(kConnectionLostCode);
}

// Reads what the compositor has sent and runs its callbacks, waiting up to seconds for it to
// send anything when there is nothing yet (0: never waits).
void pumpEvents(double seconds) {
    WaylandPlatform& p = gPlatform;
    const WaylandLibrary& lib = *p.lib;
    while (lib.displayPrepareRead(p.display) != 0) {
        if (lib.displayDispatchPending(p.display) < 0) reportLostConnection();
    }
    if (lib.displayFlush(p.display) < 0 && errno != EAGAIN) {
        lib.displayCancelRead(p.display);
        reportLostConnection();
    }
    pollfd connection{lib.displayGetFd(p.display), POLLIN, 0};
    const double whole = std::floor(seconds > 0.0 ? seconds : 0.0);
    const timespec timeout{static_cast<time_t>(whole), static_cast<long>(((seconds > 0.0 ? seconds : 0.0) - whole) * 1e9)};
    if (ppoll(&connection, 1, &timeout, nullptr) > 0 && (connection.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        if (lib.displayReadEvents(p.display) < 0) reportLostConnection();
    } else {
        lib.displayCancelRead(p.display);
    }
    if (lib.displayDispatchPending(p.display) < 0) reportLostConnection();
}

// Sends what is buffered and waits until the compositor has answered it all.
bool roundtrip() {
    return gPlatform.lib->displayRoundtrip(gPlatform.display) >= 0;
}

void queueEvent(WaylandEventKind kind, bool pressed = false) {
    WaylandEvent event;
    event.kind = kind;
    event.pressed = pressed;
    gPlatform.queue.push_back(event);
}

// The viewer's input is queued only where the shell takes it; else it costs no frame.
void queueInput(const ViewerInput& input) {
    if (gPlatform.input == nullptr) return;
    WaylandEvent event;
    event.kind = WaylandEventKind::kViewerInput;
    event.input = input;
    gPlatform.queue.push_back(event);
}

ViewerInput pointerInput(ViewerInputKind kind) { return pointerAt(kind, gPlatform.pointerX, gPlatform.pointerY); }

// Every down has its up: where the button's release will not come to this window.
void endDrag() {
    WaylandPlatform& p = gPlatform;
    if (!p.dragging) return;
    p.dragging = false;
    queueInput(pointerInput(ViewerInputKind::kPointerUp));
}

// --- The outputs and the buffer scale ---------------------------------------------------------

// The scale the buffer is drawn at: the largest of the outputs the surface is on, or of all
// outputs before it is on any, so that its first frame is sharp wherever it appears.
int wantedScale() {
    const WaylandPlatform& p = gPlatform;
    int scale = 1;
    for (const Output& output : p.outputs) {
        const bool on = p.surfaceOutputs.empty() ||
                        std::find(p.surfaceOutputs.begin(), p.surfaceOutputs.end(), output.output) != p.surfaceOutputs.end();
        if (on) scale = std::max(scale, output.scale);
    }
    return scale;
}

// The buffer's size follows the window's size and scale: the EGL window is resized at once, so
// the next frame the compositor gets has the size it configured, and the view hears of it when
// the resize is dispatched.
void resizeBuffer() {
    WaylandPlatform& p = gPlatform;
    if (p.eglWindow != nullptr) p.lib->eglWindowResize(p.eglWindow, p.width * p.scale, p.height * p.scale, 0, 0);
}

void updateScale() {
    WaylandPlatform& p = gPlatform;
    const int scale = wantedScale();
    if (p.surface == nullptr || scale == p.scale) return;
    p.scale = scale;
    wl_surface_set_buffer_scale(p.surface, scale);
    resizeBuffer();
    if (p.configured) queueEvent(WaylandEventKind::kResize);
}

wl_output_listener makeOutputListener() {
    wl_output_listener listener{};
    listener.geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                           int32_t) {};
    listener.mode = [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {};
    listener.done = [](void*, wl_output*) { updateScale(); };
    listener.scale = [](void*, wl_output* output, int32_t scale) {
        for (Output& known : gPlatform.outputs) {
            if (known.output == output) known.scale = std::max(1, static_cast<int>(scale));
        }
    };
    return listener;
}
const wl_output_listener kOutputListener = makeOutputListener();

wl_surface_listener makeSurfaceListener() {
    wl_surface_listener listener{};
    // Only the outputs bound here count: the compositor names every binding of an output the
    // surface enters, libdecor's own among them.
    listener.enter = [](void*, wl_surface*, wl_output* output) {
        WaylandPlatform& p = gPlatform;
        const bool ours = std::any_of(p.outputs.begin(), p.outputs.end(),
                                      [&](const Output& known) { return known.output == output; });
        if (!ours) return;
        p.surfaceOutputs.push_back(output);
        updateScale();
    };
    listener.leave = [](void*, wl_surface*, wl_output* output) {
        std::vector<wl_output*>& on = gPlatform.surfaceOutputs;
        on.erase(std::remove(on.begin(), on.end(), output), on.end());
        updateScale();
    };
    return listener;
}
const wl_surface_listener kSurfaceListener = makeSurfaceListener();

// --- The keyboard -----------------------------------------------------------------------------

void releaseKeymap() {
    WaylandPlatform& p = gPlatform;
    if (p.keyState != nullptr) p.lib->xkbStateUnref(p.keyState);
    if (p.keymap != nullptr) p.lib->xkbKeymapUnref(p.keymap);
    p.keyState = nullptr;
    p.keymap = nullptr;
}

// The key's symbol in the keymap the compositor sent, with the modifiers in force; without a
// keymap Escape and F11 by their evdev codes.
xkb_keysym_t keysymOf(std::uint32_t key) {
    const WaylandPlatform& p = gPlatform;
    if (p.keyState != nullptr) return p.lib->xkbStateKeyGetOneSym(p.keyState, key + kXkbKeycodeOffset);
    return key == kEvdevEscape ? XKB_KEY_Escape : key == kEvdevF11 ? XKB_KEY_F11 : XKB_KEY_NoSymbol;
}

// A key typed with the keymap and the modifiers in force, and its repeat while it is held.
void takeTypedKey(std::uint32_t key, bool pressed) {
    WaylandPlatform& p = gPlatform;
    if (!pressed) {
        if (p.repeating && p.repeatKey == key) p.repeating = false;
        return;
    }
    if (p.keyState == nullptr) return;
    const std::uint32_t character = p.lib->xkbStateKeyGetUtf32(p.keyState, key + kXkbKeycodeOffset);
    if (!isTypedCharacter(static_cast<int>(character))) return;
    queueInput(typedKey(static_cast<char>(character)));
    p.repeating = p.repeatInterval > 0.0 && p.lib->xkbKeymapKeyRepeats(p.keymap, key + kXkbKeycodeOffset) != 0;
    p.repeatKey = key;
    p.repeatCharacter = static_cast<char>(character);
    p.nextRepeatAt = secondsNow() + p.repeatDelay;
}

// The held key's repeats that have fallen due.
void takeRepeats() {
    WaylandPlatform& p = gPlatform;
    const double now = secondsNow();
    for (int made = 0; p.repeating && now >= p.nextRepeatAt && made < kMostRepeatsAtOnce; ++made) {
        queueInput(typedKey(p.repeatCharacter, true));
        p.nextRepeatAt += p.repeatInterval;
    }
    if (p.repeating && now >= p.nextRepeatAt) p.nextRepeatAt = now + p.repeatInterval;
}

void takeKey(std::uint32_t key, bool pressed) {
    WaylandPlatform& p = gPlatform;
    const xkb_keysym_t symbol = keysymOf(key);
    if (symbol == XKB_KEY_Escape) {
        p.escapeHeld = pressed;
        p.escapePressed = p.escapePressed || pressed;
    } else if (symbol == XKB_KEY_F11) {
        queueEvent(WaylandEventKind::kF11, pressed);
    } else {
        takeTypedKey(key, pressed);
    }
}

wl_keyboard_listener makeKeyboardListener() {
    wl_keyboard_listener listener{};
    listener.keymap = [](void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        WaylandPlatform& p = gPlatform;
        releaseKeymap();
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && p.xkbContext != nullptr) {
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                p.keymap = p.lib->xkbKeymapNewFromString(p.xkbContext, static_cast<const char*>(text),
                                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                munmap(text, size);
            }
            if (p.keymap != nullptr) p.keyState = p.lib->xkbStateNew(p.keymap);
        }
        close(fd);
    };
    // The keys already down when the window gets the keyboard: Escape held counts, as X11's key
    // map has it; a held F11 does not toggle.
    listener.enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
        const std::uint32_t* key = static_cast<const std::uint32_t*>(keys->data);
        for (std::size_t i = 0; i < keys->size / sizeof *key; ++i) {
            if (keysymOf(key[i]) == XKB_KEY_Escape) gPlatform.escapeHeld = true;
        }
    };
    // Nothing is known to be held once the keyboard is another window's, and a drag ends.
    listener.leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {
        gPlatform.escapeHeld = false;
        gPlatform.repeating = false;
        queueEvent(WaylandEventKind::kF11, false);
        endDrag();
    };
    listener.key = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        takeKey(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
    };
    listener.modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                            uint32_t group) {
        WaylandPlatform& p = gPlatform;
        if (p.keyState != nullptr) p.lib->xkbStateUpdateMask(p.keyState, depressed, latched, locked, 0, 0, group);
    };
    // A rate of 0 turns the repeat off.
    listener.repeat_info = [](void*, wl_keyboard*, int32_t rate, int32_t delay) {
        WaylandPlatform& p = gPlatform;
        p.repeatInterval = rate > 0 ? 1.0 / rate : 0.0;
        p.repeatDelay = delay > 0 ? delay / 1000.0 : 0.0;
        if (rate <= 0) p.repeating = false;
    };
    return listener;
}
const wl_keyboard_listener kKeyboardListener = makeKeyboardListener();

// --- The pointer ------------------------------------------------------------------------------

// Surface coordinates to the buffer's pixels, from the top left, as the view is sized.
void takePointerPosition(wl_fixed_t x, wl_fixed_t y) {
    WaylandPlatform& p = gPlatform;
    p.pointerX = static_cast<int>(std::floor(wl_fixed_to_double(x) * p.scale));
    p.pointerY = static_cast<int>(std::floor(wl_fixed_to_double(y) * p.scale));
}

wl_pointer_listener makePointerListener() {
    wl_pointer_listener listener{};
    // Only the window's own surface counts: libdecor's decorations are surfaces too.
    listener.enter = [](void*, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        WaylandPlatform& p = gPlatform;
        p.pointerOver = surface != nullptr && surface == p.surface;
        if (p.pointerOver) takePointerPosition(x, y);
    };
    // The compositor holds the pointer to the window while a button is down, so a leave during
    // a drag is the pointer taken away.
    listener.leave = [](void*, wl_pointer*, uint32_t, wl_surface*) {
        gPlatform.pointerOver = false;
        endDrag();
    };
    listener.motion = [](void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        WaylandPlatform& p = gPlatform;
        if (!p.pointerOver) return;
        takePointerPosition(x, y);
        if (p.dragging) queueInput(pointerInput(ViewerInputKind::kPointerMove));
    };
    listener.button = [](void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
        WaylandPlatform& p = gPlatform;
        if (button != kLeftButton) return;
        if (state == WL_POINTER_BUTTON_STATE_PRESSED && p.pointerOver && !p.dragging && p.input != nullptr) {
            p.dragging = true;
            queueInput(pointerInput(ViewerInputKind::kPointerDown));
        } else if (state == WL_POINTER_BUTTON_STATE_RELEASED) {
            endDrag();
        }
    };
    // Wayland's positive axis scrolls down, towards the viewer: the sign flips. A discrete step
    // (a wheel's notch) comes before its axis value in the same frame and counts instead of it.
    listener.axis = [](void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
        WaylandPlatform& p = gPlatform;
        if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL || !p.pointerOver) return;
        const int parts = p.discreteSteps != 0
                              ? -p.discreteSteps * kWheelNotch
                              : static_cast<int>(std::lround(-wl_fixed_to_double(value) / kAxisPerNotch * kWheelNotch));
        p.discreteSteps = 0;
        if (parts != 0) queueInput(wheelTurned(parts));
    };
    listener.frame = [](void*, wl_pointer*) { gPlatform.discreteSteps = 0; };
    listener.axis_source = [](void*, wl_pointer*, uint32_t) {};
    listener.axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {};
    listener.axis_discrete = [](void*, wl_pointer*, uint32_t axis, int32_t steps) {
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) gPlatform.discreteSteps += steps;
    };
    return listener;
}
const wl_pointer_listener kPointerListener = makePointerListener();

// A seat's device following its capability: taken and listened to when it comes, destroyed when
// it goes; true when it went, so that what it held is forgotten.
template <class Device, class Listener>
bool followCapability(bool present, Device*& device, wl_seat* seat, Device* (*get)(wl_seat*),
                      int (*listen)(Device*, const Listener*, void*), const Listener& listener,
                      void (*destroy)(Device*)) {
    if (present && device == nullptr) {
        device = get(seat);
        listen(device, &listener, nullptr);
    } else if (!present && device != nullptr) {
        destroy(device);
        device = nullptr;
        return true;
    }
    return false;
}

wl_seat_listener makeSeatListener() {
    wl_seat_listener listener{};
    listener.capabilities = [](void*, wl_seat* seat, uint32_t capabilities) {
        WaylandPlatform& p = gPlatform;
        if (followCapability((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0, p.keyboard, seat, wl_seat_get_keyboard,
                             wl_keyboard_add_listener, kKeyboardListener, wl_keyboard_destroy)) {
            p.escapeHeld = false;
            p.repeating = false;
        }
        if (followCapability((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0, p.pointer, seat, wl_seat_get_pointer,
                             wl_pointer_add_listener, kPointerListener, wl_pointer_destroy)) {
            p.pointerOver = false;
            endDrag();
        }
    };
    listener.name = [](void*, wl_seat*, const char*) {};
    return listener;
}
const wl_seat_listener kSeatListener = makeSeatListener();

// --- The registry -----------------------------------------------------------------------------

const xdg_wm_base_listener kWmBaseListener = {
    [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

template <typename Proxy>
Proxy* bindGlobal(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
            std::uint32_t wanted) {
    return static_cast<Proxy*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

wl_registry_listener makeRegistryListener() {
    wl_registry_listener listener{};
    listener.global = [](void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        WaylandPlatform& p = gPlatform;
        const std::string which = interface;
        if (which == wl_compositor_interface.name && version >= 3 && p.compositor == nullptr) {
            p.compositor = bindGlobal<wl_compositor>(registry, name, &wl_compositor_interface, version, 3);
        } else if (which == xdg_wm_base_interface.name && p.wmBase == nullptr) {
            p.wmBase = bindGlobal<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
            xdg_wm_base_add_listener(p.wmBase, &kWmBaseListener, nullptr);
        } else if (which == zxdg_decoration_manager_v1_interface.name && p.decorationManager == nullptr) {
            p.decorationManager =
                bindGlobal<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
        } else if (which == wl_seat_interface.name && p.seat == nullptr) {
            // 5: the pointer's frames and discrete axis steps.
            p.seat = bindGlobal<wl_seat>(registry, name, &wl_seat_interface, version, 5);
            wl_seat_add_listener(p.seat, &kSeatListener, nullptr);
        } else if (which == wl_output_interface.name && version >= 2) {
            Output output;
            output.output = bindGlobal<wl_output>(registry, name, &wl_output_interface, version, 2);
            output.name = name;
            p.outputs.push_back(output);
            wl_output_add_listener(output.output, &kOutputListener, nullptr);
        }
    };
    listener.global_remove = [](void*, wl_registry*, uint32_t name) {
        WaylandPlatform& p = gPlatform;
        for (auto at = p.outputs.begin(); at != p.outputs.end(); ++at) {
            if (at->name != name) continue;
            std::vector<wl_output*>& on = p.surfaceOutputs;
            on.erase(std::remove(on.begin(), on.end(), at->output), on.end());
            wl_output_destroy(at->output);
            p.outputs.erase(at);
            updateScale();
            return;
        }
    };
    return listener;
}
const wl_registry_listener kRegistryListener = makeRegistryListener();

// --- The toplevel: libdecor's frame, or a plain xdg toplevel ---------------------------------

// A configure, from either: the window's new size (none given: the one it chooses itself) and
// whether it covers the output. The buffer follows at once; the view when it is dispatched.
void takeConfigure(int width, int height, bool fullscreen) {
    WaylandPlatform& p = gPlatform;
    if (width <= 0 || height <= 0) {
        width = p.floatingWidth;
        height = p.floatingHeight;
    }
    if (!fullscreen) {
        p.floatingWidth = width;
        p.floatingHeight = height;
    }
    p.fullscreen = fullscreen;
    p.width = width;
    p.height = height;
    resizeBuffer();
    if (p.configured) queueEvent(WaylandEventKind::kResize);
    p.configured = true;
}

libdecor_interface gDecorInterface = {
    // libdecor's own complaint (a compositor without xdg-shell, a frame it cannot place): said,
    // and the run goes on as far as it can.
    [](libdecor*, libdecor_error, const char* message) { std::fprintf(stderr, "tessaloon: libdecor: %s\n", message); },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

libdecor_frame_interface makeFrameInterface() {
    libdecor_frame_interface frame{};
    // The configuration lives only as long as this call, so the size is committed to the
    // frame here.
    frame.configure = [](libdecor_frame* decorated, libdecor_configuration* configuration, void*) {
        WaylandPlatform& p = gPlatform;
        const WaylandLibrary& lib = *p.lib;
        int width = 0;
        int height = 0;
        if (!lib.decorConfigurationGetContentSize(configuration, decorated, &width, &height)) width = height = 0;
        libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
        const bool stateKnown = lib.decorConfigurationGetWindowState(configuration, &state);
        takeConfigure(width, height, stateKnown && (state & LIBDECOR_WINDOW_STATE_FULLSCREEN) != 0);
        libdecor_state* size = lib.decorStateNew(p.width, p.height);
        lib.decorFrameCommit(decorated, size, configuration);
        lib.decorStateFree(size);
    };
    frame.close = [](libdecor_frame*, void*) { queueEvent(WaylandEventKind::kClose); };
    // The decorations changed and wait for the window's next commit to show.
    frame.commit = [](libdecor_frame*, void*) {
        if (gPlatform.surface != nullptr) wl_surface_commit(gPlatform.surface);
    };
    frame.dismiss_popup = [](libdecor_frame*, const char*, void*) {};
    return frame;
}
libdecor_frame_interface gFrameInterface = makeFrameInterface();

// The plain toplevel's configure comes in two parts: the toplevel's size and states, then the
// surface's serial to acknowledge.
struct PendingConfigure {
    int width = 0;
    int height = 0;
    bool fullscreen = false;
};
PendingConfigure gPendingConfigure;

xdg_toplevel_listener makeToplevelListener() {
    xdg_toplevel_listener listener{};
    listener.configure = [](void*, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
        gPendingConfigure.width = width;
        gPendingConfigure.height = height;
        gPendingConfigure.fullscreen = false;
        const std::uint32_t* state = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
            if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) gPendingConfigure.fullscreen = true;
        }
    };
    listener.close = [](void*, xdg_toplevel*) { queueEvent(WaylandEventKind::kClose); };
    return listener;
}
const xdg_toplevel_listener kToplevelListener = makeToplevelListener();

const xdg_surface_listener kXdgSurfaceListener = {
    [](void*, xdg_surface* surface, uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        takeConfigure(gPendingConfigure.width, gPendingConfigure.height, gPendingConfigure.fullscreen);
    },
};

void makeToplevel(bool fullscreen) {
    WaylandPlatform& p = gPlatform;
    const WaylandLibrary& lib = *p.lib;
    if (p.decor != nullptr) {
        p.frame = lib.decorDecorate(p.decor, p.surface, &gFrameInterface, nullptr);
    }
    if (p.frame != nullptr) {
        lib.decorFrameSetTitle(p.frame, kDemoTitle);
        lib.decorFrameSetAppId(p.frame, kDemoAppId);
        lib.decorFrameMap(p.frame);
        wl_surface_commit(p.surface);  // the first commit, without a buffer, asks for the first configure
        return;
    }
    p.xdgSurface = xdg_wm_base_get_xdg_surface(p.wmBase, p.surface);
    xdg_surface_add_listener(p.xdgSurface, &kXdgSurfaceListener, nullptr);
    p.toplevel = xdg_surface_get_toplevel(p.xdgSurface);
    xdg_toplevel_add_listener(p.toplevel, &kToplevelListener, nullptr);
    xdg_toplevel_set_title(p.toplevel, kDemoTitle);
    xdg_toplevel_set_app_id(p.toplevel, kDemoAppId);
    if (p.decorationManager != nullptr) {
        p.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(p.decorationManager, p.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(p.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (fullscreen) xdg_toplevel_set_fullscreen(p.toplevel, nullptr);
    wl_surface_commit(p.surface);  // the first commit, without a buffer, asks for the first configure
}

void setFullscreen(bool fullscreen) {
    WaylandPlatform& p = gPlatform;
    const WaylandLibrary& lib = *p.lib;
    if (p.frame != nullptr) {
        fullscreen ? lib.decorFrameSetFullscreen(p.frame, nullptr) : lib.decorFrameUnsetFullscreen(p.frame);
    } else if (p.toplevel != nullptr) {
        fullscreen ? xdg_toplevel_set_fullscreen(p.toplevel, nullptr) : xdg_toplevel_unset_fullscreen(p.toplevel);
    }
    lib.displayFlush(p.display);
}

// No context current, the context and the surface's every object gone; the window is closed.
void destroyMainWindow() {
    WaylandPlatform& p = gPlatform;
    const WaylandLibrary& lib = *p.lib;
    waylandEglDestroyContext(lib, p.egl);
    if (p.eglWindow != nullptr) lib.eglWindowDestroy(p.eglWindow);
    if (p.frameCallback != nullptr) wl_callback_destroy(p.frameCallback);
    if (p.frame != nullptr) lib.decorFrameUnref(p.frame);
    if (p.decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(p.decoration);
    if (p.toplevel != nullptr) xdg_toplevel_destroy(p.toplevel);
    if (p.xdgSurface != nullptr) xdg_surface_destroy(p.xdgSurface);
    if (p.surface != nullptr) wl_surface_destroy(p.surface);
    p.eglWindow = nullptr;
    p.frameCallback = nullptr;
    p.frame = nullptr;
    p.decoration = nullptr;
    p.toplevel = nullptr;
    p.xdgSurface = nullptr;
    p.surface = nullptr;
    lib.displayFlush(p.display);
}

// --- Events -----------------------------------------------------------------------------------

// The configures queued behind this one fold into it: the newest size counts, and it is
// already the buffer's.
void dispatchResize() {
    WaylandPlatform& p = gPlatform;
    std::deque<WaylandEvent>& queue = p.queue;
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [](const WaylandEvent& e) { return e.kind == WaylandEventKind::kResize; }),
                queue.end());
    const int width = p.width * p.scale;
    const int height = p.height * p.scale;
    if (width != p.viewWidth || height != p.viewHeight) {
        p.viewWidth = width;
        p.viewHeight = height;
        p.view->resize(width, height);
    }
}

// F11 with every F11 press and release queued behind it, taken at once as they would be taken
// a frame apart, as on X11 (app/key_toggle.h).
void dispatchF11(const WaylandEvent& first) {
    WaylandPlatform& p = gPlatform;
    bool toggle = p.f11.take(first.pressed);
    std::deque<WaylandEvent>& queue = p.queue;
    for (auto at = queue.begin(); at != queue.end();) {
        if (at->kind != WaylandEventKind::kF11) {
            ++at;
            continue;
        }
        toggle = p.f11.take(at->pressed) != toggle;
        at = queue.erase(at);
    }
    if (toggle) setFullscreen(!p.fullscreen);
}

// Moves queued right behind this one count as the newest of them, as on X11.
void dispatchViewerInput(ViewerInput input) {
    WaylandPlatform& p = gPlatform;
    std::deque<WaylandEvent>& queue = p.queue;
    while (input.kind == ViewerInputKind::kPointerMove && !queue.empty() &&
           queue.front().kind == WaylandEventKind::kViewerInput && queue.front().input.kind == ViewerInputKind::kPointerMove) {
        input = queue.front().input;
        queue.pop_front();
    }
    if (p.input != nullptr) p.input->viewerInput(input);
}

const wl_callback_listener kFrameListener = {
    [](void*, wl_callback* callback, uint32_t) {
        wl_callback_destroy(callback);
        if (gPlatform.frameCallback == callback) gPlatform.frameCallback = nullptr;
    },
};

// --- The seam ---------------------------------------------------------------------------------

bool openWindowSystem(bool quiet) {
    WaylandPlatform& p = gPlatform;
    p.displayName = displayNameText();
    auto fail = [&](const std::string& why) {
        if (!quiet) std::fprintf(stderr, "tessaloon: %s\n", why.c_str());
        if (p.display != nullptr) {
            waylandEglClose(*p.lib, p.egl);
            p.lib->displayDisconnect(p.display);
            p.display = nullptr;
        }
        return false;
    };
    const char* missing = nullptr;
    p.lib = loadWaylandLibrary(&missing);
    if (p.lib == nullptr) return fail(std::string("cannot load Wayland's libraries: ") + missing + " is missing");
    p.display = p.lib->displayConnect(nullptr);
    if (p.display == nullptr) return fail("cannot connect to the Wayland compositor " + p.displayName);
    p.registry = wl_display_get_registry(p.display);
    wl_registry_add_listener(p.registry, &kRegistryListener, nullptr);
    // The globals, then what the ones bound say of themselves (the outputs' scales).
    if (!roundtrip() || !roundtrip()) return fail("lost the connection to the Wayland compositor " + p.displayName);
    if (p.compositor == nullptr || p.wmBase == nullptr) {
        return fail("the Wayland compositor " + p.displayName + " offers no wl_compositor 3 with xdg_wm_base");
    }
    std::string why;
    if (!waylandEglOpen(*p.lib, p.display, p.egl, why)) {
        return fail("cannot draw with OpenGL on the Wayland compositor " + p.displayName + ": " + why);
    }
    p.xkbContext = p.lib->xkbContextNew(XKB_CONTEXT_NO_FLAGS);
    return true;
}

bool createMainWindow(WindowTarget target, std::uint64_t, const GLContextRequest& request, GLContextMade& made,
                      SceneView& view) {
    WaylandPlatform& p = gPlatform;
    const WaylandLibrary& lib = *p.lib;
    p.view = &view;
    if (target != WindowTarget::kWindow && target != WindowTarget::kFullscreen) {
        std::fputs("tessaloon: on Wayland the demo draws only in its own window; --window-id, --root and "
                   "XScreenSaver are X11's\n",
                   stderr);
        return false;
    }
    p.surface = wl_compositor_create_surface(p.compositor);
    wl_surface_add_listener(p.surface, &kSurfaceListener, nullptr);
    p.scale = wantedScale();
    if (p.scale != 1) wl_surface_set_buffer_scale(p.surface, p.scale);
    if (lib.hasLibdecor) p.decor = lib.decorNew(p.display, &gDecorInterface);
    const bool fullscreen = target == WindowTarget::kFullscreen;
    makeToplevel(fullscreen);

    // No buffer may be attached before the first configure, which says the size. libdecor's
    // frame has its toplevel only by then, so it is asked for full screen after it, before
    // anything is drawn.
    auto awaitConfigure = [&](auto configured) {
        for (int tries = 0; !configured() && tries < kConfigureRoundtrips; ++tries) {
            if (!roundtrip()) reportLostConnection();
        }
    };
    awaitConfigure([&] { return p.configured; });
    if (p.configured && fullscreen && p.frame != nullptr) {
        lib.decorFrameSetFullscreen(p.frame, nullptr);
        awaitConfigure([&] { return p.fullscreen; });
    }
    if (!p.configured) {
        std::fprintf(stderr, "tessaloon: the Wayland compositor %s never configured the window\n",
                     p.displayName.c_str());
        destroyMainWindow();
        return false;
    }
    p.eglWindow = lib.eglWindowCreate(p.surface, p.width * p.scale, p.height * p.scale);
    std::string why;
    if (p.eglWindow == nullptr || !waylandEglCreateContext(lib, p.egl, p.eglWindow, request, made, why)) {
        std::fprintf(stderr, "tessaloon: cannot create an OpenGL context on the Wayland compositor %s: %s\n",
                     p.displayName.c_str(), p.eglWindow == nullptr ? "wl_egl_window_create failed" : why.c_str());
        destroyMainWindow();
        return false;
    }
    // Every frame clears the whole buffer to the opaque background, whatever alpha it leaves.
    wl_region* opaque = wl_compositor_create_region(p.compositor);
    wl_region_add(opaque, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_opaque_region(p.surface, opaque);
    wl_region_destroy(opaque);

    p.queue.clear();  // the configures so far are the first size, handed over now
    p.viewWidth = p.width * p.scale;
    p.viewHeight = p.height * p.scale;
    p.view->resize(p.viewWidth, p.viewHeight);
    return true;
}

// The first present maps the window.
void showMainWindow() { gPlatform.lib->displayFlush(gPlatform.display); }

PolledEvent pollEvent() {
    WaylandPlatform& p = gPlatform;
    pumpEvents(0.0);
    takeRepeats();
    PolledEvent polled;
    if (!p.queue.empty()) {
        std::memcpy(polled.native.bytes, &p.queue.front(), sizeof(WaylandEvent));
        p.queue.pop_front();
        polled.retrieved = true;
        return polled;
    }
    return p.quit.take();
}

void dispatchEvent(const PolledEvent& polled) {
    WaylandPlatform& p = gPlatform;
    if (!polled.retrieved || polled.isQuit || p.surface == nullptr) return;
    WaylandEvent event;
    std::memcpy(&event, polled.native.bytes, sizeof event);
    switch (event.kind) {
    case WaylandEventKind::kResize:
        dispatchResize();
        break;
    case WaylandEventKind::kClose:
        destroyMainWindow();
        postQuit(0);
        break;
    case WaylandEventKind::kF11:
        dispatchF11(event);
        break;
    case WaylandEventKind::kViewerInput:
        dispatchViewerInput(event.input);
        break;
    }
}

// Held as the compositor last said, or pressed since the last look and let go already.
bool escapeDown() {
    WaylandPlatform& p = gPlatform;
    pumpEvents(0.0);
    const bool down = p.escapeHeld || p.escapePressed;
    p.escapePressed = false;
    return down;
}

// A frame callback rides on each commit while none is awaited: its answer says the frame was
// shown (windowVisible), and a present in step with the display waits for it first.
void present() {
    WaylandPlatform& p = gPlatform;
    if (p.surface == nullptr) return;
    if (p.syncToDisplay && p.frameCallback != nullptr) {
        const double until = secondsNow() + kFrameWaitSeconds;
        for (double left = kFrameWaitSeconds; p.frameCallback != nullptr && left > 0.0; left = until - secondsNow()) {
            pumpEvents(left);
        }
    }
    if (p.frameCallback == nullptr) {
        p.frameCallback = wl_surface_frame(p.surface);
        wl_callback_add_listener(p.frameCallback, &kFrameListener, nullptr);
        p.frameAskedAt = secondsNow();
    }
    waylandEglSwapBuffers(*p.lib, p.egl);
}

void syncSwapToDisplay() { gPlatform.syncToDisplay = true; }

// A held key's next repeat is an event too, which the wait ends for.
void waitForEvents(double seconds) {
    WaylandPlatform& p = gPlatform;
    pumpEvents(0.0);
    takeRepeats();
    if (p.quit.pending() || !p.queue.empty() || !(seconds > 0.0)) return;
    if (p.repeating && p.input != nullptr) seconds = std::min(seconds, std::max(0.0, p.nextRepeatAt - secondsNow()));
    pumpEvents(seconds);
}

bool windowVisible() {
    WaylandPlatform& p = gPlatform;
    if (p.surface == nullptr) return false;
    pumpEvents(0.0);
    return p.frameCallback == nullptr || secondsNow() - p.frameAskedAt < kUnseenAfterSeconds;
}

void takeViewerInput(ViewerInputSink* sink) {
    WaylandPlatform& p = gPlatform;
    if (p.surface == nullptr) return;
    p.input = sink;
    p.dragging = false;
    p.repeating = false;
}

void setWindowTitle(const char* title) {
    WaylandPlatform& p = gPlatform;
    if (p.frame != nullptr) {
        p.lib->decorFrameSetTitle(p.frame, title);
    } else if (p.toplevel != nullptr) {
        xdg_toplevel_set_title(p.toplevel, title);
    }
    if (p.surface != nullptr) p.lib->displayFlush(p.display);
}

void closeWindowSystem() {
    WaylandPlatform& p = gPlatform;
    // As on X11: after Escape the window is left to the end of the process, which reclaims it.
    if (p.display == nullptr || p.surface != nullptr) return;
    const WaylandLibrary& lib = *p.lib;
    waylandEglClose(lib, p.egl);
    if (p.decor != nullptr) lib.decorUnref(p.decor);
    releaseKeymap();
    if (p.xkbContext != nullptr) lib.xkbContextUnref(p.xkbContext);
    // Every proxy of this file's goes before the connection does, which frees none.
    if (p.keyboard != nullptr) wl_keyboard_destroy(p.keyboard);
    if (p.pointer != nullptr) wl_pointer_destroy(p.pointer);
    if (p.seat != nullptr) wl_seat_destroy(p.seat);
    for (const Output& output : p.outputs) wl_output_destroy(output.output);
    if (p.decorationManager != nullptr) zxdg_decoration_manager_v1_destroy(p.decorationManager);
    if (p.wmBase != nullptr) xdg_wm_base_destroy(p.wmBase);
    if (p.compositor != nullptr) wl_compositor_destroy(p.compositor);
    if (p.registry != nullptr) wl_registry_destroy(p.registry);
    lib.displayDisconnect(p.display);
    p = WaylandPlatform{};
}

}  // namespace

extern const PlatformTable kWaylandPlatform = {
    openWindowSystem, createMainWindow,  showMainWindow, pollEvent,     dispatchEvent,   escapeDown,     postQuit,
    present,          syncSwapToDisplay, waitForEvents,  windowVisible, takeViewerInput, setWindowTitle, closeWindowSystem,
};
