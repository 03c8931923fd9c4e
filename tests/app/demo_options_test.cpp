// The demo binary's options end to end: the answers it gives without a window, bounded runs,
// the frame-rate line, fullscreen and F11 with and without a window manager, and the
// XScreenSaver modes drawing into a window the test makes and into the root window.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/demo_binary.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_window.h"

namespace tess_app_test {
namespace {

using namespace std::chrono_literals;
using tess_test::ChildOptions;
using tess_test::ChildProcess;
using tess_test::Screenshot;

constexpr int kScreenWidth = 1024;  // DemoOnXvfb's screen
constexpr int kScreenHeight = 768;

std::string hex(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// --- Answers without a window -----------------------------------------------------------------

struct AnswerCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* screensaverWindow;  // XSCREENSAVER_WINDOW, nullptr when unset
    int exitCode;
    const char* outputStart;  // what standard output begins with (all of it when exact)
    bool outputExact;
    const char* errorNames;   // a word of the one line on standard error; nullptr for none
};

std::ostream& operator<<(std::ostream& out, const AnswerCase& c) {
    return out << c.name;
}

class DemoAnswers : public testing::TestWithParam<AnswerCase> {};

// With no X display at all: a program that went on to open a window would say it cannot and
// end with 1, so each of these answers is given before any window is asked for.
TEST_P(DemoAnswers, AreGivenWithoutAWindowOnTheRightStreamWithTheRightCode) {
    const AnswerCase& c = GetParam();
    ChildOptions options = inSourceTree();
    options.separateErrors = true;
    options.unsetEnvironment = {"DISPLAY", "XSCREENSAVER_WINDOW"};
    if (c.screensaverWindow != nullptr) {
        options.setEnvironment = {{"XSCREENSAVER_WINDOW", c.screensaverWindow}};
        options.unsetEnvironment = {"DISPLAY"};
    }
    std::vector<std::string> argv = {TESSALOON_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

    const tess_test::ChildRun result = tess_test::runToEnd(argv, options, kPatience);

    ASSERT_TRUE(result.exited) << result.output << result.errors;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output << result.errors;
    if (c.outputExact) {
        EXPECT_EQ(result.output, c.outputStart);
    } else {
        EXPECT_EQ(result.output.rfind(c.outputStart, 0), 0u) << result.output;
    }
    if (c.errorNames == nullptr) {
        EXPECT_EQ(result.errors, "");
    } else {
        EXPECT_EQ(result.errors.rfind("tessaloon: ", 0), 0u) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(result.errors.back(), '\n');
        EXPECT_NE(result.errors.find(c.errorNames), std::string::npos) << result.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, DemoAnswers,
    testing::Values(
        AnswerCase{"Help", {"--help"}, nullptr, 0, "Usage: tessaloon", false, nullptr},
        AnswerCase{"Version", {"--version"}, nullptr, 0, "tessaloon " TESSALOON_VERSION "\n", true, nullptr},
        AnswerCase{"VersionAfterOptionsItTakes", {"-root", "--fps", "--version"}, nullptr, 0,
                   "tessaloon " TESSALOON_VERSION "\n", true, nullptr},
        AnswerCase{"UnknownOption", {"--bogus"}, nullptr, 2, "", true, "'--bogus'"},
        AnswerCase{"PlainArgument", {"stray"}, nullptr, 2, "", true, "'stray'"},
        AnswerCase{"FramesZero", {"--frames", "0"}, nullptr, 2, "", true, "--frames"},
        AnswerCase{"FramesWithoutItsValue", {"--frames"}, nullptr, 2, "", true, "--frames"},
        AnswerCase{"BadWindowId", {"--window-id", "0xzz"}, nullptr, 2, "", true, "'0xzz'"},
        AnswerCase{"TwoTargets", {"--root", "--fullscreen"}, nullptr, 2, "", true, "--fullscreen"},
        AnswerCase{"BadScreensaverWindow", {"--root"}, "junk", 2, "", true, "XSCREENSAVER_WINDOW"},
        // Read only by --root: the plain program goes for its own window, and finds no display.
        AnswerCase{"ScreensaverWindowWithoutRootIsNotRead", {}, "junk", 1, "", true, "cannot open the X display"},
        AnswerCase{"BallsBeyondTheirRange", {"--balls", "65"}, nullptr, 2, "", true, "'65' for --balls"},
        AnswerCase{"CellsBelowTheirRange", {"--cells=7"}, nullptr, 2, "", true, "'7' for --cells"},
        AnswerCase{"ThresholdWithAnExponent", {"--threshold", "1e0"}, nullptr, 2, "", true, "'1e0'"},
        AnswerCase{"SpeedTooSlow", {"-speed", "0.05"}, nullptr, 2, "", true, "'0.05' for -speed"},
        AnswerCase{"CameraPastThePole", {"--camera", "0,90,0"}, nullptr, 2, "", true, "--camera"},
        AnswerCase{"RampMissing", {"--ramp", "no/such/ramp.txt"}, nullptr, 2, "", true,
                   "cannot read the ramp 'no/such/ramp.txt': No such file or directory"},
        AnswerCase{"RampADirectory", {"--ramp", "data"}, nullptr, 2, "", true,
                   "cannot read the ramp 'data': not a regular file"},
        AnswerCase{"VersionAfterTheSceneOptions",
                   {"--balls", "64", "--cells", "256", "--threshold", "0.25", "--speed", "10", "--version"}, nullptr,
                   0, "tessaloon " TESSALOON_VERSION "\n", true, nullptr}),
    [](const testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// --- Runs in the demo's own window ------------------------------------------------------------

class DemoOptions : public testing::Test {
protected:
    testing::AssertionResult startDemo(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), TESSALOON_BINARY);
        return demo_.start(arguments, inSourceTree());
    }

    // openbox on the server, ready once it has announced itself on the root window.
    testing::AssertionResult startWindowManager() {
        if (demo_.display() == nullptr) {
            const testing::AssertionResult server = demo_.startServer();
            if (!server) return server;
        }
        ChildOptions options;
        options.setEnvironment = {{"DISPLAY", demo_.displayName()},
                                  {"HOME", home_.path().string()},
                                  {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                  {"XDG_CACHE_HOME", (home_.path() / "cache").string()}};
        if (!windowManager_.start({"openbox", "--sm-disable"}, options)) {
            return testing::AssertionFailure() << windowManager_.error();
        }
        Display* display = demo_.display();
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        const bool ready = tess_test::waitUntil(
            [&] {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                                      XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                                   count == 1;
                if (data != nullptr) XFree(data);
                return found;
            },
            kPatience, 50ms);
        if (!ready) {
            return testing::AssertionFailure() << "openbox never took the screen; it said:\n"
                                               << windowManager_.output();
        }
        return testing::AssertionSuccess();
    }

    // The window at this size (and, when asked, this place), drawn all over by a picture made
    // for that size: the ball that never leaves y = 0 sits on the middle row and reaches above it.
    testing::AssertionResult fills(int width, int height, std::optional<std::pair<int, int>> place = std::nullopt) {
        const bool placed = tess_test::waitUntil(
            [&] {
                const auto geometry = tess_test::windowGeometry(demo_.display(), demo_.window());
                return geometry && geometry->width == width && geometry->height == height &&
                       (!place || (geometry->x == place->first && geometry->y == place->second));
            },
            kPatience, 50ms);
        if (!placed) {
            const auto geometry = tess_test::windowGeometry(demo_.display(), demo_.window());
            testing::AssertionResult failure = testing::AssertionFailure();
            failure << "the window never came to " << width << "x" << height;
            if (geometry) {
                failure << "; it is " << geometry->width << "x" << geometry->height << " at " << geometry->x << ","
                        << geometry->y;
            }
            return failure << "; it said:\n" << demo_.output();
        }
        return demo_.waitForPicture(
            [&](const Screenshot& shot) {
                return shot.width == width && shot.height == height && tess_test::showsOutlinedSurface(shot) &&
                       tess_test::drawsAboveRow(shot, height / 2 - 20);
            },
            "the picture filling " + std::to_string(width) + "x" + std::to_string(height));
    }

    void pressF11() {
        ASSERT_TRUE(demo_.focusWindow());
        ASSERT_TRUE(tess_test::pressKey(demo_.display(), XK_F11));
        ASSERT_TRUE(tess_test::releaseKey(demo_.display(), XK_F11));
    }

    tess_test::DemoOnXvfb demo_{kPatience};
    tess_test::ScratchDirectory home_{"tess-wm-home"};
    ChildProcess windowManager_;  // last: ended before the server goes
};

TEST(DemoFrames, EndTheRunWithZeroByThemselves) {
    for (const char* frames : {"1", "25"}) {
        SCOPED_TRACE(frames);
        tess_test::DemoOnXvfb demo(kPatience);
        ASSERT_TRUE(demo.start({TESSALOON_BINARY, "--frames", frames}, inSourceTree()));
        const std::optional<int> code = demo.program().waitForExit(kPatience);
        ASSERT_TRUE(code) << "still running";
        EXPECT_EQ(*code, 0);
        EXPECT_EQ(demo.output(), "");
    }
}

// A few hundred frames on the field threads and the walk's slabs, each ended cleanly: the run
// ./test.sh makes under ThreadSanitizer too, where any race would be said and fail it.
TEST(DemoFrames, AFewHundredOnTheFieldThreadsEndWithZeroSilently) {
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start({TESSALOON_BINARY, "--frames", "300"}, inSourceTree()));
    const std::optional<int> code = demo.program().waitForExit(kPatience);
    ASSERT_TRUE(code) << "still running";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(demo.output(), "");
}

TEST_F(DemoOptions, FpsPrintsGlxgearsLineEveryFiveSeconds) {
    ASSERT_TRUE(startDemo({"--fps"}));
    const bool reported =
        tess_test::waitUntil([&] { return demo_.output().find('\n') != std::string::npos; }, kPatience, 100ms);
    ASSERT_TRUE(reported) << "no line yet";
    const std::string said = demo_.output();
    const std::string first = said.substr(0, said.find('\n'));
    EXPECT_TRUE(std::regex_match(first, std::regex("[1-9][0-9]* frames in [5-9]\\.[0-9] seconds = +[0-9]+\\.[0-9]{3} FPS")))
        << first;
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

// Standard output here is a file, which the C library fills in blocks: each line must be sent
// as it is printed, not when the program ends. At ten frames a second the run's hundred frames
// take ten seconds and its first line comes after five, so the line is there while it runs.
TEST_F(DemoOptions, FpsLineArrivesWhileTheRunGoesOn) {
    ASSERT_TRUE(startDemo({"--fps", "--max-fps", "10", "--frames", "100"}));
    const bool said = tess_test::waitUntil(
        [&] { return demo_.output().find('\n') != std::string::npos || !demo_.program().running(); }, kPatience, 50ms);
    ASSERT_TRUE(said) << "neither a line nor the end";
    EXPECT_TRUE(demo_.program().running()) << "the line came only with the end: " << demo_.output();
    EXPECT_TRUE(demo_.endsWith(0, "its frames"));
}

struct ScreenCase {
    const char* name;
    bool windowManager;
};

std::ostream& operator<<(std::ostream& out, const ScreenCase& c) {
    return out << c.name;
}

class DemoFullscreen : public DemoOptions, public testing::WithParamInterface<ScreenCase> {
protected:
    void SetUp() override {
        if (GetParam().windowManager) {
            ASSERT_TRUE(startWindowManager());
        }
    }
};

// Through the window manager's fullscreen state where there is one, and sized to the screen
// by the demo itself on a bare server; F11 back gives the 600 x 300 window again.
TEST_P(DemoFullscreen, StartsCoveringTheScreenAndF11GoesToTheWindowAndBack) {
    ASSERT_TRUE(startDemo({"--fullscreen"}));
    ASSERT_TRUE(fills(kScreenWidth, kScreenHeight, std::make_pair(0, 0)));

    ASSERT_NO_FATAL_FAILURE(pressF11());
    ASSERT_TRUE(fills(600, 300));
    ASSERT_NO_FATAL_FAILURE(pressF11());
    ASSERT_TRUE(fills(kScreenWidth, kScreenHeight, std::make_pair(0, 0)));
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

TEST_P(DemoFullscreen, F11TakesThePlainWindowToFullscreenAndBack) {
    ASSERT_TRUE(startDemo({}));
    ASSERT_TRUE(fills(600, 300));

    ASSERT_NO_FATAL_FAILURE(pressF11());
    ASSERT_TRUE(fills(kScreenWidth, kScreenHeight, std::make_pair(0, 0)));
    ASSERT_NO_FATAL_FAILURE(pressF11());
    ASSERT_TRUE(fills(600, 300));
    EXPECT_TRUE(demo_.closeEndsWith(0));
}

// A burst of F11 presses (a key repeated by a tool, say) queued while a frame is drawn is
// taken at once, not a frame per key: the window goes through one change of size, not one per
// press, and ends where the presses take it (an odd number: fullscreen). It used to flicker
// through every state, seconds for a hundred presses. The demo is stopped while the burst is
// queued, so that all of it is waiting when it goes on, whatever the machine's load; the close
// request queued after the burst is taken only once every press before it has been, so the
// sizes counted at the end are all the burst made.
TEST_P(DemoFullscreen, ABurstOfF11IsTakenAtOnce) {
    ASSERT_TRUE(startDemo({}));
    ASSERT_TRUE(fills(600, 300));
    Display* display = demo_.display();
    XSelectInput(display, demo_.window(), StructureNotifyMask);
    ASSERT_TRUE(demo_.focusWindow());
    constexpr int kPresses = 101;
    demo_.program().signal(SIGSTOP);
    ASSERT_TRUE(tess_test::tapKeyInOneBurst(display, XK_F11, kPresses));
    demo_.program().signal(SIGCONT);
    ASSERT_TRUE(fills(kScreenWidth, kScreenHeight, std::make_pair(0, 0)));
    EXPECT_TRUE(demo_.closeEndsWith(0));
    XSync(display, False);

    int sizes = 0;  // the changes of size the window went through
    int width = 600, height = 300;
    XEvent event;
    while (XCheckTypedWindowEvent(display, demo_.window(), ConfigureNotify, &event)) {
        if (event.xconfigure.width != width || event.xconfigure.height != height) ++sizes;
        width = event.xconfigure.width;
        height = event.xconfigure.height;
    }
    EXPECT_EQ(width, kScreenWidth);
    EXPECT_EQ(sizes, 1) << "the window went through " << sizes << " sizes for " << kPresses << " presses";
}

INSTANTIATE_TEST_SUITE_P(Screens, DemoFullscreen,
                         testing::Values(ScreenCase{"BareServer", false}, ScreenCase{"UnderOpenbox", true}),
                         [](const testing::TestParamInfo<ScreenCase>& p) { return std::string(p.param.name); });

// --- The XScreenSaver modes -------------------------------------------------------------------

// How XScreenSaver (or a user) can name the window to draw into.
struct HackCase {
    const char* name;
    std::vector<std::string> arguments;  // {hex} stands for the window's id in hexadecimal, {dec} in decimal
    const char* screensaverWindow;       // the same for XSCREENSAVER_WINDOW; nullptr when unset
};

std::ostream& operator<<(std::ostream& out, const HackCase& c) {
    return out << c.name;
}

std::string namingWindow(std::string text, Window window) {
    for (const auto& [placeholder, id] : {std::make_pair(std::string("{hex}"), hex(window)),
                                          std::make_pair(std::string("{dec}"), std::to_string(window))}) {
        const std::size_t at = text.find(placeholder);
        if (at != std::string::npos) text.replace(at, placeholder.size(), id);
    }
    return text;
}

class DemoAsHack : public testing::TestWithParam<HackCase> {
protected:
    // The root's children: the demo made no window of its own beside the one it was given.
    std::vector<Window> topLevelWindows() {
        Display* display = demo_.display();
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> windows;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
            windows.assign(children, children + count);
        }
        if (children != nullptr) XFree(children);
        return windows;
    }

    tess_test::DemoOnXvfb demo_{kPatience};
};

TEST_P(DemoAsHack, DrawsIntoTheGivenWindowFollowsItsSizeAndEndsWithZeroSayingNothingWhenItGoes) {
    const HackCase& c = GetParam();
    ASSERT_TRUE(demo_.startServer());
    // Titled as the demo's own window is, so that the harness watches it the same way.
    const Window window = tess_test::makeWindow(demo_.display(), kDemoTitle, 400, 300);

    ChildOptions options = inSourceTree();
    options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
    if (c.screensaverWindow != nullptr) {
        options.setEnvironment = {{"XSCREENSAVER_WINDOW", namingWindow(c.screensaverWindow, window)}};
        options.unsetEnvironment.clear();
    }
    std::vector<std::string> argv = {TESSALOON_BINARY};
    for (const std::string& argument : c.arguments) argv.push_back(namingWindow(argument, window));
    ASSERT_TRUE(demo_.start(argv, options));
    ASSERT_EQ(demo_.window(), window);

    EXPECT_TRUE(demo_.waitForPicture(
        [](const Screenshot& shot) { return shot.width == 400 && tess_test::showsOutlinedSurface(shot); },
        "an outlined surface in the test's window"));
    EXPECT_EQ(topLevelWindows(), std::vector<Window>{window});

    demo_.resizeWindow(700, 500);
    EXPECT_TRUE(demo_.waitForPicture(
        [](const Screenshot& shot) {
            return shot.width == 700 && shot.height == 500 && tess_test::showsOutlinedSurface(shot) &&
                   tess_test::drawsAboveRow(shot, 250 - 20);
        },
        "the picture filling the resized window"));

    XDestroyWindow(demo_.display(), window);
    XSync(demo_.display(), False);
    const std::optional<int> code = demo_.program().waitForExit(kPatience);
    ASSERT_TRUE(code) << "still running after its window went; it said:\n" << demo_.output();
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(demo_.output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Namings, DemoAsHack,
    testing::Values(HackCase{"WindowIdInHexadecimal", {"--window-id", "{hex}"}, nullptr},
                    HackCase{"WindowIdInDecimalAfterEquals", {"-window-id={dec}"}, nullptr},
                    HackCase{"ScreensaverWindowWithRoot", {"--root"}, "{dec}"},
                    // XScreenSaver's settings app runs the hack's command with the preview's
                    // window appended; the id goes before anything the environment says.
                    HackCase{"PreviewAsTheSettingsAppRunsIt", {"--root", "--window-id", "{hex}"}, nullptr},
                    HackCase{"PreviewWithTheWindowIdFirst", {"-window-id", "{hex}", "-root"}, "junk"}),
    [](const testing::TestParamInfo<HackCase>& p) { return std::string(p.param.name); });

// XSCREENSAVER_WINDOW is XScreenSaver's word to a hack started with --root: the program
// without options opens its own window and leaves the one named there alone.
TEST(DemoWithoutOptions, OpensItsOwnWindowWhicheverWindowTheEnvironmentNames) {
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    const Window named = tess_test::makeWindow(demo.display(), "named", 400, 300);
    ChildOptions options = inSourceTree();
    options.setEnvironment = {{"XSCREENSAVER_WINDOW", hex(named)}};
    ASSERT_TRUE(demo.start({TESSALOON_BINARY}, options));
    EXPECT_NE(demo.window(), named);
    EXPECT_TRUE(demo.waitForPicture(
        [](const Screenshot& shot) { return shot.width == 600 && tess_test::showsOutlinedSurface(shot); },
        "an outlined surface in the demo's own 600 x 300 window"));
    EXPECT_TRUE(demo.closeEndsWith(0));
}

TEST(DemoAsHackFailures, AWindowThatIsNotThereIsNamedInOneLine) {
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    // Ids of another client's range: none of them is a window on this fresh server.
    const std::string id = "0x5a00007";
    ASSERT_TRUE(demo.startProgram({TESSALOON_BINARY, "--window-id", id}, inSourceTree()));
    EXPECT_TRUE(tess_test::failsWithOneLine(demo.program(), kPatience));
    EXPECT_NE(demo.output().find(id), std::string::npos) << demo.output();
}

// A window no program can draw in: refused in one line, before GL is tried on it.
TEST(DemoAsHackFailures, AnInputOnlyWindowIsRefusedInOneLine) {
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    Display* display = demo.display();
    XSetWindowAttributes attributes{};
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, InputOnly,
                                        CopyFromParent, 0, &attributes);
    XMapWindow(display, window);
    XSync(display, False);
    ASSERT_TRUE(demo.startProgram({TESSALOON_BINARY, "--window-id", hex(window)}, inSourceTree()));
    EXPECT_TRUE(tess_test::failsWithOneLine(demo.program(), kPatience));
    EXPECT_NE(demo.output().find("InputOnly"), std::string::npos) << demo.output();
}

// The host's window destroyed while the demo starts in it, at any moment: the run ends as it
// ends when the window goes later, with 0 and not a word; or, gone before the demo first looked
// at it, with the line naming a window that is not there. Never Xlib's error page, never a hang.
TEST(DemoAsHackFailures, AWindowDestroyedDuringStartUpEndsTheRunQuietly) {
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    Display* display = demo.display();
    for (int round = 0; round < 4; ++round) {
        for (const int delay : {0, 5, 20, 50}) {
            SCOPED_TRACE("destroyed " + std::to_string(delay) + " ms after the start, round " + std::to_string(round));
            const Window window = tess_test::makeWindow(display, "host", 300, 200);
            const std::string id = hex(window);
            ASSERT_TRUE(demo.startProgram({TESSALOON_BINARY, "--window-id", id}, inSourceTree()));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            XDestroyWindow(display, window);
            XSync(display, False);
            const std::optional<int> code = demo.program().waitForExit(kPatience);
            ASSERT_TRUE(code) << "still running; it said:\n" << demo.output();
            const std::string said = demo.output();
            const bool quiet = *code == 0 && said.empty();
            const bool neverSeen = *code == 1 && said.rfind("tessaloon: there is no window " + id + " ", 0) == 0 &&
                                   std::count(said.begin(), said.end(), '\n') == 1;
            EXPECT_TRUE(quiet || neverSeen) << "ended with " << *code << ", saying:\n" << said;
        }
    }
}

TEST(DemoOnTheRoot, DrawsTheWholeScreenWithoutAWindowOfItsOwnAndEscapeEndsIt) {
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    ChildOptions options = inSourceTree();
    options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
    ASSERT_TRUE(demo.startProgram({TESSALOON_BINARY, "--root"}, options));

    Display* display = demo.display();
    Screenshot shot;
    const bool drawn = tess_test::waitUntil(
        [&] {
            shot = tess_test::readWindowPixels(display, DefaultRootWindow(display));
            return shot.width == kScreenWidth && shot.height == kScreenHeight && tess_test::showsOutlinedSurface(shot) &&
                   tess_test::drawsAboveRow(shot, kScreenHeight / 2 - 20);
        },
        kPatience, 100ms);
    if (!drawn) {
        ADD_FAILURE() << "no outlined surface over the root (last picture in "
                      << tess_test::writeFailurePicture(shot, "root-failure.ppm") << "); it said:\n" << demo.output();
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_NE(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count), 0);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(count, 0u) << "a window of its own";
    EXPECT_TRUE(demo.escapeEndsWith(0));
}

}  // namespace
}  // namespace tess_app_test
