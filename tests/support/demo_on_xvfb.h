// The demo (natively, unpacked from a package or under Wine) started on an Xvfb of its own,
// watched through its window and ended as a user ends it: Escape or the window's close.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/demo_identity.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_session.h"

namespace tess_test {

class DemoOnXvfb {
public:
    // patience bounds every wait (for the server, the window, a picture, the exit); never a
    // measure of speed.
    explicit DemoOnXvfb(std::chrono::milliseconds patience) : patience_(patience) {}

    // (Re)starts the server; extraArguments go at the end of Xvfb's command line.
    testing::AssertionResult startServer(const std::vector<std::string>& extraArguments = {});
    // Stops the server under the program, the test's own connection closed first.
    void stopServer() { xvfb_.stop(); }
    // Starts argv with DISPLAY naming the server, which is started first if none runs yet.
    testing::AssertionResult startProgram(const std::vector<std::string>& argv, ChildOptions options);
    // Waits for the window titled title; it is the window() watched from then on.
    testing::AssertionResult waitForWindow(const std::string& title = kDemoTitle);
    // startProgram, then waitForWindow.
    testing::AssertionResult start(const std::vector<std::string>& argv, const ChildOptions& options);

    // Reads the window's pixels until shows(picture) is true: then success, with picture()
    // that picture. Otherwise a failure saying no picture showed what, with what the program
    // said; the last picture read stays in picture() and, when failurePicture names a file, goes
    // there in a folder of the test's own (writeFailurePicture).
    template <typename Shows>
    testing::AssertionResult waitForPicture(Shows shows, const std::string& what,
                                            const std::string& failurePicture = {});
    const Screenshot& picture() const { return picture_; }

    // As a window manager would; the server has done it on return.
    void resizeWindow(int width, int height);

    // Wine learns of keys only through the events of the window with the focus; the Linux
    // demo reads the key's state and does not mind.
    testing::AssertionResult focusWindow();
    // Holds Escape down, on whichever window has the focus, until the program has ended.
    testing::AssertionResult escapeEndsWith(int expectedCode);
    // The window manager's close request, then the wait for the end.
    testing::AssertionResult closeEndsWith(int expectedCode);
    // The wait for the program's end, with the code expected; after says what ended it.
    testing::AssertionResult endsWith(int expectedCode, const char* after);

    Display* display() const { return xvfb_.display(); }
    const std::string& displayName() const { return xvfb_.displayName(); }
    Window window() const { return window_; }
    ChildProcess& program() { return program_; }
    std::string output() const { return program_.output(); }

private:
    testing::AssertionResult noPicture(const std::string& what, const std::string& failurePicture) const;

    std::chrono::milliseconds patience_;
    XvfbSession xvfb_;
    ChildProcess program_;  // after the server: gone before the server stops
    Window window_ = 0;
    Screenshot picture_;
};

template <typename Shows>
testing::AssertionResult DemoOnXvfb::waitForPicture(Shows shows, const std::string& what,
                                                    const std::string& failurePicture) {
    const bool shown = waitUntil(
        [&] {
            picture_ = readWindowPixels(xvfb_.display(), window_);
            return shows(picture_);
        },
        patience_, std::chrono::milliseconds(50));
    return shown ? testing::AssertionSuccess() : noPicture(what, failurePicture);
}

// A picture a failing test leaves for a look afterwards: written as name (a PPM) into a folder
// of the running test's own, /tmp/tess-failure-SUITE.TEST-XXXXXX, made for its first picture
// and kept; the picture's path, for the failure message, or why it could not be written.
std::string writeFailurePicture(const Screenshot& shot, const std::string& name);

// A program that could not go on: ended by its own exit, with a failing code, after saying
// one line (whose words are the caller's to check).
testing::AssertionResult failsWithOneLine(ChildProcess& program, std::chrono::milliseconds patience);

}  // namespace tess_test
