// Start-up, the frame loop and shutdown, written once against the platform seam so that
// every operating system runs the same loop with the same rules.
#include "app/shell.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/animation_clock.h"
#include "app/demo_identity.h"
#include "app/frame_pacing.h"
#include "app/frame_rate.h"
#include "app/platform.h"
#include "app/renderer_choice.h"
#include "app/common/program_io.h"
#include "app/scene.h"
#include "app/viewer_controls.h"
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
        flushStandardOutput();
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

// The viewer's side of a run: the speed the ticks step at, and in the demo's own window the
// controls, whose every change goes to the scene and the title at once (changing the cells
// or balls lays the field out again there, between frames).
class Viewer final : public ViewerInputSink {
public:
    Viewer(Scene& scene, const SceneSettings& settings) : scene_(scene), controls_(settings) {
        title_.reserve(kTitleRoom);
        next_.reserve(kTitleRoom);
    }

    void viewerInput(const ViewerInput& input) override {
        const unsigned changes = controls_.handle(input);
        applyViewerChanges(scene_, controls_, changes);
        if (changes != kNothingChanged) showTitle();
    }

    // The title says what differs from the defaults; at the defaults it is left as it is. Both
    // strings are kept, so a drag's every move allocates nothing.
    void showTitle() {
        controls_.writeTitle(next_);
        if (next_ == title_) return;
        platformSetWindowTitle(next_.c_str());
        title_.swap(next_);
    }
    long long steps(long long ticks) { return controls_.stepsFor(ticks); }
    bool paused() const { return controls_.paused(); }

private:
    Scene& scene_;
    ViewerControls controls_;
    // More than the longest title (the keys' or every parameter's).
    static constexpr std::size_t kTitleRoom = 512;
    std::string title_ = kDemoTitle;
    std::string next_;
};

// Draws and presents one frame of steps animation steps (0: the field as it stands); true
// once the frame limit is reached.
bool renderFrame(Scene& scene, PresentCounter& presents, long long steps) {
    // Every state is one of the cycle's, so a frame that goes on from far ahead steps only
    // what is left of the cycles in between.
    const int cycleSteps = cycleStepsFor(steps);
    scene.drawFrame(cycleSteps);
    platformPresent();
    return presents.countPresent(steps);
}

// The loop as the window runs by default: one event polled, one frame drawn and one tick
// taken per iteration (a step at the normal speed), as fast as drawing allows, never waiting
// unless the viewer paused it: then a frame is drawn only after an event was handled, and the
// time between is slept. Escape does not end a program drawing into another program's window:
// the keyboard is that program's, and it ends the hack with a signal. Returns the quit code.
int runLoop(const DemoOptions& options, Scene& scene, Viewer& viewer, PresentCounter& presents) {
    const bool escapeEnds = !drawsIntoAnotherProgramsWindow(options);
    bool done = false;
    bool dispatched = false;  // an event was handled since the last frame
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
        if (viewer.paused() && !dispatched && !event.retrieved && !done) {
            platformWaitForEvents(kHiddenWaitSeconds);
            continue;
        }
        // The last frame allowed ends the loop as a polled quit with code 0 would.
        if (renderFrame(scene, presents, viewer.steps(1)) && !done) {
            done = true;
            quitCode = 0;
        }
        dispatched = event.retrieved;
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
int runPacedLoop(const DemoOptions& options, Scene& scene, Viewer& viewer, PresentCounter& presents) {
    FramePacer pacer(FramePacing{options.realtime, options.maxFps});
    const bool escapeEnds = !drawsIntoAnotherProgramsWindow(options);
    bool dispatched = false;  // an event was handled since the last frame
    platformSyncSwapToDisplay();
    for (;;) {
        const PolledEvent event = platformPollEvent();
        if (event.retrieved && event.isQuit) return event.quitCode;
        if (endAsked(escapeEnds)) {
            continue;
        }
        if (event.retrieved) {
            platformDispatchEvent(event);
            dispatched = true;
            continue;
        }
        // Paused, a frame only shows what an event changed.
        if (viewer.paused() && !dispatched) {
            presents.countTime();
            platformWaitForEvents(kHiddenWaitSeconds);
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
        dispatched = false;
        if (renderFrame(scene, presents, viewer.steps(pacer.beginFrame(now)))) return 0;
    }
}

// The installed launcher starts the program in its data folder, and names in this variable the
// directory it was started from, where a relative path the user gave lies.
constexpr char kCallerDirectoryVariable[] = "TESSALOON_CALLER_DIRECTORY";

// The ramp the run draws with: the program's own file, or the one --ramp named, which is
// refused (false, after its line) when it cannot be read.
bool readRunRamp(const SceneSettings& settings, ShadingRamp& ramp) {
    if (settings.rampPath.empty()) {
        ramp = readShadingRampFile(kShadingRampPath);
        return true;
    }
    std::string path = settings.rampPath;
    const char* caller = std::getenv(kCallerDirectoryVariable);
    if (caller != nullptr && caller[0] == '/' && path[0] != '/') path = std::string(caller) + "/" + path;
    std::string why;
    if (readNamedShadingRampFile(path.c_str(), ramp, why)) return true;
    std::fprintf(stderr, "%s: cannot read the ramp %s: %s\n", kDemoProgram, quotedValue(settings.rampPath).c_str(),
                 why.c_str());
    return false;
}

// Where the viewer's keys, drag and wheel reach the scene: the demo's own window alone.
}  // namespace

int runShell(const DemoOptions& options) {
    // From the start: a signal during start-up ends the run at the loop's first iteration.
    const StopSignals stopSignals;
    ShadingRamp ramp;
    if (!readRunRamp(options.scene, ramp)) return kBadCommandLineCode;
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
    SceneSettings settings = options.scene;
    settings.fieldThreads = options.fieldThreads;
    std::unique_ptr<Scene> scene = Scene::start(view, renderer, ramp, flavour, settings);
    if (scene == nullptr) {
        platformCloseWindowSystem();
        return kStartFailedCode;
    }

    int quitCode = 0;
    {
        Viewer viewer(*scene, settings);
        viewer.showTitle();
        if (isOwnWindow(options.target)) platformTakeViewerInput(&viewer);
        PresentCounter presents(options);
        quitCode = pacesFrames(options) ? runPacedLoop(options, *scene, viewer, presents)
                                        : runLoop(options, *scene, viewer, presents);
        platformTakeViewerInput(nullptr);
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
#ifdef SIGPIPE
    // A write to a connection whose other end went away (the X server gone mid-request, the
    // --fps lines' reader gone) fails with EPIPE and is reported in one line, instead of the
    // process dying of the signal without a word.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const int code = runShell(commandLine.options);
    // The --fps lines: a run whose report went nowhere did not do what it was asked.
    if (!finishStandardOutput("tessaloon") && code == 0) {
        return kWriteFailedCode;
    }
    return code;
}
