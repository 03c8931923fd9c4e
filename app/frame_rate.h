// The --fps report: presents counted over periods of five seconds, and the line glxgears
// prints for each period. Time is handed in, so the counting can be followed without a clock.
#pragma once

#include <cstddef>

struct FrameRatePeriod {
    int frames = 0;
    double seconds = 0.0;  // as measured: five or a little more
    long long steps = 0;   // animation steps the period's frames took
};

class FrameRateMeter {
public:
    static constexpr double kPeriodSeconds = 5.0;

    // The first period begins at now.
    void start(double nowSeconds);
    // One present at now, of a frame that took steps animation steps. True when that present
    // closes a period of at least kPeriodSeconds: period then says what it held, and the next
    // one begins at now.
    bool countPresent(double nowSeconds, FrameRatePeriod& period, long long steps = 1);
    // No present, but the time goes on (nothing can be drawn while the window is unseen): true
    // when now closes a period of at least kPeriodSeconds, which may then hold no frame.
    bool countTime(double nowSeconds, FrameRatePeriod& period);
    // The period in progress, cut short at now (a run's end); false when it has no frame.
    bool finish(double nowSeconds, FrameRatePeriod& period);

private:
    // period says what the one in progress held until now, and the next one begins.
    void close(double nowSeconds, FrameRatePeriod& period);

    double periodStart_ = 0.0;
    int frames_ = 0;
    long long steps_ = 0;
};

// "N frames in S seconds = X FPS" and a newline, as glxgears writes it (S to one decimal, X to
// three), into buffer; never more than size bytes, always terminated. With steps, the line
// goes on with ", M steps" before its newline. No allocation.
void formatFrameRateLine(const FrameRatePeriod& period, char* buffer, std::size_t size, bool withSteps = false);
