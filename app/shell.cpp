// Start-up, the frame loop and shutdown, written once against the platform seam so that
// every operating system runs the same loop with the same rules.
#include "app/shell.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "app/demo_identity.h"
#include "app/frame_pacing.h"
#include "app/frame_rate.h"
#include "app/platform.h"
#include "app/renderer_choice.h"
#include "app/common/program_io.h"
#include "app/scene.h"
#include "field/metaballs.h"
#include "render/shading_ramp.h"

namespace {

constexpr int kStartFailedCode = 1;
// While nothing of the window can be seen, how long each sleep lasts before it looks again
// (for the Escape key, which no event announces).
constexpr double kHiddenWaitSeconds = 0.1;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the options ask to be counted at each present: the frame limit and the frame rate
// (in the paced modes with the animation steps taken, and the last period's at the end).
class PresentCounter {
public:
    explicit PresentCounter(const DemoOptions& options)
        : frameLimit_(options.frameLimit), reportFrameRate_(options.reportFrameRate), withSteps_(pacesFrames(options)) {
        meter_.start(secondsNow());
    }
    ~PresentCounter() {
        FrameRatePeriod period;
        if (reportFrameRate_ && withSteps_ && meter_.finish(secondsNow(), period)) print(period);
    }

    // One frame presented that took steps animation steps; true once it is the last the
    // frame limit allows.
    bool countPresent(long long steps = 1) {
        ++presents_;
        FrameRatePeriod period;
        if (reportFrameRate_ && meter_.countPresent(secondsNow(), period, steps)) print(period);
        return frameLimit_ > 0 && presents_ >= frameLimit_;
    }
    // No frame, but the time goes on: a period that has run its five seconds is reported now,
    // not at the next present, which may be long in coming while the window is unseen.
    void countTime() {
        FrameRatePeriod period;
        if (reportFrameRate_ && meter_.countTime(secondsNow(), period)) print(period);
    }

private:
    void print(const FrameRatePeriod& period) const {
        // Printed as it happens, also when standard output is a pipe or a file.
        char line[128];
        formatFrameRateLine(period, line, sizeof line, withSteps_);
        std::fputs(line, stdout);
        std::fflush(stdout);
    }

