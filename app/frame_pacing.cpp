// Frame pacing for --realtime and --max-fps.
#include "app/frame_pacing.h"

#include <cmath>

namespace {

// A realtime frame woken a hair before its step rounds to none; it waits this much longer.
constexpr double kRoundingWaitSeconds = 0.0002;
// A window's frames are the machine's pace down to this many a second, whatever it draws on;
// a longer gap is a stall, after which the animation starts again from where it is.
constexpr int kSlowestFramesPerSecond = 2;

double milliseconds(double seconds) { return seconds * 1000.0; }

}  // namespace

FramePacer::FramePacer(const FramePacing& pacing)
    : realtime_(pacing.realtime),
      frameInterval_(pacing.maxFps > 0 ? 1.0 / pacing.maxFps : 0.0),
      nextFrame_(-HUGE_VAL) {
    const bool slowCap = pacing.maxFps > 0 && pacing.maxFps < kSlowestFramesPerSecond;
    clock_.mostStepsPerFrame = mostStepsPerFrameAt(slowCap ? pacing.maxFps : kSlowestFramesPerSecond);
}

double FramePacer::secondsUntilFrame(double now) const {
    double wait = nextFrame_ - now;
    if (realtime_) {
        AnimationClock probe = clock_;
        const long long due = hidden_ ? animationStepsCaughtUp(probe, milliseconds(now))
                                      : animationStepsDue(probe, milliseconds(now));
        if (due == 0) {
            const double untilStep = animationNextStepMs(clock_) / 1000.0 - now;
            wait = std::fmax(wait, std::fmax(untilStep, kRoundingWaitSeconds));
        }
    }
    return wait > 0.0 ? wait : 0.0;
}

long long FramePacer::beginFrame(double now) {
    if (frameInterval_ > 0.0) {
        // On the cap's own grid while frames keep up with it; from now after a late one.
        const double scheduled = now - nextFrame_ >= frameInterval_ ? now : nextFrame_;
        nextFrame_ = scheduled + frameInterval_;
    }
    const bool wasHidden = hidden_;
    hidden_ = false;
    if (!realtime_) return 1;
    const long long steps = wasHidden ? animationStepsCaughtUp(clock_, milliseconds(now))
                                      : animationStepsDue(clock_, milliseconds(now));
    return steps > 0 ? steps : 1;
}
