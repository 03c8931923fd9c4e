// Counting presents for the --fps report and writing its line.
#include "app/frame_rate.h"

#include <cstdio>

void FrameRateMeter::start(double nowSeconds) {
    periodStart_ = nowSeconds;
    frames_ = 0;
}

bool FrameRateMeter::countPresent(double nowSeconds, FrameRatePeriod& period) {
    ++frames_;
    const double elapsed = nowSeconds - periodStart_;
    if (elapsed < kPeriodSeconds) {
        return false;
    }
    period.frames = frames_;
    period.seconds = elapsed;
    start(nowSeconds);
    return true;
}

void formatFrameRateLine(const FrameRatePeriod& period, char* buffer, std::size_t size) {
    if (size == 0) {
        return;
    }
    const double rate = period.seconds > 0.0 ? static_cast<double>(period.frames) / period.seconds : 0.0;
    std::snprintf(buffer, size, "%d frames in %3.1f seconds = %6.3f FPS\n", period.frames, period.seconds, rate);
}