    int frameLimit_;
    bool reportFrameRate_;
    bool withSteps_;
    int presents_ = 0;
    FrameRateMeter meter_;
};

// SIGINT and SIGTERM (the way XScreenSaver ends a hack) end the run as a held Escape does,
// through a posted quit, so that it shuts down as after Escape, says its last --fps period and
// ends with 0. A handler can do no more than note the signal, hence the one flag of the
// process; the loops look at it every iteration, and a wait ends within a frame's period or
// the unseen window's look.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void noteStopSignal(int signalNumber) { gStopSignal = signalNumber; }

// The handlers for the run, the ones before put back at its end. A signal the program was
// started ignoring (nohup, a shell's background job) stays ignored.
class StopSignals {
public:
    StopSignals() : interrupt_(take(SIGINT)), terminate_(take(SIGTERM)) {}
    ~StopSignals() {
        std::signal(SIGINT, interrupt_);
        std::signal(SIGTERM, terminate_);
        gStopSignal = 0;  // the run it ended is over
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    using Handler = void (*)(int);
    static Handler take(int signalNumber) {
        const Handler previous = std::signal(signalNumber, noteStopSignal);
        if (previous == SIG_IGN) std::signal(signalNumber, SIG_IGN);
        return previous;
    }
    Handler interrupt_;
    Handler terminate_;
};

// Whether the loop is to end now: a stop signal came, or Escape is held where it ends the run.
// Either posts the quit, every iteration until the loop polls it.
bool endAsked(bool escapeEnds) {
    if (gStopSignal == 0 && !(escapeEnds && platformEscapeDown())) return false;
    platformPostQuit(0);
    return true;
}

// Draws and presents one frame of steps animation steps; true once the frame limit is reached.
bool renderFrame(Scene& scene, PresentCounter& presents, long long steps = 1) {
    // Every state is one of the cycle's, so a frame that goes on from far ahead steps only
    // what is left of the cycles in between.
    const int cycleSteps = static_cast<int>((steps - 1) % kAnimationCycleSteps) + 1;
    scene.drawFrame(cycleSteps);
    platformPresent();
    return presents.countPresent(steps);
}

// The loop as the window runs by default: one event polled, one frame drawn and one step
// taken per iteration, as fast as drawing allows, never waiting. Escape does not end a
// program drawing into another program's window: the keyboard is that program's, and it
// ends the hack with a signal. Returns the quit code.
int runLoop(const DemoOptions& options, Scene& scene, PresentCounter& presents) {
    const bool escapeEnds = !drawsIntoAnotherProgramsWindow(options);
    bool done = false;
    int quitCode = 0;
    while (!done) {
        const PolledEvent event = platformPollEvent();
        // The loop leaves only at the bottom of the iteration that polled the quit: that
        // iteration still draws (with no context after a close, to no effect).
        if (event.retrieved && event.isQuit) {
            done = true;
            quitCode = event.quitCode;
        }
        // Held Escape (or a stop signal) posts a quit every iteration and neither draws nor
        // dispatches.
        if (endAsked(escapeEnds)) {
            continue;
        }
        // The last frame allowed ends the loop as a polled quit with code 0 would.
        if (renderFrame(scene, presents) && !done) {
            done = true;
            quitCode = 0;
        }
        if (event.retrieved) {
            platformDispatchEvent(event);
        }
    }
    return quitCode;
}

// The paced loop (--realtime, --max-fps, the screensaver modes): every pending event is
// handled first, a frame is drawn only when one is due and the window can be seen, and the
// time between is slept waiting on the window system, never longer than a frame's period,
// so that Escape, a close or a resize still comes within one. Escape is as in runLoop.
// Returns the quit code.
int runPacedLoop(const DemoOptions& options, Scene& scene, PresentCounter& presents) {
    FramePacer pacer(FramePacing{options.realtime, options.maxFps});
    const bool escapeEnds = !drawsIntoAnotherProgramsWindow(options);
    platformSyncSwapToDisplay();
    for (;;) {
        const PolledEvent event = platformPollEvent();
        if (event.retrieved && event.isQuit) return event.quitCode;
        if (endAsked(escapeEnds)) {
            continue;
        }
        if (event.retrieved) {
            platformDispatchEvent(event);
            continue;
        }
        if (!platformWindowVisible()) {
            pacer.windowHidden();
            presents.countTime();
            platformWaitForEvents(kHiddenWaitSeconds);
            continue;
        }
        const double now = secondsNow();
        const double wait = pacer.secondsUntilFrame(now);
        if (wait > 0.0) {
            presents.countTime();
            platformWaitForEvents(wait);
            continue;
        }
        if (renderFrame(scene, presents, pacer.beginFrame(now))) return 0;
    }
}

}  // namespace

int runShell(const DemoOptions& options) {
    // From the start: a signal during start-up ends the run at the loop's first iteration.
    const StopSignals stopSignals;
    if (!platformOpenWindowSystem()) {
        return kStartFailedCode;
    }
    // Window creation makes the GL context current and hands the first size to the view, so
    // GL calls are valid from here on; the renderer asked for takes that size.
    SceneView view(options.renderer);
    GLContextMade context;
    if (!platformCreateMainWindow(options.target, options.windowId, contextRequestFor(options.renderer), context,
                                  view)) {
        platformCloseWindowSystem();
        return kStartFailedCode;
    }
    const RendererKind renderer = rendererToDrawWith(options.renderer, context, kDemoProgram);
    platformShowMainWindow();
    GLFlavour flavour;
    flavour.api = GLApi::kDesktop;
    flavour.getProcAddress = context.getProcAddress;
    flavour.program = kDemoProgram;
    SceneSettings settings;
    settings.fieldThreads = options.fieldThreads;
    std::unique_ptr<Scene> scene =
        Scene::start(view, renderer, readShadingRampFile(kShadingRampPath), flavour, settings);
    if (scene == nullptr) {
        platformCloseWindowSystem();
        return kStartFailedCode;
    }

    int quitCode = 0;
    {
        PresentCounter presents(options);
        quitCode = pacesFrames(options) ? runPacedLoop(options, *scene, presents) : runLoop(options, *scene, presents);
    }

    scene.reset();
    platformCloseWindowSystem();
    return quitCode;
}

int runDemo(const CommandLine& commandLine) {
    // Before the X connection, the ramp or the GL driver's files can take a closed one's number.
    if (!keepStandardDescriptorsOpen()) {
        return kStartFailedCode;
    }
    if (commandLine.action != CommandAction::kRun) {
        return answerCommandLine(commandLine);
    }
    const int code = runShell(commandLine.options);
    // The --fps lines: a run whose report went nowhere did not do what it was asked.
    if (!finishStandardOutput("tessaloon") && code == 0) {
        return kWriteFailedCode;
    }
    return code;
}
