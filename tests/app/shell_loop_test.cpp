// The shell's loop rules, run to the end against the scripted platform with the real frame,
// field and renderer drawing into a headless GL context.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "field/metaballs.h"
#include "tests/app/scripted_platform.h"
#include "tests/support/allocation_interposer.h"

namespace {

using E = ScriptedEvent;

// The grid's two arrays are the only requests of a megabyte or more that the start-up makes.
constexpr std::size_t kLargeRequest = std::size_t{1} << 20;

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
    const int angleBefore = gAnimation.angleA;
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
    EXPECT_EQ((gAnimation.angleA - angleBefore + 360) % 360, c.presents % 360);

    const std::vector<std::string> order = {"open", "create", "show", "close"};
    EXPECT_EQ(record.calls, order);
    EXPECT_TRUE(record.sceneStoppedBeforeClose);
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
        setPlatformScript(escapeHeld("E"));
        DemoOptions options;
        options.target = target;
        options.windowId = 0x2a00007u + static_cast<unsigned>(target);

        EXPECT_EQ(runShell(options), 0);

        EXPECT_EQ(platformRecord().target, target);
        EXPECT_EQ(platformRecord().windowId, options.windowId);
    }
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

}  // namespace
