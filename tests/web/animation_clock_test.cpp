// The page's animation pace: one step per 1/60 s of page time at any refresh rate, frame
// timestamps that jitter, and a page that was hidden for a while.
#include <gtest/gtest.h>

#include <vector>

#include "app/web/animation_clock.h"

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

Pace paceOver(const Display& display, double startMs, double seconds) {
    AnimationClock clock;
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

}  // namespace
