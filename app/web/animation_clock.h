// How many animation steps a displayed frame takes: one per 1/60 s of page time, whatever
// the display's refresh rate, without piling up the steps a hidden page missed.
#pragma once

struct AnimationClock {
    bool started = false;
    double originMs = 0.0;     // page time of the first frame since the clock last started
    long long stepsTaken = 0;  // since then
};

// A frame that would take more steps than this restarts the clock instead (a page that was
// hidden, a stall): it takes one step, as the first frame does.
constexpr int kMostStepsPerFrame = 4;

// The steps due at page time nowMs (a frame callback's timestamp), counted as taken. The
// first frame takes one; after it, step n falls due at originMs + (n - 1.5) / 60 s, so
// frames of a 60 Hz display sit half a step from either boundary and timestamp jitter never
// turns one step into none followed by two. Time that goes backwards takes none.
int animationStepsDue(AnimationClock& clock, double nowMs);
