// The shell's loop rules, run to the end against the scripted platform with the real frame,
// field and renderer drawing into a headless GL context.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "app/demo_identity.h"
#include "app/shell.h"
#include "field/metaballs.h"
#include "tests/app/scripted_platform.h"
#include "tests/support/allocation_interposer.h"

namespace {

using E = ScriptedEvent;

// The grid's two arrays are the only requests of a megabyte or more that the start-up makes.
constexpr std::size_t kLargeRequest = std::size_t{1} << 20;

// Every run starts a scene of its own, whose animation starts at angle 0.
constexpr int kFirstAngle = 0;

// The scene's angle A when the run's last frame was presented (where it began without one).
int angleAtLastPresent(const PlatformRecord& record) {
    return record.anglesAtPresent.empty() ? kFirstAngle : record.anglesAtPresent.back();
}

struct LoopCase {
    const char* name;
    PlatformScript script;
    int exitCode;
    int polls;
    int presents;  // frames drawn
    int dispatches;
    int quitsPosted;
    int frameLimit = 0;  // --frames; 0 for none
};

std::ostream& operator<<(std::ostream& out, const LoopCase& c) {
    return out << c.name;
}

class ShellLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(ShellLoop, EndsAsTheRulesSay) {
    const LoopCase& c = GetParam();
    setPlatformScript(c.script);
    const int angleBefore = kFirstAngle;
    DemoOptions options;
    options.frameLimit = c.frameLimit;

    const int exitCode = runShell(options);

    const PlatformRecord& record = platformRecord();
    ASSERT_FALSE(record.runaway) << "the loop did not end";
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(record.polls, c.polls);
    EXPECT_EQ(record.presents, c.presents);
    EXPECT_EQ(record.dispatches, c.dispatches);
    EXPECT_EQ(record.quitsPosted, c.quitsPosted);
    // Every frame presented was drawn, and each drawn frame is one animation step.
    EXPECT_EQ((angleAtLastPresent(record) - angleBefore + 360) % 360, c.presents % 360);

    const std::vector<std::string> order = {"open", "create", "show", "close"};
    EXPECT_EQ(record.calls, order);
    EXPECT_TRUE(record.sceneStoppedBeforeClose);
    // The window as it always was: never a sleep, never a look at whether it can be seen.
    EXPECT_EQ(record.waits, 0);
    EXPECT_EQ(record.visibilityLooks, 0);
    EXPECT_EQ(record.swapSyncs, 0);
}

PlatformScript escapeHeld(const std::string& pattern, std::vector<ScriptedEvent> events = {}) {
    PlatformScript script;
    script.escape = pattern;
    script.queuedEvents = std::move(events);
    return script;
}

PlatformScript quitWaiting(int code) {
    PlatformScript script;
    script.quitPostedBeforeLoop = true;
    script.quitCodeBeforeLoop = code;
    return script;
}

// Held Escape posts a quit each iteration and skips drawing and dispatch; the iteration that
// polls the quit still finishes (drawing unless Escape is still down), and the loop ends.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ShellLoop,
    testing::Values(
        // name, script, exit code, polls, frames drawn, dispatches, quits posted
        LoopCase{"EscapeHeldThroughout", escapeHeld("E"), 0, 2, 0, 0, 2},
        LoopCase{"EscapeHeldWithAnEventWaiting", escapeHeld("E", {E::kOther}), 0, 2, 0, 0, 2},
        LoopCase{"EscapeTappedOnce", escapeHeld("E."), 0, 2, 1, 1, 1},
        LoopCase{"IdleFramesThenEscape", escapeHeld("...E"), 0, 5, 3, 0, 2},
        LoopCase{"CloseRequest", escapeHeld(".", {E::kCloseRequest}), 0, 2, 2, 2, 1},
        LoopCase{"EventsQueuedAheadOfTheQuitComeFirst",
                 escapeHeld(".", {E::kCloseRequest, E::kOther, E::kOther}), 0, 4, 4, 4, 1},
        LoopCase{"QuitCodeIsReturned", quitWaiting(5), 5, 1, 1, 1, 0}),
    [](const testing::TestParamInfo<LoopCase>& p) { return std::string(p.param.name); });

