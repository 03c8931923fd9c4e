// The page's animation pace, kept apart from the browser so that it can be tested natively.
#include "app/web/animation_clock.h"

#include <cmath>

namespace {

constexpr double kStepMs = 1000.0 / 60.0;

}  // namespace

int animationStepsDue(AnimationClock& clock, double nowMs) {
    if (clock.started) {
        const long long due = 1 + static_cast<long long>(std::floor((nowMs - clock.originMs) / kStepMs + 0.5));
        const long long steps = due - clock.stepsTaken;
        if (steps <= 0) return 0;
        if (steps <= kMostStepsPerFrame) {
            clock.stepsTaken = due;
            return static_cast<int>(steps);
        }
    }
    clock.started = true;
    clock.originMs = nowMs;
    clock.stepsTaken = 1;
    return 1;
}
