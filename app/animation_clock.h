// How many animation steps a displayed frame takes: one per 1/60 s of steady time, whatever
// the display's refresh rate, without piling up the steps a stalled or hidden program
// missed. The page paces its frames by it, and so does the desktop shell with --realtime.
// - AnimationClock: the ticks due, a tick per 1/60 s;
// - AnimationSpeed: the steps those ticks (or the default loop's frames) take at a speed.
#pragma once

#include "field/field_types.h"

constexpr double kAnimationStepMs = 1000.0 / 60.0;
// The most steps a frame takes at a display's pace; more is a stall (a page that was hidden,
// a program held up), after which the clock starts again.
constexpr int kMostStepsPerFrame = 4;

// The steps a frame takes for steps (0 or more) folded into one animation cycle, which leaves
// the field where all of them would: 0 stays 0, and no frame takes more than a cycle.
inline int cycleStepsFor(long long steps) {
    return steps > 0 ? static_cast<int>((steps - 1) % kAnimationCycleSteps) + 1 : 0;
}

struct AnimationClock {
    bool started = false;
    double originMs = 0.0;     // time of the first frame since the clock last started
    long long stepsTaken = 0;  // since then
    // A frame that would take more steps than this restarts the clock instead.
    int mostStepsPerFrame = kMostStepsPerFrame;
};

// The steps due at time nowMs (a frame callback's timestamp, the steady clock), counted as
// taken. The first frame takes one; after it, step n falls due at originMs + (n - 1.5) / 60 s,
// so frames of a 60 Hz display sit half a step from either boundary and timestamp jitter
// never turns one step into none followed by two. A frame that would take more than
// mostStepsPerFrame restarts the clock and takes one, as the first frame does. Time that goes
// backwards takes none.
int animationStepsDue(AnimationClock& clock, double nowMs);
// When the next step falls due; at once for a clock not started.
double animationNextStepMs(const AnimationClock& clock);
// The steps due at nowMs however many they are, counted as taken: for a program that drew
// nothing while it could not be seen and goes on from the state it would have reached. A
// clock not started starts and takes one.
long long animationStepsCaughtUp(AnimationClock& clock, double nowMs);
// The limit for a program whose frames may come as slowly as framesPerSecond (0, or 60 and
// more: the display's pace, kMostStepsPerFrame): a frame at that pace takes its steps
// without a restart, with the room a 60 Hz frame has for a stall beyond.
int mostStepsPerFrameAt(int framesPerSecond);

// The animation's speed, in thousandths of a step a tick: a tick is a frame of the default
// loop, or 1/60 s of the clock above. At kNormalSpeed every tick is one step, as always.
constexpr int kNormalSpeed = 1000;
constexpr int kSlowestSpeed = 100;    // 0.1
constexpr int kFastestSpeed = 10000;  // 10

// After n ticks at a speed of s thousandths the animation has taken ceil(n s / 1000) steps,
// counted in whole numbers, so a fractional speed steps alike on every build: the first tick
// always steps (a first frame shows a stepped field), then at 0.5 every second tick does, and
// at 1.5 the ticks take 2, 1, 2, 1, ... A new speed counts on from there, as from a start.
struct AnimationSpeed {
    int thousandths = kNormalSpeed;
    long long ticks = 0;  // since the speed was set
    long long steps = 0;  // taken since then
};
// The steps ticks more ticks take, counted as taken (0 at a slow speed's ticks in between).
long long animationStepsAtSpeed(AnimationSpeed& speed, long long ticks);
// From now on at thousandths; nothing changes when it is the speed already.
void setAnimationSpeed(AnimationSpeed& speed, int thousandths);
