// Xvfb started for one test on a display number of its own choosing, and stopped again.
#include "tests/support/xvfb_session.h"

#include <signal.h>

#include "tests/support/wait_until.h"

namespace tess_test {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor Xvfb writes its display number to (-displayfd).
constexpr int kDisplayNumberDescriptor = 3;

}  // namespace

XvfbSession::~XvfbSession() {
    stop();
}

bool XvfbSession::start(const std::string& screenGeometry, const std::vector<std::string>& extraArguments,
                        std::chrono::milliseconds timeout) {
    stop();
    error_.clear();
    const Clock::time_point deadline = Clock::now() + timeout;

    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(kDisplayNumberDescriptor),
                                     "-screen", "0", screenGeometry, "-nolisten", "tcp"};
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    ChildOptions options;
    options.pipeDescriptor = kDisplayNumberDescriptor;
    // A server left behind by a dying test cleans up its lock files.
    options.parentDeathSignal = SIGTERM;
    if (!server_.start(argv, options)) {
        error_ = "cannot start Xvfb: " + server_.error();
        return false;
    }

    std::string number;
    if (!server_.readPipeLine(number, timeLeftUntil(deadline)) || number.empty()) {
        error_ = "Xvfb did not report a display number; its output:\n" + server_.output();
        stop();
        return false;
    }
    displayName_ = ":" + number;

    const bool connected = waitUntil(
        [this] {
            display_ = XOpenDisplay(displayName_.c_str());
            return display_ != nullptr;
        },
        timeLeftUntil(deadline), std::chrono::milliseconds(50));
    if (!connected) {
        error_ = "Xvfb on " + displayName_ + " does not accept connections; its output:\n" + server_.output();
        stop();
        return false;
    }
    return true;
}

void XvfbSession::stop() {
    if (display_ != nullptr) {
        // Closed while the server still runs, since Xlib treats a lost connection as fatal to the
        // process.
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    server_.stop(SIGTERM, std::chrono::seconds(10));
    displayName_.clear();
}

}  // namespace tess_test