// A frame limit is counted at the present: the loop ends right after the last one allowed
// (with that iteration's event still dispatched), with 0, and posts no quit of its own.
INSTANTIATE_TEST_SUITE_P(
    FrameLimits, ShellLoop,
    testing::Values(
        // name, script, exit code, polls, frames drawn, dispatches, quits posted, frame limit
        LoopCase{"OneFrame", escapeHeld("."), 0, 1, 1, 0, 0, 1},
        LoopCase{"ThreeFrames", escapeHeld("."), 0, 3, 3, 0, 0, 3},
        LoopCase{"EventsDispatchedUpToTheLastFrame", escapeHeld(".", {E::kOther, E::kOther, E::kOther}), 0, 2, 2, 2,
                 0, 2},
        LoopCase{"EscapeBeforeTheLimit", escapeHeld("..E"), 0, 4, 2, 0, 2, 10},
        LoopCase{"CloseOnTheLastFrame", escapeHeld(".", {E::kCloseRequest}), 0, 1, 1, 1, 1, 1},
        LoopCase{"PolledQuitKeepsItsCodeOnTheLastFrame", quitWaiting(5), 5, 1, 1, 1, 0, 1}),
    [](const testing::TestParamInfo<LoopCase>& p) { return std::string(p.param.name); });

TEST(ShellStart, HandsTheWindowTargetToWindowCreation) {
    const WindowTarget targets[] = {WindowTarget::kWindow, WindowTarget::kFullscreen, WindowTarget::kExistingWindow,
                                    WindowTarget::kRootWindow};
    for (WindowTarget target : targets) {
        SCOPED_TRACE("target " + std::to_string(static_cast<int>(target)));
        // Closed, since Escape is no way out of another program's window.
        setPlatformScript(escapeHeld(".", {E::kCloseRequest}));
        DemoOptions options;
        options.target = target;
        options.windowId = 0x2a00007u + static_cast<unsigned>(target);

        EXPECT_EQ(runShell(options), 0);

        EXPECT_EQ(platformRecord().target, target);
        EXPECT_EQ(platformRecord().windowId, options.windowId);
    }
}

// The steps each present took, from the angle A the scripted platform saw at each (the first
// from where the run began).
std::vector<int> stepsPerPresent(const PlatformRecord& record, int angleBefore) {
    std::vector<int> steps;
    int previous = angleBefore;
    for (int angle : record.anglesAtPresent) {
        steps.push_back((angle - previous + 360) % 360);
        previous = angle;
    }
    return steps;
}

DemoOptions pacedOptions(bool realtime, int maxFps, int frames, WindowTarget target = WindowTarget::kWindow) {
    DemoOptions options;
    options.realtime = realtime;
    options.maxFps = maxFps;
    options.frameLimit = frames;
    options.target = target;
    return options;
}

// The paced loop asks the swap to keep the display's pace and draws a frame only when one is
// due: at a cap alone one step per frame, in real time one or more. At one frame a second,
// far slower than a frame draws even sanitized on a loaded machine, it sleeps before every
// frame but the first.
TEST(ShellPacing, SleepsBetweenFramesAndStepsAsTheOptionsSay) {
    struct Case {
        const char* name;
        DemoOptions options;
        bool sleepsEveryFrame;
    };
    for (const Case& c : {Case{"realtime", pacedOptions(true, 0, 12), false},
                          Case{"cap", pacedOptions(false, 1, 3), true},
                          Case{"realtime under a cap", pacedOptions(true, 1, 3), true}}) {
        SCOPED_TRACE(c.name);
        setPlatformScript(escapeHeld("."));
        const int angleBefore = kFirstAngle;

        EXPECT_EQ(runShell(c.options), 0);

        const PlatformRecord& record = platformRecord();
        ASSERT_FALSE(record.runaway);
        EXPECT_EQ(record.presents, c.options.frameLimit);
        EXPECT_EQ(record.swapSyncs, 1);
        if (c.sleepsEveryFrame) {
            EXPECT_GE(record.waits, c.options.frameLimit - 1);
        }
        EXPECT_EQ(record.quitsPosted, 0);
        for (int steps : stepsPerPresent(record, angleBefore)) {
            if (c.options.realtime) {
                EXPECT_GE(steps, 1);
            } else {
                EXPECT_EQ(steps, 1);
            }
        }
    }
}

