// The scripted platform: a queue of events with the quit behind them, as the real ones keep
// it, an Escape key read from the script, and a headless GL context for the window.
#include "tests/app/scripted_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "app/demo_identity.h"
#include "app/egl/egl_context.h"
#include "app/platform.h"
#include "app/scene.h"
#include "field/metaballs.h"
#include "render/fixed/fixed_renderer.h"
#include "render/shading_ramp.h"

namespace {

// No script runs this long; a loop that does is stopped by a quit so the test fails instead
// of hanging.
constexpr int kRunawayPolls = 1000;
// No paced script needs a longer sleep than a frame at 10 a second.
constexpr double kLongestWaitSeconds = 0.1;

// One run's whole state, shared by the free functions below because they take no object of their
// own. setPlatformScript starts it afresh; the calls then move it on and write what they saw into
// record.
struct ScriptedState {
    PlatformScript script;
    PlatformRecord record;
    std::deque<ScriptedEvent> queue;
    bool quitPosted = false;
    int quitCode = 0;
    // Polls since the script was set, less one: the first poll makes it 0, which is the index
    // platformEscapeDown reads with.
    int iteration = -1;
    int looksHidden = 0;
    // The answer of the latest look at the window, kept so that a present can tell whether it was
    // made while hidden.
    bool hidden = false;
    bool windowOpen = false;
    SceneView* view = nullptr;
    ViewerInputSink* input = nullptr;
    std::size_t nextInput = 0;
    EglContext gl;
};

ScriptedState& state() {
    static ScriptedState instance;
    return instance;
}

}  // namespace

void setPlatformScript(const PlatformScript& script) {
    ScriptedState& s = state();
    s.script = script;
    s.record = PlatformRecord{};
    // A copy, since polling empties the queue.
    s.queue.assign(script.queuedEvents.begin(), script.queuedEvents.end());
    s.quitPosted = script.quitPostedBeforeLoop;
    s.quitCode = script.quitCodeBeforeLoop;
    s.iteration = -1;
    s.looksHidden = 0;
    s.hidden = false;
    s.windowOpen = false;
    s.input = nullptr;
    s.nextInput = 0;
    s.gl.close();
}

const PlatformRecord& platformRecord() {
    return state().record;
}

bool platformOpenWindowSystem() {
    state().record.calls.push_back("open");
    return true;
}

bool platformCreateMainWindow(WindowTarget target, std::uint64_t windowId, const GLContextRequest& request,
                              GLContextMade& made, SceneView& view) {
    ScriptedState& s = state();
    // Stored before anything can fail: platformCloseWindowSystem reads the renderer through it,
    // also after a refused creation.
    s.view = &view;
    s.record.calls.push_back("create");
    s.record.target = target;
    s.record.windowId = windowId;
    if (!s.script.windowCanBeCreated || !s.gl.open(kDemoWindowWidth, kDemoWindowHeight, request)) {
        return false;
    }
    made = s.gl.made();
    view.resize(kDemoWindowWidth, kDemoWindowHeight);
    s.windowOpen = true;
    return true;
}

void platformShowMainWindow() {
    state().record.calls.push_back("show");
}

// Hands out the queued events first and the quit after them. With two events and a quit posted
// before the loop, polls one and two return the events, the third the quit, and the fourth
// nothing.
PolledEvent platformPollEvent() {
    ScriptedState& s = state();
    ++s.record.polls;
    ++s.iteration;
    PolledEvent polled;
    // The 1001st poll gets here. This quit bypasses the queue and is not counted in quitsPolled,
    // so the record keeps it apart from a posted one.
    if (s.record.polls > kRunawayPolls) {
        s.record.runaway = true;
        polled.retrieved = true;
        polled.isQuit = true;
        return polled;
    }
    if (!s.queue.empty()) {
        const ScriptedEvent event = s.queue.front();
        s.queue.pop_front();
        // The event travels as raw bytes in the native field, and platformDispatchEvent copies it
        // out the same way; both sides must use the same type.
        std::memcpy(polled.native.bytes, &event, sizeof event);
        polled.retrieved = true;
        return polled;
    }
    // One flag, so posts made before the next poll merge into a single quit carrying the last
    // code, though quitsPosted counts each.
    if (s.quitPosted) {
        s.quitPosted = false;
        ++s.record.quitsPolled;
        polled.retrieved = true;
        polled.isQuit = true;
        polled.quitCode = s.quitCode;
    }
    return polled;
}

