// The animation's pace, kept apart from the page and the window so that it can be tested
// without either.
#include "app/animation_clock.h"

#include <cmath>

namespace {

// The steps due at nowMs since the clock started, the first frame's one included.
long long stepsDueAt(const AnimationClock& clock, double nowMs) {
    return 1 + static_cast<long long>(std::floor((nowMs - clock.originMs) / kAnimationStepMs + 0.5));
}

int restart(AnimationClock& clock, double nowMs) {
    clock.started = true;
    clock.originMs = nowMs;
    clock.stepsTaken = 1;
    return 1;
}

}  // namespace

int animationStepsDue(AnimationClock& clock, double nowMs) {
    if (clock.started) {
        const long long due = stepsDueAt(clock, nowMs);
        const long long steps = due - clock.stepsTaken;
        if (steps <= 0) return 0;
        if (steps <= clock.mostStepsPerFrame) {
            clock.stepsTaken = due;
            return static_cast<int>(steps);
        }
    }
    return restart(clock, nowMs);
}

double animationNextStepMs(const AnimationClock& clock) {
    if (!clock.started) return -HUGE_VAL;
    // stepsDueAt reaches stepsTaken + 1 where (t - origin) / step + 0.5 reaches stepsTaken.
    return clock.originMs + (static_cast<double>(clock.stepsTaken) - 0.5) * kAnimationStepMs;
}

long long animationStepsCaughtUp(AnimationClock& clock, double nowMs) {
    if (!clock.started) return restart(clock, nowMs);
    const long long due = stepsDueAt(clock, nowMs);
    const long long steps = due - clock.stepsTaken;
    if (steps <= 0) return 0;
    clock.stepsTaken = due;
    return steps;
}

int mostStepsPerFrameAt(int framesPerSecond) {
    if (framesPerSecond <= 0 || framesPerSecond >= 60) return kMostStepsPerFrame;
    // The steps a frame at that pace takes, rounded up, with the room a 60 Hz frame has.
    return (60 + framesPerSecond - 1) / framesPerSecond + kMostStepsPerFrame - 1;
}

long long animationStepsAtSpeed(AnimationSpeed& speed, long long ticks) {
    if (speed.thousandths == kNormalSpeed) return ticks;
    speed.ticks += ticks;
    const long long due = (speed.ticks * speed.thousandths + kNormalSpeed - 1) / kNormalSpeed;
    const long long steps = due - speed.steps;
    speed.steps = due;
    return steps;
}

void setAnimationSpeed(AnimationSpeed& speed, int thousandths) {
    if (thousandths == speed.thousandths) return;
    speed = AnimationSpeed{};
    speed.thousandths = thousandths;
}
