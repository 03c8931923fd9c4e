// When the shell draws a frame in the paced modes (--realtime, --max-fps) and how many
// animation steps it takes. Time is handed in, in seconds of the steady clock, so the pacing
// can be followed without a clock or a window.
#pragma once

#include "app/animation_clock.h"

struct FramePacing {
    // One step per 1/60 s of time, a frame only when a step is due; frames as slow as two a
    // second still take every step, and a longer gap starts the animation again from where
    // it is.
    bool realtime = false;
    int maxFps = 0;         // at most this many frames a second; 0 for no cap
};

class FramePacer {
public:
    explicit FramePacer(const FramePacing& pacing);

    // Seconds from now until the next frame may be drawn; 0 when one may be drawn now.
    double secondsUntilFrame(double now) const;
    // A frame is drawn at now, which secondsUntilFrame allowed: the animation steps it takes,
    // at least 1 (one when not realtime).
    long long beginFrame(double now);
    // Nothing of the window can be seen: the frame after it takes, when realtime, every step
    // that fell due meanwhile (the state the animation would have reached), and otherwise the
    // next step.
    void windowHidden() { hidden_ = true; }

private:
    bool realtime_;
    double frameInterval_;  // seconds between frames under the cap; 0 without one
    double nextFrame_;      // the earliest time of the next frame under the cap
    bool hidden_ = false;
    AnimationClock clock_;
};