void platformDispatchEvent(const PolledEvent& polled) {
    ScriptedState& s = state();
    ++s.record.dispatches;
    ScriptedEvent event = ScriptedEvent::kOther;
    std::memcpy(&event, polled.native.bytes, sizeof event);
    if (polled.retrieved && !polled.isQuit && event == ScriptedEvent::kViewerInput &&
        s.nextInput < s.script.viewerInputs.size()) {
        // The index advances even when no sink is set or the window is closed, which keeps each
        // input paired with its event. With input, close, input queued, the second input is used
        // up but not handed on.
        const ViewerInput& input = s.script.viewerInputs[s.nextInput++];
        if (s.input != nullptr && s.windowOpen) {
            ++s.record.viewerInputsHandedOn;
            s.input->viewerInput(input);
        }
    }
    if (polled.retrieved && !polled.isQuit && event == ScriptedEvent::kCloseRequest) {
        // As the real close does: no context afterwards, so the last frame draws to nothing.
        s.gl.close();
        s.windowOpen = false;
        platformPostQuit(0);
    }
}

// Needs a poll before it when the script has an escape text. With "..E", Escape is up in
// iterations 0 and 1, and down from 2 onwards.
bool platformEscapeDown() {
    const ScriptedState& s = state();
    const std::string& escape = s.script.escape;
    if (escape.empty()) {
        return false;
    }
    const std::size_t at = s.iteration < static_cast<int>(escape.size()) ? static_cast<std::size_t>(s.iteration)
                                                                          : escape.size() - 1;
    return escape[at] == 'E';
}

void platformPostQuit(int code) {
    ScriptedState& s = state();
    ++s.record.quitsPosted;
    s.quitPosted = true;
    s.quitCode = code;
}

void platformPresent() {
    ScriptedState& s = state();
    ++s.record.presents;
    if (s.hidden) ++s.record.presentsWhileHidden;
    const Scene* scene = s.view->scene();
    // These four lists grow together, so entry i of each describes present i + 1. Without a scene
    // the numbers are -1 and the camera entry is false.
    s.record.anglesAtPresent.push_back(scene != nullptr ? scene->field().animation.angleA : -1);
    s.record.cellsAtPresent.push_back(scene != nullptr ? scene->field().settings.cells : -1);
    s.record.ballsAtPresent.push_back(scene != nullptr ? scene->field().ballCount : -1);
    s.record.defaultCameraAtPresent.push_back(scene != nullptr && scene->camera() == Camera{});
    struct stat output {};
    // The test on presentsBeforeOutput lets this post only one quit: output first found at the
    // third present stores 3, and later presents skip the block.
    if (s.script.quitOnceOutputArrives && s.record.presentsBeforeOutput < 0 && fstat(STDOUT_FILENO, &output) == 0 &&
        output.st_size > 0) {
        s.record.presentsBeforeOutput = s.record.presents;
        platformPostQuit(0);
    }
}

void platformSyncSwapToDisplay() { ++state().record.swapSyncs; }

void platformWaitForEvents(double seconds) {
    ScriptedState& s = state();
    ++s.record.waits;
    // Events are pending at once or never: a script queues them all before the loop.
    if (!s.queue.empty() || s.quitPosted) return;
    // A request for 2 seconds sleeps about 0.1, one for 0.02 its full length.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds < kLongestWaitSeconds ? seconds : kLongestWaitSeconds));
}

bool platformWindowVisible() {
    ScriptedState& s = state();
    ++s.record.visibilityLooks;
    // With hideAfterPresents 3 and hiddenLooks 2, the first two looks after the third present
    // answer false; later ones follow windowOpen again. looksHidden is not reset within a run, so
    // the window hides for one stretch only.
    if (s.script.hideAfterPresents >= 0 && s.record.presents >= s.script.hideAfterPresents && s.looksHidden < s.script.hiddenLooks) {
        ++s.looksHidden;
        s.hidden = true;
        return false;
    }
    s.hidden = false;
    return s.windowOpen;
}

// As the real ones: only the demo's own window takes the viewer's input; another program's
// window keeps its title.
void platformTakeViewerInput(ViewerInputSink* sink) {
    ScriptedState& s = state();
    if (s.record.target != WindowTarget::kWindow && s.record.target != WindowTarget::kFullscreen) return;
    s.input = sink;
    // Stays true when a later call clears the sink with a null pointer.
    if (sink != nullptr) s.record.viewerInputTaken = true;
}

void platformSetWindowTitle(const char* title) {
    ScriptedState& s = state();
    if (s.record.target == WindowTarget::kExistingWindow || s.record.target == WindowTarget::kRootWindow) return;
    s.record.titles.push_back(title);
}

void platformCloseWindowSystem() {
    ScriptedState& s = state();
    s.record.calls.push_back("close");
    // The scene's end releases the grid storage with the rest of the field.
    const auto* fixed = dynamic_cast<const FixedFunctionRenderer*>(&s.view->renderer());
    // Read before the context is closed below. With a renderer of another kind the cast gives
    // null, and only the scene's absence counts.
    s.record.sceneStoppedBeforeClose = s.view->scene() == nullptr && (fixed == nullptr || fixed->rampTexture() == 0);
    s.gl.close();
}
