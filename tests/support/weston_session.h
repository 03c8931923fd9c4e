// A private Wayland compositor for one test: weston on its headless backend with its GL renderer
// (or, for a test that needs a keyboard, on an X server of the test's), its socket in a runtime
// folder of its own, stopped and cleaned up when the session ends. Its debug protocol lets a
// test look at what it shows (weston-screenshooter), where its windows are (the scene graph)
// and what a client asked of it (the protocol dump).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/x_window.h"

namespace tess_test {

struct WestonSettings {
    // The output, in the compositor's units; the pixels are scale times as many.
    int width = 1024;
    int height = 640;
    int scale = 1;
    bool xwayland = false;  // an X server for X11 clients, whose display xDisplay() names
    // Seconds without input before the outputs go to sleep and nothing is shown; 0: never.
    int idleSeconds = 0;
    // An X display to run on as an X11 client (the x11 backend, with the server's keyboard as its
    // seat); empty: the headless backend, which has no seat.
    std::string hostDisplay;
};

// A rectangle of the output, in the compositor's units.
struct WestonRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One window of the scene graph: where it is, and the part of it its opaque region names
// where it has one smaller than the whole (an X window's, inside the frame weston draws).
struct WestonView {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::optional<WestonRect> opaque;
};

class WestonSession {
public:
    WestonSession() = default;
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // Starts weston and waits until it accepts clients (and, with xwayland, names its X display).
    // False, with error() saying why (weston's log included), when that fails.
    bool start(const WestonSettings& settings = {}, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Stops weston (and its Xwayland), removes its runtime folder; harmless to repeat.
    void stop();
    bool running();

    // What a client's environment needs to reach it: XDG_RUNTIME_DIR and WAYLAND_DISPLAY, and
    // DISPLAY as Xwayland's where it runs; to be applied to its ChildOptions.
    void addClientEnvironment(ChildOptions& options) const;
    const std::string& socketName() const { return socketName_; }
    const std::string& xDisplay() const { return xDisplay_; }
    const std::string& error() const { return error_; }

    // The whole output as weston-screenshooter writes it, in pixels; nothing, with error(), when
    // it could not be taken.
    std::optional<Screenshot> screenshot();
    // weston-debug's scene graph, as text.
    std::string sceneGraph();
    // The view of the top-level window titled title (of app id appId, unless empty), from the
    // scene graph; nothing while there is none.
    std::optional<WestonView> findView(const std::string& title, const std::string& appId = {});
    // Starts recording every request and event between the compositor and its clients; the
    // record so far, as weston's protocol dump writes it.
    bool startProtocolDump();
    std::string protocolDump() const { return protocolDump_.output(); }

private:
    std::string runDebugClient(const std::vector<std::string>& argv);

    std::unique_ptr<ScratchDirectory> runtime_;
    ChildProcess weston_;
    ChildProcess protocolDump_;
    std::string socketName_;
    std::string xDisplay_;
    std::string error_;
};

}  // namespace tess_test