// A --fps line reaches standard output when it is printed, also when that is a file (where
// the C library would otherwise hold it until the end): the run is stopped by the first
// present that finds it there. At ten frames a second a hundred take ten seconds, the first
// line comes after five.
TEST(ShellFrameRate, ItsLineReachesAFileAtOnce) {
    const int file = memfd_create("tess-shell-output", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    std::fflush(stdout);
    const int standardOutput = dup(STDOUT_FILENO);
    ASSERT_EQ(dup2(file, STDOUT_FILENO), STDOUT_FILENO);
    PlatformScript script = escapeHeld(".");
    script.quitOnceOutputArrives = true;
    setPlatformScript(script);
    DemoOptions options = pacedOptions(false, 10, 100);
    options.reportFrameRate = true;
    const int code = runShell(options);
    std::fflush(stdout);
    dup2(standardOutput, STDOUT_FILENO);
    close(standardOutput);

    EXPECT_EQ(code, 0);
    const PlatformRecord& record = platformRecord();
    ASSERT_FALSE(record.runaway);
    EXPECT_GT(record.presentsBeforeOutput, 0) << "the line reached the file only at the end, after "
                                              << record.presents << " frames";
    char line[128] = {};
    EXPECT_GT(pread(file, line, sizeof line - 1, 0), 0);
    close(file);
    EXPECT_NE(std::string(line).find(" frames in "), std::string::npos) << line;
}

// Nothing is drawn while the window cannot be seen; afterwards a realtime run goes on from
// the state it would have reached (more than one step at once), a capped one from the next.
TEST(ShellPacing, DrawsNothingWhileHiddenAndGoesOnAfterwards) {
    for (const bool realtime : {true, false}) {
        SCOPED_TRACE(realtime ? "realtime" : "cap");
        PlatformScript script = escapeHeld(".");
        script.hideAfterPresents = 3;
        script.hiddenLooks = 4;  // each a sleep of a tenth of a second: 24 steps fall due
        setPlatformScript(script);
        const int angleBefore = kFirstAngle;

        EXPECT_EQ(runShell(pacedOptions(realtime, realtime ? 0 : 60, 6)), 0);

        const PlatformRecord& record = platformRecord();
        ASSERT_FALSE(record.runaway);
        EXPECT_EQ(record.presents, 6);
        EXPECT_EQ(record.presentsWhileHidden, 0);
        const std::vector<int> steps = stepsPerPresent(record, angleBefore);
        ASSERT_EQ(steps.size(), 6u);
        if (realtime) {
            EXPECT_GT(steps[3], 4) << "the first frame seen again";
        } else {
            EXPECT_EQ(steps[3], 1);
        }
    }
}

// Held Escape ends a run in the program's own window, paced or not, but not one drawn into
// another program's window: a hack there goes on (to its frame limit here).
TEST(ShellPacing, EscapeBelongsToTheHostInAnotherProgramsWindow) {
    struct Case {
        const char* name;
        DemoOptions options;
        int presents;
        int quitsPosted;
    };
    for (const Case& c : {Case{"hack", pacedOptions(true, 0, 8, WindowTarget::kExistingWindow), 8, 0},
                          Case{"hack in the default loop", pacedOptions(false, 0, 8, WindowTarget::kExistingWindow), 8,
                               0},
                          Case{"root", pacedOptions(true, 0, 8, WindowTarget::kRootWindow), 0, 1},
                          Case{"own window", pacedOptions(false, 50, 8), 0, 1}}) {
        SCOPED_TRACE(c.name);
        setPlatformScript(escapeHeld("E"));

        EXPECT_EQ(runShell(c.options), 0);

        EXPECT_FALSE(platformRecord().runaway);
        EXPECT_EQ(platformRecord().presents, c.presents);
        EXPECT_EQ(platformRecord().quitsPosted, c.quitsPosted);
    }
}

// A close in the paced loop ends it as in the default one, without a frame after the close.
TEST(ShellPacing, CloseRequestEndsItWithZero) {
    setPlatformScript(escapeHeld(".", {E::kOther, E::kCloseRequest}));

    EXPECT_EQ(runShell(pacedOptions(true, 0, 0)), 0);

    const PlatformRecord& record = platformRecord();
    EXPECT_FALSE(record.runaway);
    EXPECT_EQ(record.dispatches, 2);
    EXPECT_EQ(record.presents, 0);
    EXPECT_EQ(record.quitsPolled, 1);
}

TEST(ShellStart, WithoutAWindowDrawsNothingAndFails) {
    PlatformScript script;
    script.windowCanBeCreated = false;
    setPlatformScript(script);

    EXPECT_NE(runShell(), 0);

    const PlatformRecord& record = platformRecord();
    EXPECT_EQ(record.polls, 0);
    EXPECT_EQ(record.presents, 0);
    const std::vector<std::string> order = {"open", "create", "close"};
    EXPECT_EQ(record.calls, order);
}

class ShellStartWithoutGridStorage : public testing::TestWithParam<int> {};

// Either of the grid's two arrays refused: one line on standard error, no frame, the storage
// given back, a failing exit code.
TEST_P(ShellStartWithoutGridStorage, SaysSoAndFails) {
    setPlatformScript(escapeHeld("."));
    tess_test::refuseRequestOfAtLeast(kLargeRequest, GetParam());
    testing::internal::CaptureStderr();

    const int exitCode = runShell();

    const std::string errors = testing::internal::GetCapturedStderr();
    const bool refused = tess_test::refusalMade();
    tess_test::withdrawRefusal();
    ASSERT_TRUE(refused) << "the grid never asked for that array";
    EXPECT_NE(exitCode, 0);
    EXPECT_EQ(errors, "tessaloon: cannot allocate the cube grid storage\n");
    const PlatformRecord& record = platformRecord();
    EXPECT_EQ(record.polls, 0);
    EXPECT_EQ(record.presents, 0);
    EXPECT_TRUE(record.sceneStoppedBeforeClose);
    EXPECT_EQ(record.calls.back(), "close");
}

INSTANTIATE_TEST_SUITE_P(Arrays, ShellStartWithoutGridStorage, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(p.param == 0 ? "Vertices" : "Cubes");
                         });

