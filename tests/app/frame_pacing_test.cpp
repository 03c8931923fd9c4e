// The shell's pace in --realtime and --max-fps, on a simulated machine: each frame costs a
// fixed time to draw, each sleep wakes a little late, and the steps and frames over a minute
// of simulated time are what the options promise at any speed the machine reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "app/frame_pacing.h"

namespace {

struct Machine {
    double drawSeconds;  // from a frame's start to the next look at the time
    double lateWake;     // every sleep lasts this much longer than asked
};

struct Tally {
    long long frames = 0;
    long long steps = 0;
    long long mostSteps = 0;    // in one frame
    double shortestGap = 1e9;   // between two frames' starts
    long long sleeps = 0;
};

// Runs the shell's paced loop from time 100 for the given seconds; while hidden (from
// hideFrom for hideFor seconds) it draws nothing. firstAfterHidden is the steps of the first
// frame after.
Tally runFor(const FramePacing& pacing, const Machine& machine, double seconds, double hideFrom = 0.0,
             double hideFor = 0.0, long long* firstAfterHidden = nullptr) {
    FramePacer pacer(pacing);
    Tally tally;
    double now = 100.0;
    double lastFrame = -1e9;
    bool wasHidden = false;
    while (now < 100.0 + seconds) {
        if (hideFor > 0.0 && now >= 100.0 + hideFrom && now < 100.0 + hideFrom + hideFor) {
            pacer.windowHidden();
            wasHidden = true;
            now += 0.1;  // the hidden window's sleep
            continue;
        }
        const double wait = pacer.secondsUntilFrame(now);
        if (wait > 0.0) {
            now += wait + machine.lateWake;
            ++tally.sleeps;
            continue;
        }
        const long long steps = pacer.beginFrame(now);
        if (wasHidden && firstAfterHidden != nullptr) *firstAfterHidden = steps;
        wasHidden = false;
        ++tally.frames;
        tally.steps += steps;
        tally.mostSteps = std::max(tally.mostSteps, steps);
        tally.shortestGap = std::min(tally.shortestGap, now - lastFrame);
        lastFrame = now;
        now += machine.drawSeconds;
    }
    return tally;
}

struct PaceCase {
    const char* name;
    FramePacing pacing;
    Machine machine;
    double framesPerSecond;  // expected over the run
};

std::ostream& operator<<(std::ostream& out, const PaceCase& c) { return out << c.name; }

class Pacing : public testing::TestWithParam<PaceCase> {};

TEST_P(Pacing, KeepsTheStepsAndFramesTheOptionsPromise) {
    const PaceCase& c = GetParam();
    constexpr double kSeconds = 60.0;
    const Tally tally = runFor(c.pacing, c.machine, kSeconds);
    // Frames a second as the cap and the machine allow, within 2 %.
    EXPECT_NEAR(double(tally.frames) / kSeconds, c.framesPerSecond, c.framesPerSecond * 0.02);
    if (c.pacing.realtime) {
        // Sixty steps a second, so a 360-step loop takes 6.0 s within 2 %, and no frame
        // without a step of its own.
        EXPECT_NEAR(double(tally.steps) / kSeconds, 60.0, 60.0 * 0.02);
        EXPECT_LE(tally.frames, tally.steps);
    } else {
        EXPECT_EQ(tally.steps, tally.frames);  // one step per frame, as the window takes them
        EXPECT_EQ(tally.mostSteps, 1);
    }
    if (c.pacing.maxFps > 0) {
        // No two frames closer than the cap allows (a late frame is not made up by a burst).
        EXPECT_GE(tally.shortestGap, 1.0 / c.pacing.maxFps - 1e-9);
    }
    // Whenever the machine is faster than the pace, it sleeps instead.
    if (c.machine.drawSeconds * c.framesPerSecond < 0.9) {
        EXPECT_GT(tally.sleeps, tally.frames / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Pacing,
    testing::Values(
        // name, {realtime, max fps}, {draw seconds, late wake}, frames a second
        PaceCase{"RealtimeOnAFastMachine", {true, 0}, {0.001, 0.0}, 60.0},
        PaceCase{"RealtimeWakingLate", {true, 0}, {0.002, 0.0015}, 60.0},
        PaceCase{"RealtimeAtThirtyThreeFps", {true, 0}, {0.030, 0.0}, 1.0 / 0.030},
        PaceCase{"RealtimeAtTenFps", {true, 0}, {0.100, 0.0005}, 10.0},
        PaceCase{"RealtimeAtThreeFps", {true, 0}, {0.33, 0.0}, 1.0 / 0.33},
        PaceCase{"RealtimeCappedAt24", {true, 24}, {0.004, 0.0008}, 24.0},
        PaceCase{"RealtimeCappedAt10", {true, 10}, {0.004, 0.0}, 10.0},
        PaceCase{"RealtimeCappedAtOne", {true, 1}, {0.004, 0.0}, 1.0},
        PaceCase{"RealtimeCapAboveSixty", {true, 200}, {0.001, 0.0}, 60.0},
        PaceCase{"CapAlone", {false, 24}, {0.004, 0.001}, 24.0},
        PaceCase{"CapAloneOnASlowMachine", {false, 30}, {0.050, 0.0}, 20.0},
        PaceCase{"CapAloneAtAThousand", {false, 1000}, {0.0002, 0.0}, 1000.0}),
    [](const testing::TestParamInfo<PaceCase>& p) { return std::string(p.param.name); });

TEST(PacingWhileHidden, RealtimeGoesOnFromTheStateItWouldHaveReachedAndOtherwiseFromTheNextStep) {
    const Machine machine{0.002, 0.0};
    long long first = 0;
    // Seen for 5 s, hidden for 10 s, seen again for 5 s.
    const Tally realtime = runFor({true, 0}, machine, 20.0, 5.0, 10.0, &first);
    EXPECT_NEAR(double(first), 600.0, 7.0);
    EXPECT_NEAR(double(realtime.steps) / 20.0, 60.0, 60.0 * 0.02);
    EXPECT_NEAR(double(realtime.frames) / 10.0, 60.0, 60.0 * 0.02);  // frames only while seen

    const Tally capped = runFor({false, 30}, machine, 20.0, 5.0, 10.0, &first);
    EXPECT_EQ(first, 1);
    EXPECT_NEAR(double(capped.frames) / 10.0, 30.0, 30.0 * 0.02);
    EXPECT_EQ(capped.steps, capped.frames);
}

TEST(PacingAfterAStall, StartsAgainInsteadOfPilingStepsUp) {
    FramePacer pacer({true, 0});
    ASSERT_EQ(pacer.beginFrame(10.0), 1);
    // Two steps due: both taken.
    ASSERT_EQ(pacer.secondsUntilFrame(10.0 + 2.0 / 60.0), 0.0);
    EXPECT_EQ(pacer.beginFrame(10.0 + 2.0 / 60.0), 2);
    // Held up for two seconds (not hidden): one step, and the pace from there.
    ASSERT_EQ(pacer.secondsUntilFrame(12.0), 0.0);
    EXPECT_EQ(pacer.beginFrame(12.0), 1);
    EXPECT_GT(pacer.secondsUntilFrame(12.001), 0.0);
    EXPECT_EQ(pacer.beginFrame(12.0 + 1.0 / 60.0), 1);
}

}  // namespace
