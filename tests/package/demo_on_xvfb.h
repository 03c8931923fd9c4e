// The demo started by one of the package's ways (the launcher, the unpacked .deb, the zip under
// Wine) on an Xvfb of its own, for checking that it found its ramp and that Escape ends it.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb_session.h"

namespace tess_package_test {

class DemoOnXvfb {
public:
    // patience bounds every wait (for the window, a picture, the exit); never a measure of speed.
    explicit DemoOnXvfb(std::chrono::milliseconds patience) : patience_(patience) {}

    // Starts the server, then argv with DISPLAY naming it, and waits for the demo's window.
    testing::AssertionResult start(const std::vector<std::string>& argv, tess_test::ChildOptions options);
    // Waits for a picture with at least two of the levels as bands; on failure the last
    // picture is written to failurePicture.
    testing::AssertionResult showsBands(const std::set<int>& levels, const std::string& failurePicture);
    // Waits for a picture of a drawn surface (a thousand black pixels or more: outline, and
    // the fill of a ramp that was not found) and checks that it shows none of the levels as bands.
    testing::AssertionResult showsSurfaceWithoutBands(const std::set<int>& levels, const std::string& failurePicture);
    // Holds Escape with the window focused and waits for the exit: its code.
    testing::AssertionResult escapeEndsWith(int expectedCode);

    std::string output() const { return program_.output(); }

private:
    std::chrono::milliseconds patience_;
    tess_test::XvfbSession xvfb_;
    tess_test::ChildProcess program_;  // after the server: gone before the server stops
    Window window_ = 0;
};

}  // namespace tess_package_test