// --- The viewer's input ------------------------------------------------------------------

ViewerInput typed(char character) { return typedKey(character); }

// The inputs queued as events, then whatever follows them.
PlatformScript withInputs(std::vector<ViewerInput> inputs, const std::string& escape = ".",
                          std::vector<ScriptedEvent> after = {E::kCloseRequest}) {
    PlatformScript script = escapeHeld(escape);
    script.queuedEvents.assign(inputs.size(), E::kViewerInput);
    script.queuedEvents.insert(script.queuedEvents.end(), after.begin(), after.end());
    script.viewerInputs = std::move(inputs);
    return script;
}

// In the demo's own window each input reaches the scene before the next frame (a key lays
// the field out anew) and the title says what differs; in another program's window none is
// taken and its title is left alone; at the defaults no title is ever set.
TEST(ShellViewer, TakesInputInItsOwnWindowAloneAndTitlesWhatDiffers) {
    const std::string title = kDemoTitle;
    for (const WindowTarget target : {WindowTarget::kWindow, WindowTarget::kFullscreen, WindowTarget::kExistingWindow,
                                      WindowTarget::kRootWindow}) {
        SCOPED_TRACE(static_cast<int>(target));
        const bool own = target == WindowTarget::kWindow || target == WindowTarget::kFullscreen;
        setPlatformScript(withInputs({typed('B'), typed('C')}));
        DemoOptions options;
        options.target = target;

        EXPECT_EQ(runShell(options), 0);

        const PlatformRecord& record = platformRecord();
        ASSERT_FALSE(record.runaway);
        EXPECT_EQ(record.viewerInputTaken, own);
        EXPECT_EQ(record.viewerInputsHandedOn, own ? 2 : 0);
        const std::vector<std::string> titles = {title + " - 4 balls", title + " - 4 balls, 48 cells"};
        EXPECT_EQ(record.titles, own ? titles : std::vector<std::string>{});
        // Drawn before each event is handled: the first frame at the start's layout.
        EXPECT_EQ(record.ballsAtPresent.front(), 3);
        EXPECT_EQ(record.ballsAtPresent.back(), own ? 4 : 3);
        EXPECT_EQ(record.cellsAtPresent.back(), own ? 48 : 40);
    }

    setPlatformScript(escapeHeld(".", {E::kOther, E::kCloseRequest}));
    EXPECT_EQ(runShell(), 0);
    EXPECT_TRUE(platformRecord().titles.empty());
}

