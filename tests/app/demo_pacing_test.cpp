// The paced modes of the real demo under Xvfb: --realtime and --max-fps take the wall time
// their steps and frames say, and report the steps on the --fps line; a hack in a window
// that is unmapped, or wholly covered, draws nothing until it can be seen again and then goes
// on from the state it would have reached; and Escape held while a hack runs is the host's,
// not the hack's.
// Only lower bounds of the wall time are checked: sleeping can only make a run longer.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <array>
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
#include "tests/support/wait_until.h"
#include "tests/support/x_window.h"

namespace tess_app_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The whole run as its --fps lines say it, every five seconds and the last part at the end.
struct FpsReport {
    int frames = 0;
    double seconds = 0.0;
    long long steps = 0;
    int lines = 0;
};

std::optional<FpsReport> wholeReport(const std::string& output) {
    static const std::regex line("([0-9]+) frames in ([0-9]+\\.[0-9]) seconds = +[0-9]+\\.[0-9]{3} FPS, ([0-9]+) steps\n");
    std::optional<FpsReport> whole;
    for (std::sregex_iterator at(output.begin(), output.end(), line), end; at != end; ++at) {
        if (!whole) whole = FpsReport{};
        whole->frames += std::stoi((*at)[1]);
        whole->seconds += std::stod((*at)[2]);
        whole->steps += std::stoll((*at)[3]);
        ++whole->lines;
    }
    return whole;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What a realtime run promises whatever the machine's load: no more steps than its wall time
// holds (sixty a second, within what each line's one decimal and the first frame's step leave
// open), and every frame at least one step and at most mostStepsPerFrame: a frame held up
// longer than that starts the clock again and takes one, so what a stall misses is lost and
// no lower bound of the wall time's steps holds. Time the window could not be seen is the
// exception, and what the hack promises of it: the first frame seen again takes every step
// that time holds. When each step falls due is the animation clock's, whose own tests hold it
// to the step.
void expectStepsOfTheWallTime(const FpsReport& report, int mostStepsPerFrame, double unseenSeconds = 0.0) {
    const double roundings = 3.0 * report.lines + 1.0;
    EXPECT_LE(static_cast<double>(report.steps), 60.0 * report.seconds + roundings)
        << report.steps << " steps in " << report.seconds << " s";
    EXPECT_GE(report.steps, report.frames);
    if (unseenSeconds == 0.0) {
        EXPECT_LE(report.steps, static_cast<long long>(mostStepsPerFrame) * report.frames)
            << report.steps << " steps in " << report.frames << " frames";
    } else {
        EXPECT_GE(static_cast<double>(report.steps), 60.0 * unseenSeconds - 2.0 + (report.frames - 1))
            << "the time unseen was not caught up: " << report.steps << " steps";
    }
}

struct PacedRun {
    const char* name;
    std::vector<std::string> arguments;
    int frames;
    double leastSeconds;  // that many frames cannot be drawn faster at this pace
    int mostStepsPerFrame;  // in real time: the steps a frame at this pace may take; 0 for one a frame
};

class DemoPacing : public testing::TestWithParam<PacedRun> {};

TEST_P(DemoPacing, TakesTheTimeItsStepsAndFramesSayAndReportsTheSteps) {
    const PacedRun& c = GetParam();
    tess_test::DemoOnXvfb demo(kPatience);
    std::vector<std::string> argv = {TESSALOON_BINARY, "--fps"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(demo.start(argv, inSourceTree()));
    ASSERT_TRUE(demo.endsWith(0, "its frames"));
    EXPECT_GE(secondsSince(start), c.leastSeconds);

    const std::optional<FpsReport> report = wholeReport(demo.output());
    ASSERT_TRUE(report) << "no --fps line with the steps; it said:\n" << demo.output();
    EXPECT_EQ(report->frames, c.frames);
    EXPECT_GE(report->seconds, c.leastSeconds - 0.05);
    if (c.mostStepsPerFrame > 0) {
        expectStepsOfTheWallTime(*report, c.mostStepsPerFrame);
    } else {
        EXPECT_EQ(report->steps, c.frames) << "one step per frame";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paces, DemoPacing,
    testing::Values(
        // 120 frames in real time: step 120 falls due 118.5 steps after the first. A frame may
        // take four steps at the display's pace, and six at 24 a second (three, and three more
        // of room for a stall, as at sixty).
        PacedRun{"Realtime", {"--realtime", "--frames", "120"}, 120, 1.9, 4},
        PacedRun{"MaxFps", {"--max-fps", "10", "--frames", "20"}, 20, 1.9, 0},
        PacedRun{"RealtimeUnderACap", {"--realtime", "--max-fps", "24", "--frames", "48"}, 48, 1.9, 6}),
    [](const testing::TestParamInfo<PacedRun>& p) { return std::string(p.param.name); });

// A window of the test's own, drawn into as XScreenSaver's is, by the hack in real time.
class DemoAsPacedHack : public testing::Test {
protected:
    testing::AssertionResult startHack(int frames) {
        const testing::AssertionResult server = demo_.startServer();
        if (!server) return server;
        window_ = tess_test::makeWindow(demo_.display(), kDemoTitle, 400, 300);
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window_);
        tess_test::ChildOptions options = inSourceTree();
        options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
        start_ = Clock::now();
        const testing::AssertionResult started =
            demo_.start({TESSALOON_BINARY, "--window-id", id, "--fps", "--frames", std::to_string(frames)}, options);
        if (!started) return started;
        return demo_.waitForPicture([](const tess_test::Screenshot& shot) { return tess_test::showsOutlinedSurface(shot); },
                                    "an outlined surface in the test's window");
    }

    // Runs a hack of kFrames frames whose window cannot be seen for kUnseenSeconds between
    // hide and show: it must end only once it has drawn its frames while seen, with the steps
    // of the whole run.
    template <typename Hide, typename Show>
    void expectNothingDrawnWhileUnseen(Hide hide, Show show) {
        constexpr int kFrames = 150;  // two and a half seconds at most sixty a second
        constexpr double kUnseenSeconds = 3.0;
        ASSERT_TRUE(startHack(kFrames));
        hide();
        XSync(demo_.display(), False);
        std::this_thread::sleep_for(std::chrono::duration<double>(kUnseenSeconds));
        ASSERT_TRUE(demo_.program().running()) << "ended while its window was unseen; it said:\n" << demo_.output();
        show();
        XSync(demo_.display(), False);

        ASSERT_TRUE(demo_.endsWith(0, "its frames"));
        const std::optional<FpsReport> report = wholeReport(demo_.output());
        ASSERT_TRUE(report) << demo_.output();
        EXPECT_EQ(report->frames, kFrames);
        // Its frames need at least 2.5 s of being seen, so the run took that and the time unseen.
        EXPECT_GE(report->seconds, kFrames / 60.0 + kUnseenSeconds - 0.3);
        // The animation kept time while unseen: its steps were all taken.
        expectStepsOfTheWallTime(*report, 4, kUnseenSeconds);
    }

    tess_test::DemoOnXvfb demo_{kPatience};
    Window window_ = 0;
    Clock::time_point start_;
};

TEST_F(DemoAsPacedHack, DrawsNothingWhileItsWindowIsUnmappedAndGoesOnWhenItIsMappedAgain) {
    expectNothingDrawnWhileUnseen([&] { XUnmapWindow(demo_.display(), window_); },
                                  [&] { XMapWindow(demo_.display(), window_); });
}

// Another window over the whole of it, on a server without a compositor: fully obscured.
TEST_F(DemoAsPacedHack, DrawsNothingWhileItsWindowIsWhollyCoveredAndGoesOnWhenUncovered) {
    Window cover = 0;
    expectNothingDrawnWhileUnseen([&] { cover = tess_test::makeWindow(demo_.display(), "cover", 500, 400); },
                                  [&] { XDestroyWindow(demo_.display(), cover); });
}



// The --fps line keeps its five seconds while nothing is drawn: a period wholly unseen is
// reported as it ends, with no frame, not with the first frame drawn after it.
TEST_F(DemoAsPacedHack, ReportsTheFrameRateOnTimeWhileItsWindowIsUnseen) {
    ASSERT_TRUE(startHack(1000000));
    XUnmapWindow(demo_.display(), window_);
    XSync(demo_.display(), False);
    static const std::regex unseenPeriod("(^|\n)0 frames in [0-9]+\\.[0-9] seconds = +0\\.000 FPS, 0 steps\n");
    EXPECT_TRUE(tess_test::waitUntil([&] { return std::regex_search(demo_.output(), unseenPeriod); }, kPatience, 100ms))
        << "no line for a period it could not be seen in; it said:\n" << demo_.output();
    EXPECT_TRUE(demo_.program().running());
}

TEST_F(DemoAsPacedHack, GoesOnWhileEscapeIsHeld) {
    constexpr int kFrames = 90;
    ASSERT_TRUE(startHack(kFrames));
    ASSERT_TRUE(tess_test::pressKey(demo_.display(), XK_Escape));
    const testing::AssertionResult ended = demo_.endsWith(0, "its frames");
    tess_test::releaseKey(demo_.display(), XK_Escape);
    ASSERT_TRUE(ended);
    const std::optional<FpsReport> report = wholeReport(demo_.output());
    ASSERT_TRUE(report) << demo_.output();
    EXPECT_EQ(report->frames, kFrames) << "every frame drawn: Escape did not end it";
}

// --root on a server without a compositor: while the windows above the root leave nothing
// of it to be seen, the hack draws nothing; a column of it left is enough to draw on.
struct RootCover {
    const char* name;
    // The covering windows, in 1/4 of the screen's width and height each: x, y, width, height.
    std::vector<std::array<int, 4>> quarters;
    int shortOfTheRight;  // pixels taken off the right of the rightmost window
    bool covered;
};

std::ostream& operator<<(std::ostream& out, const RootCover& c) { return out << c.name; }

class DemoOnACoveredRoot : public testing::TestWithParam<RootCover> {};

TEST_P(DemoOnACoveredRoot, DrawsNothingWhileNothingOfTheRootCanBeSeen) {
    const RootCover& c = GetParam();
    constexpr int kFrames = 150;  // two and a half seconds at sixty a second
    constexpr double kCoveredSeconds = 3.0;
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    Display* display = demo.display();
    const Window root = DefaultRootWindow(display);
    tess_test::ChildOptions options = inSourceTree();
    options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
    ASSERT_TRUE(demo.startProgram(
        {TESSALOON_BINARY, "--root", "--fps", "--max-fps", "60", "--frames", std::to_string(kFrames)}, options));
    ASSERT_TRUE(tess_test::waitUntil(
        [&] { return tess_test::showsOutlinedSurface(tess_test::readWindowPixels(display, root)); }, kPatience, 50ms))
        << "no picture on the root; it said:\n" << demo.output();

    const int quarterWidth = DisplayWidth(display, DefaultScreen(display)) / 4;
    const int quarterHeight = DisplayHeight(display, DefaultScreen(display)) / 4;
    std::vector<Window> covers;
    for (std::size_t i = 0; i < c.quarters.size(); ++i) {
        const std::array<int, 4>& q = c.quarters[i];
        const int width = q[2] * quarterWidth - (i + 1 == c.quarters.size() ? c.shortOfTheRight : 0);
        covers.push_back(XCreateSimpleWindow(display, root, q[0] * quarterWidth, q[1] * quarterHeight,
                                             static_cast<unsigned int>(width),
                                             static_cast<unsigned int>(q[3] * quarterHeight), 0,
                                             BlackPixel(display, 0), WhitePixel(display, 0)));
        XMapWindow(display, covers.back());
    }
    XSync(display, False);
    if (!c.covered) {
        // A column of the root is still there to draw on: the frames come, and the run ends.
        EXPECT_TRUE(demo.endsWith(0, "its frames, drawn beside the windows"));
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kCoveredSeconds));
    ASSERT_TRUE(demo.program().running()) << "it went on drawing under the cover; it said:\n" << demo.output();
    for (const Window cover : covers) XDestroyWindow(display, cover);
    XSync(display, False);
    ASSERT_TRUE(demo.endsWith(0, "its frames"));
    const std::optional<FpsReport> report = wholeReport(demo.output());
    ASSERT_TRUE(report) << demo.output();
    EXPECT_EQ(report->frames, kFrames);
    EXPECT_GE(report->seconds, kFrames / 60.0 + kCoveredSeconds - 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Covers, DemoOnACoveredRoot,
    testing::Values(RootCover{"OneWindowOverAll", {{0, 0, 4, 4}}, 0, true},
                    RootCover{"TwoWindowsTogether", {{0, 0, 4, 2}, {0, 2, 4, 2}}, 0, true},
                    RootCover{"AllButAColumn", {{0, 0, 4, 4}}, 1, false}),
    [](const testing::TestParamInfo<RootCover>& p) { return std::string(p.param.name); });

// SIGTERM (XScreenSaver's way of ending a hack) and SIGINT end the run as a held Escape
// does: with 0, after the last part of an --fps period, and nothing else said.
struct StopCase {
    const char* name;
    int signalNumber;
    bool hack;  // in a window of the test's, paced; else the demo's own window, flat out
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) { return out << c.name; }

class DemoStopped : public testing::TestWithParam<StopCase> {};

TEST_P(DemoStopped, EndsWithZeroAfterItsLastPeriod) {
    const StopCase& c = GetParam();
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    std::vector<std::string> argv = {TESSALOON_BINARY, "--fps"};
    tess_test::ChildOptions options = inSourceTree();
    options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
    if (c.hack) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", tess_test::makeWindow(demo.display(), kDemoTitle, 400, 300));
        argv.insert(argv.end(), {"--root", "--window-id", id});
    }
    ASSERT_TRUE(demo.start(argv, options));
    ASSERT_TRUE(demo.waitForPicture([](const tess_test::Screenshot& shot) { return tess_test::showsOutlinedSurface(shot); },
                                    "an outlined surface"));
    demo.program().signal(c.signalNumber);
    ASSERT_TRUE(demo.endsWith(0, "the signal"));

    const std::string said = demo.output();
    if (c.hack) {
        // The run is far shorter than a period: its one line is the part the signal cut off.
        static const std::regex lastPart("[1-9][0-9]* frames in [0-4]\\.[0-9] seconds = +[0-9.]+ FPS, [1-9][0-9]* steps\n");
        EXPECT_TRUE(std::regex_match(said, lastPart)) << said;
    } else {
        EXPECT_EQ(said.find("tessaloon:"), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, DemoStopped,
                         testing::Values(StopCase{"HackTerminated", SIGTERM, true},
                                         StopCase{"HackInterrupted", SIGINT, true},
                                         StopCase{"WindowTerminated", SIGTERM, false},
                                         StopCase{"WindowInterrupted", SIGINT, false}),
                         [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

TEST(DemoPacedWindow, EscapeStillEndsItsOwnWindow) {
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start({TESSALOON_BINARY, "--realtime", "--max-fps", "30"}, inSourceTree()));
    EXPECT_TRUE(demo.waitForPicture([](const tess_test::Screenshot& shot) { return tess_test::showsOutlinedSurface(shot); },
                                    "an outlined surface"));
    EXPECT_TRUE(demo.escapeEndsWith(0));
}

}  // namespace
}  // namespace tess_app_test
