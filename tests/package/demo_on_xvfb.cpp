// Starting the demo under a private Xvfb and watching its window.
#include "tests/package/demo_on_xvfb.h"

#include <X11/keysym.h>

#include <optional>

#include "tests/package/package_checks.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_window.h"

namespace tess_package_test {

// Drives one run of the demo on a private X server and turns each step into a test result. The
// start method must succeed first, because it records the window that the picture checks and the
// Escape check use. DISPLAY can be set once the server is up, and it goes into a copy of the
// caller's options. Waiting steps share the same patience, and the picture checks poll every 100
// ms and save the last picture when they fail.
testing::AssertionResult DemoOnXvfb::start(const std::vector<std::string>& argv, tess_test::ChildOptions options) {
    if (!xvfb_.start()) {
        return testing::AssertionFailure() << xvfb_.error();
    }
    options.setEnvironment.emplace_back("DISPLAY", xvfb_.displayName());
    if (!program_.start(argv, options)) {
        return testing::AssertionFailure() << "cannot start " << argv.front() << ": " << program_.error();
    }
    const std::optional<Window> window = tess_test::findWindowByTitle(xvfb_.display(), kWindowTitle, patience_);
    if (!window) {
        return testing::AssertionFailure() << "no window titled \"" << kWindowTitle << "\"; it said:\n"
                                           << program_.output();
    }
    window_ = *window;
    return testing::AssertionSuccess();
}

testing::AssertionResult DemoOnXvfb::showsBands(const std::set<int>& levels, const std::string& failurePicture) {
    // Lives outside the lambda so that the last picture taken is still there to be written after a
    // timeout.
    tess_test::Screenshot shot;
    const bool shown = tess_test::waitUntil(
        [&] {
            shot = tess_test::readWindowPixels(xvfb_.display(), window_);
            // The qualification is needed: inside the class, the member of the same name hides
            // this free function.
            return tess_package_test::showsBands(shot, levels);
        },
        patience_, std::chrono::milliseconds(100));
    if (shown) {
        return testing::AssertionSuccess();
    }
    tess_test::writePpm(shot, failurePicture);
    return testing::AssertionFailure() << "no two bands of the ramp's greys (last picture in " << failurePicture
                                       << "); it said:\n"
                                       << program_.output();
}

// Works in two stages, since a missing band proves nothing until something is drawn: a blank
// window before the first frame would pass at once.
testing::AssertionResult DemoOnXvfb::showsSurfaceWithoutBands(const std::set<int>& levels,
                                                               const std::string& failurePicture) {
    tess_test::Screenshot shot;
    const bool drawn = tess_test::waitUntil(
        [&] {
            shot = tess_test::readWindowPixels(xvfb_.display(), window_);
            int black = 0;
            for (const tess_test::Rgb& p : shot.pixels) {
                // A pixel counts as black when all three channels are below 40, so (39, 39, 39)
                // counts and (40, 0, 0) does not.
                black += (p.r < 40 && p.g < 40 && p.b < 40) ? 1 : 0;
            }
            return black >= 1000;
        },
        patience_, std::chrono::milliseconds(100));
    if (!drawn) {
        tess_test::writePpm(shot, failurePicture);
        return testing::AssertionFailure() << "no surface drawn (last picture in " << failurePicture << ")";
    }
    // Judges the very picture that ended the wait, so the surface and the absence of bands are
    // established on the same frame.
    if (tess_package_test::showsBands(shot, levels)) {
        tess_test::writePpm(shot, failurePicture);
        return testing::AssertionFailure() << "bands after all (picture in " << failurePicture << ")";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DemoOnXvfb::escapeEndsWith(int expectedCode) {
    Display* display = xvfb_.display();
    // Wine learns of keys only through the focused window's events; the Linux demo reads the
    // key's state and does not mind.
    {
        // If the window is already gone, the focus request raises an X error, and Xlib's default
        // handler would end the whole test process. The block limits the trap to this request.
        tess_test::XErrorTrap trap(display);
        XSetInputFocus(display, window_, RevertToParent, CurrentTime);
        if (trap.failed()) {
            return testing::AssertionFailure() << "the window went away before Escape";
        }
    }
    if (!tess_test::pressKey(display, XK_Escape)) {
        return testing::AssertionFailure() << "cannot press Escape";
    }
    // The key stays down during the wait, because a program that samples key state could miss a
    // quick press and release.
    const std::optional<int> code = program_.waitForExit(patience_);
    // Released before the result is examined, so that none of the returns below leaves the key
    // held.
    tess_test::releaseKey(display, XK_Escape);
    // Asks whether the program ended at all; an exit code of 0 still counts as a value here.
    if (!code) {
        return testing::AssertionFailure() << "still running after Escape; it said:\n" << program_.output();
    }
    if (*code != expectedCode) {
        return testing::AssertionFailure() << "ended with " << *code << ", not " << expectedCode << "; it said:\n"
                                           << program_.output();
    }
    return testing::AssertionSuccess();
}

}  // namespace tess_package_test