// Parameters given at the start are the scene's from its first frame, and titled at once.
TEST(ShellViewer, StartsFromTheSceneSettingsGiven) {
    setPlatformScript(escapeHeld("."));
    DemoOptions options;
    options.frameLimit = 6;
    options.scene.field.balls = 5;
    options.scene.speed = 500;

    EXPECT_EQ(runShell(options), 0);

    const PlatformRecord& record = platformRecord();
    EXPECT_EQ(record.titles, std::vector<std::string>{std::string(kDemoTitle) + " - 5 balls, speed 0.5"});
    EXPECT_EQ(record.ballsAtPresent, std::vector<int>(6, 5));
    // Half speed in the default loop: a step every second frame, the first frame's included.
    EXPECT_EQ(stepsPerPresent(record, kFirstAngle), (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

// Paused, no step is taken and a frame is drawn only after an event; in between the default
// loop sleeps instead of drawing the same picture again.
TEST(ShellViewer, PausedTheLoopStepsNothingAndSleepsBetweenEvents) {
    setPlatformScript(withInputs({typed(' ')}, "......E", {}));

    EXPECT_EQ(runShell(), 0);

    const PlatformRecord& record = platformRecord();
    ASSERT_FALSE(record.runaway);
    EXPECT_GT(record.waits, 0);
    const std::vector<int> steps = stepsPerPresent(record, kFirstAngle);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], 1);
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i], 0) << "a step taken while paused";
    EXPECT_LT(record.presents, 6) << "the paused loop drew without an event";
}

// The drag turns the scene's camera as it goes; the reset brings the default camera back.
TEST(ShellViewer, TheDragTurnsTheCameraAndTheResetBringsItBack) {
    setPlatformScript(withInputs({pointerAt(ViewerInputKind::kPointerDown, 300, 150),
                                  pointerAt(ViewerInputKind::kPointerMove, 340, 160),
                                  pointerAt(ViewerInputKind::kPointerUp, 340, 160), typed('r')}));

    EXPECT_EQ(runShell(), 0);

    const PlatformRecord& record = platformRecord();
    ASSERT_GE(record.defaultCameraAtPresent.size(), 5u);
    const std::vector<bool> cameras(record.defaultCameraAtPresent.begin(), record.defaultCameraAtPresent.begin() + 5);
    EXPECT_EQ(cameras, (std::vector<bool>{true, true, false, false, true}));
    EXPECT_EQ(record.titles.back(), kDemoTitle);
}

}  // namespace
