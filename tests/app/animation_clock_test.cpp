// The animation's pace, the page's and the shell's: one step per 1/60 s at any refresh rate or
// frame cap, frame timestamps that jitter, and a page or window that was hidden for a while.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/animation_clock.h"

namespace {

struct Display {
    const char* name;
    double hertz;
    double jitterMs;  // added to every other frame's timestamp, taken from the next
};

// Steps over one second of frames, and the most one frame took.
struct Pace {
    long long steps = 0;
    int most = 0;
    int least = 1 << 30;
};

Pace paceOver(const Display& display, double startMs, double seconds, int mostStepsPerFrame = kMostStepsPerFrame) {
    AnimationClock clock;
    clock.mostStepsPerFrame = mostStepsPerFrame;
    Pace pace;
    const int frames = static_cast<int>(display.hertz * seconds + 0.5);
    for (int f = 0; f < frames; ++f) {
        const double jitter = f % 2 == 1 ? display.jitterMs : 0.0;
        const int steps = animationStepsDue(clock, startMs + 1000.0 * f / display.hertz + jitter);
        pace.steps += steps;
        pace.most = std::max(pace.most, steps);
        if (f > 0) pace.least = std::min(pace.least, steps);
    }
    return pace;
}

TEST(AnimationClock, SixtyStepsASecondWhateverTheRefreshRate) {
    const std::vector<Display> displays = {
        {"60 Hz", 60.0, 0.0},           {"60 Hz, 6 ms late every other frame", 60.0, 6.0},
        {"59.94 Hz", 59.94, 0.0},       {"30 Hz", 30.0, 0.0},
        {"144 Hz", 144.0, 0.0},         {"120 Hz, 2 ms early every other frame", 120.0, -2.0},
        {"24 Hz", 24.0, 0.0},
    };
    for (const Display& display : displays) {
        SCOPED_TRACE(display.name);
        // Ten seconds from a page time that is not a whole number of steps.
        const Pace pace = paceOver(display, 12345.678, 10.0);
        EXPECT_NEAR(double(pace.steps), 600.0, 3.0);
        if (display.hertz == 60.0) {
            EXPECT_EQ(pace.most, 1);   // every frame one step: jitter never makes it none then two
            EXPECT_EQ(pace.least, 1);
        }
        if (display.hertz == 30.0) {
            EXPECT_EQ(pace.least, 2);
            EXPECT_EQ(pace.most, 2);
        }
        if (display.hertz > 60.0) {
            EXPECT_LE(pace.most, 1);  // a fast display repeats states, never skips
        }
    }
}

TEST(AnimationClock, TheFirstFrameTakesOneStepAndAHiddenPageDoesNotPileUp) {
    AnimationClock clock;
    EXPECT_EQ(animationStepsDue(clock, 5000.0), 1);
    EXPECT_EQ(animationStepsDue(clock, 5000.0 + 1000.0 / 60.0), 1);
    EXPECT_EQ(animationStepsDue(clock, 5000.0 + 4 * 1000.0 / 60.0), 3);  // a short stall is caught up
    // Hidden for a minute: no frames, then one step, and sixty a second again from there.
    const double back = 65000.0;
    EXPECT_EQ(animationStepsDue(clock, back), 1);
    long long steps = 0;
    for (int f = 1; f <= 60; ++f) steps += animationStepsDue(clock, back + 1000.0 * f / 60.0);
    EXPECT_EQ(steps, 60);
    // A timestamp that goes back takes nothing.
    EXPECT_EQ(animationStepsDue(clock, back), 0);
}

TEST(AnimationClock, FramesCappedBelowSixtyStillTakeSixtyStepsASecond) {
    struct Cap {
        int framesPerSecond;
        int stepsEachFrame;  // every frame after the first, as the cap comes to 60
    };
    for (const Cap& cap : {Cap{30, 2}, Cap{24, 0}, Cap{20, 3}, Cap{10, 6}, Cap{1, 60}}) {
        SCOPED_TRACE(cap.framesPerSecond);
        const Display display{"capped", static_cast<double>(cap.framesPerSecond), 0.0};
        const Pace pace = paceOver(display, 777.0, 20.0, mostStepsPerFrameAt(cap.framesPerSecond));
        EXPECT_NEAR(double(pace.steps), 1200.0, 60.0 / cap.framesPerSecond + 1.0);
        if (cap.stepsEachFrame > 0) {
            EXPECT_EQ(pace.least, cap.stepsEachFrame);
            EXPECT_EQ(pace.most, cap.stepsEachFrame);
        } else {
            EXPECT_GE(pace.least, 2);  // 24 a second: two or three steps, never a restart's one
            EXPECT_LE(pace.most, 3);
        }
    }
    // Uncapped and at 60 and more, the page's limit.
    EXPECT_EQ(mostStepsPerFrameAt(0), kMostStepsPerFrame);
    EXPECT_EQ(mostStepsPerFrameAt(60), kMostStepsPerFrame);
    EXPECT_EQ(mostStepsPerFrameAt(144), kMostStepsPerFrame);
}

TEST(AnimationClock, TheNextStepFallsDueWhereTheCountTurns) {
    AnimationClock clock;
    EXPECT_EQ(animationNextStepMs(clock), -HUGE_VAL);  // a clock not started: at once
    ASSERT_EQ(animationStepsDue(clock, 1000.0), 1);
    for (int n = 2; n <= 5; ++n) {
        const double due = animationNextStepMs(clock);
        EXPECT_NEAR(due, 1000.0 + (n - 1.5) * kAnimationStepMs, 1e-9) << "step " << n;
        EXPECT_EQ(animationStepsDue(clock, due - 0.01), 0) << "step " << n;
        EXPECT_EQ(animationStepsDue(clock, due + 0.01), 1) << "step " << n;
    }
}

TEST(AnimationClock, CatchingUpTakesEveryStepThatFellDueHoweverMany) {
    AnimationClock clock;
    EXPECT_EQ(animationStepsCaughtUp(clock, 2000.0), 1);  // starts as a first frame does
    ASSERT_EQ(animationStepsDue(clock, 2000.0 + kAnimationStepMs), 1);
    // Ten minutes unseen: the state the animation would have reached, not a restart.
    const double back = 2000.0 + kAnimationStepMs + 600000.0;
    EXPECT_EQ(animationStepsCaughtUp(clock, back), 36000);
    EXPECT_EQ(animationStepsCaughtUp(clock, back), 0);
    EXPECT_EQ(animationStepsDue(clock, back + kAnimationStepMs), 1);
}

// The steps the ticks take at a speed: every tick one at the normal speed; a fractional speed
// steps on the first tick and then as the whole count ceil(n speed) comes round; ticks taken
// several at once (a paced frame late by a few) take what they would have taken one by one.
TEST(AnimationSpeed, StepsTheWholeCountOfTicksTimesTheSpeed) {
    struct Case {
        int speed;
        std::vector<long long> ticks;  // handed over frame by frame
        std::vector<long long> steps;  // what each frame takes
    };
    const Case cases[] = {
        {1000, {1, 1, 1, 5}, {1, 1, 1, 5}},
        {500, {1, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 1, 0}},
        {1500, {1, 1, 1, 1}, {2, 1, 2, 1}},
        {100, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {10000, {1, 1}, {10, 10}},
        {333, {1, 1, 1, 1, 3}, {1, 0, 0, 1, 1}},
        {1250, {4, 4}, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        AnimationSpeed speed;
        setAnimationSpeed(speed, c.speed);
        std::vector<long long> steps;
        for (long long ticks : c.ticks) steps.push_back(animationStepsAtSpeed(speed, ticks));
        EXPECT_EQ(steps, c.steps);
    }
}

// A new speed counts on from where the old one left, as from a start; the same speed again
// changes nothing.
TEST(AnimationSpeed, ANewSpeedCountsOnFromThere) {
    AnimationSpeed speed;
    setAnimationSpeed(speed, 500);
    EXPECT_EQ(animationStepsAtSpeed(speed, 1), 1);
    EXPECT_EQ(animationStepsAtSpeed(speed, 1), 0);
    setAnimationSpeed(speed, 500);
    EXPECT_EQ(animationStepsAtSpeed(speed, 1), 1);
    setAnimationSpeed(speed, 2000);
    EXPECT_EQ(animationStepsAtSpeed(speed, 1), 2);
    setAnimationSpeed(speed, kNormalSpeed);
    EXPECT_EQ(animationStepsAtSpeed(speed, 3), 3);
}

}  // namespace
