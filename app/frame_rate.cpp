// Counting presents for the --fps report and writing its line.
#include "app/frame_rate.h"

#include <cstdio>

// Counts frames and steps from periodStart_ until a call finds the period long enough, then hands
// out the totals and restarts from that moment. Call start first: periodStart_ is otherwise 0, and
// a large clock reading would close a period at once.
void FrameRateMeter::start(double nowSeconds) {
    periodStart_ = nowSeconds;
    frames_ = 0;
    steps_ = 0;
}

bool FrameRateMeter::countPresent(double nowSeconds, FrameRatePeriod& period, long long steps) {
    ++frames_;
    steps_ += steps;
    return countTime(nowSeconds, period);
}

bool FrameRateMeter::countTime(double nowSeconds, FrameRatePeriod& period) {
    // A late call stretches the period: started at 10.0 and next called at 17.0, it reports 7.0
    // seconds.
    if (nowSeconds - periodStart_ < kPeriodSeconds) {
        return false;
    }
    close(nowSeconds, period);
    return true;
}

bool FrameRateMeter::finish(double nowSeconds, FrameRatePeriod& period) {
    if (frames_ == 0) return false;
    close(nowSeconds, period);
    return true;
}

void FrameRateMeter::close(double nowSeconds, FrameRatePeriod& period) {
    period.frames = frames_;
    period.seconds = nowSeconds - periodStart_;
    period.steps = steps_;
    // Restart last, because it zeroes the totals copied above.
    start(nowSeconds);
}

void formatFrameRateLine(const FrameRatePeriod& period, char* buffer, std::size_t size, bool withSteps) {
    if (size == 0) {
        return;
    }
    // A period of no length gives a rate of 0 instead of dividing by zero.
    const double rate = period.seconds > 0.0 ? static_cast<double>(period.frames) / period.seconds : 0.0;
    if (withSteps) {
        std::snprintf(buffer, size, "%d frames in %3.1f seconds = %6.3f FPS, %lld steps\n", period.frames,
                      period.seconds, rate, period.steps);
    } else {
        std::snprintf(buffer, size, "%d frames in %3.1f seconds = %6.3f FPS\n", period.frames, period.seconds, rate);
    }
}
