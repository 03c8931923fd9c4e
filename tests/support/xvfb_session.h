// A private X server for one test: Xvfb on a display number it picks itself, stopped when
// the session ends.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tess_test {

class XvfbSession {
public:
    XvfbSession() = default;
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Starts Xvfb with one screen of the given geometry on a free display number (-displayfd),
    // waits until it accepts connections and opens the session's own connection to it.
    // extraArguments go at the end of Xvfb's command line (e.g. {"-extension", "GLX"}).
    // False, with error() saying why (Xvfb's own output included), when that fails.
    bool start(const std::string& screenGeometry = "1024x768x24",
               const std::vector<std::string>& extraArguments = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Closes the connection and stops the server; harmless to repeat.
    void stop();

    // ":N", for the DISPLAY of a child process.
    const std::string& displayName() const { return displayName_; }
    // The session's connection, for the test's own requests.
    Display* display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    ChildProcess server_;
    std::string displayName_;
    Display* display_ = nullptr;
    std::string error_;
};

}  // namespace tess_test
