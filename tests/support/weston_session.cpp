// weston started for one test with a runtime folder and socket of its own, and stopped again.
#include "tests/support/weston_session.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/support/png_reader.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"

namespace tess_test {

namespace {

using Clock = std::chrono::steady_clock;

// Whether a client can connect to the Unix socket at path now.
bool acceptsConnections(const std::filesystem::path& path) {
    // Each probe makes a real connection and closes it without sending anything, so it can be
    // repeated until the compositor answers.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // sun_path is a fixed array, and the name needs a terminating zero after it. On Linux, where
    // it holds 108 bytes, a path of 107 characters fits and one of 108 is refused.
    if (name.size() >= sizeof address.sun_path) {
        close(fd);
        return false;
    }
    // copy() writes no terminating zero; the zeroed address already holds it.
    name.copy(address.sun_path, name.size());
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

WestonSession::~WestonSession() { stop(); }

bool WestonSession::start(const WestonSettings& settings, std::chrono::milliseconds timeout) {
    // Starting again ends the earlier weston first. stop() leaves error_ alone, so it is cleared
    // separately.
    stop();
    error_.clear();
    // Both waits below share this deadline: if weston needs 12 of 30 seconds to accept clients,
    // Xwayland has the other 18.
    const Clock::time_point deadline = Clock::now() + timeout;
    runtime_ = std::make_unique<ScratchDirectory>("tess-weston");  // made 0700, as a runtime folder must be
    if (!runtime_->ok()) {
        error_ = "cannot make a runtime folder for weston";
        return false;
    }
    socketName_ = "tess-wayland";
    const std::filesystem::path log = runtime_->path() / "weston.log";
    // The host display decides the backend, the renderer, the scale option and which DISPLAY
    // weston itself sees.
    const bool headless = settings.hostDisplay.empty();
    std::vector<std::string> argv = {
        "weston",
        headless ? "--backend=headless-backend.so" : "--backend=x11-backend.so",
        // The headless backend draws with GL on llvmpipe; on an X server GL would need GLX's
        // EGL, which Xvfb's is not, so pixman draws there.
        headless ? "--use-gl" : "--use-pixman",
        "--socket=" + socketName_,
        "--debug",
        "--no-config",
        "--log=" + log.string(),
        "--idle-time=" + std::to_string(settings.idleSeconds),
        "--width=" + std::to_string(settings.width),
        "--height=" + std::to_string(settings.height),
    };
    // Only the headless backend is given the scale; with a host display settings.scale has no
    // effect.
    if (headless) argv.push_back("--scale=" + std::to_string(settings.scale));
    if (settings.xwayland) argv.push_back("--xwayland");
    ChildOptions options;
    // weston makes its socket in this folder, so sessions running side by side can share the fixed
    // socket name without meeting.
    options.setEnvironment = {{"XDG_RUNTIME_DIR", runtime_->path().string()}};
    options.unsetEnvironment = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    if (headless) {
        options.unsetEnvironment.push_back("DISPLAY");
    } else {
        options.setEnvironment.emplace_back("DISPLAY", settings.hostDisplay);
    }
    // A compositor left behind by a dying test takes its clients and its X server with it.
    options.parentDeathSignal = SIGTERM;
    if (!weston_.start(argv, options)) {
        error_ = "cannot start weston: " + weston_.error();
        return false;
    }

    const std::filesystem::path socket = runtime_->path() / socketName_;
    // An exit of weston also ends the wait, so a failed start is reported at once and not after
    // the whole timeout. True therefore does not yet mean listening, and running() is asked again
    // below.
    const bool listening = waitUntil([&] { return !weston_.running() ? true : acceptsConnections(socket); },
                                     timeLeftUntil(deadline), std::chrono::milliseconds(50));
    if (!listening || !weston_.running()) {
        // The log lies in the runtime folder, which stop() removes, so the message is put together
        // first.
        error_ = "weston does not accept clients; it said:\n" + weston_.output() + readFile(log);
        stop();
        return false;
    }
    if (settings.xwayland) {
        // The group keeps the colon: "xserver listening on display :1" gives ":1", ready for use
        // as DISPLAY.
        static const std::regex listeningOn("xserver listening on display (:[0-9]+)");
        std::smatch found;
        const bool named = waitUntil(
            [&] {
                const std::string text = readFile(log);
                if (!std::regex_search(text, found, listeningOn)) return false;
                // found points into text, which ends with this call, so the name is copied out
                // here.
                xDisplay_ = found[1];
                return true;
            },
            timeLeftUntil(deadline), std::chrono::milliseconds(50));
        if (!named) {
            error_ = "weston names no X display for Xwayland; its log:\n" + readFile(log);
            stop();
            return false;
        }
    }
    return true;
}

void WestonSession::stop() {
    // The dump is a client of weston and goes first. The runtime folder, with the socket and log
    // in it, goes only after both processes have been told to stop. error_ stays, so a caller can
    // still read why start() failed.
    protocolDump_.stop(SIGTERM, std::chrono::seconds(5));
    weston_.stop(SIGTERM, std::chrono::seconds(10));
    runtime_.reset();
    xDisplay_.clear();
}

bool WestonSession::running() { return weston_.running(); }

void WestonSession::addClientEnvironment(ChildOptions& options) const {
    // These entries are appended to what the caller has already put in options. With no runtime
    // folder, before start() or after stop(), the variable is set to nothing.
    options.setEnvironment.emplace_back("XDG_RUNTIME_DIR", runtime_ != nullptr ? runtime_->path().string() : "");
    options.setEnvironment.emplace_back("WAYLAND_DISPLAY", socketName_);
    if (!xDisplay_.empty()) options.setEnvironment.emplace_back("DISPLAY", xDisplay_);
}

std::string WestonSession::runDebugClient(const std::vector<std::string>& argv) {
    ChildOptions options;
    addClientEnvironment(options);
    // The exit code is dropped: a tool that fails gives whatever it printed, and callers search
    // that text for what they need.
    return runToEnd(argv, options, std::chrono::seconds(30)).output;
}

std::optional<Screenshot> WestonSession::screenshot() {
    // It writes wayland-screenshot-<time>.png into its working folder, here one of its own.
    ScratchDirectory folder("tess-screenshot");
    ChildOptions options;
    addClientEnvironment(options);
    options.workingDirectory = folder.path().string();
    const ChildRun run = runToEnd({"weston-screenshooter"}, options, std::chrono::seconds(30));
    // The name holds a time, so the picture is found by its extension. A file that does not decode
    // is passed over, and screenshotOf() copies the pixels before the folder is removed.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        DecodedImage image;
        std::string why;
        if (entry.path().extension() != ".png" || !readPngAsRgb(entry.path().string(), image, why)) continue;
        return screenshotOf(image);
    }
    error_ = "weston-screenshooter wrote no picture; it said:\n" + run.output;
    return std::nullopt;
}

std::string WestonSession::sceneGraph() { return runDebugClient({"weston-debug", "scene-graph"}); }

std::optional<WestonView> WestonSession::findView(const std::string& title, const std::string& appId) {
    const std::string graph = sceneGraph();
    // For title Demo and app id org.demo this looks for "top-level window 'Demo' of org.demo,".
    // The comma keeps org.demo from matching org.demo2. Without an app id the first window of that
    // title is taken.
    const std::string named = "top-level window '" + title + "'" + (appId.empty() ? "" : " of " + appId + ",");
    const std::size_t at = graph.find(named);
    if (at == std::string::npos) return std::nullopt;
    // The view's lines, up to the next view's.
    const std::size_t next = graph.find("View ", at);
    // Without the cut, a view that lacks a position or an opaque region would be given the next
    // window's.
    const std::string lines = graph.substr(at, next == std::string::npos ? std::string::npos : next - at);
    static const std::regex position("position: \\((-?[0-9]+), (-?[0-9]+)\\) -> \\((-?[0-9]+), (-?[0-9]+)\\)");
    static const std::regex opaque("\\[opaque: \\((-?[0-9]+), (-?[0-9]+)\\) -> \\((-?[0-9]+), (-?[0-9]+)\\)\\]");
    // The graph names two corners, not a size: (10, 20) -> (110, 70) becomes x 10, y 20, width
    // 100, height 50.
    auto rect = [](const std::smatch& found) {
        const int x = std::stoi(found[1]);
        const int y = std::stoi(found[2]);
        return WestonRect{x, y, std::stoi(found[3]) - x, std::stoi(found[4]) - y};
    };
    std::smatch found;
    if (!std::regex_search(lines, found, position)) return std::nullopt;
    const WestonRect whole = rect(found);
    WestonView view{whole.x, whole.y, whole.width, whole.height, std::nullopt};
    if (std::regex_search(lines, found, opaque)) view.opaque = rect(found);
    return view;
}

bool WestonSession::startProtocolDump() {
    ChildOptions options;
    addClientEnvironment(options);
    if (!protocolDump_.start({"weston-debug", "proto"}, options)) {
        error_ = "cannot start weston-debug: " + protocolDump_.error();
        return false;
    }
    // The dump has begun once another client's requests show in it.
    return waitUntil(
        [&] {
            // Called for its traffic, not its text: each round runs a new client, whose
            // get_registry request must turn up in the dump if recording has begun.
            sceneGraph();
            return protocolDump_.output().find("get_registry") != std::string::npos;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
}

}  // namespace tess_test
