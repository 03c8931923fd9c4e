// The scripted platform: a queue of events with the quit behind them, as the real ones keep
// it, an Escape key read from the script, and a headless GL context for the window.
#include "tests/app/scripted_platform.h"

#include <deque>

#include "app/frame.h"
#include "app/headless_gl.h"
#include "app/platform.h"
#include "field/metaballs.h"

namespace {

constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 300;
// No script runs this long; a loop that does is stopped by a quit so the test fails instead
// of hanging.
constexpr int kRunawayPolls = 1000;

struct ScriptedState {
    PlatformScript script;
    PlatformRecord record;
    std::deque<ScriptedEvent> queue;
    bool quitPosted = false;
    int quitCode = 0;
    bool lastPollTookEvent = false;
    ScriptedEvent lastEvent = ScriptedEvent::kOther;
    int iteration = -1;
    HeadlessGL gl;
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
    s.queue.assign(script.queuedEvents.begin(), script.queuedEvents.end());
    s.quitPosted = script.quitPostedBeforeLoop;
    s.quitCode = script.quitCodeBeforeLoop;
    s.lastPollTookEvent = false;
    s.iteration = -1;
    s.gl.close();
}

const PlatformRecord& platformRecord() {
    return state().record;
}

bool platformRegisterWindowClass() {
    state().record.calls.push_back("register");
    return true;
}

bool platformCreateMainWindow() {
    ScriptedState& s = state();
    s.record.calls.push_back("create");
    if (!s.script.windowCanBeCreated || !s.gl.open(kWindowWidth, kWindowHeight)) {
        return false;
    }
    handleResize(kWindowWidth, kWindowHeight);
    return true;
}

void platformShowWindow() {
    state().record.calls.push_back("show");
}

PolledEvent platformPollEvent() {
    ScriptedState& s = state();
    ++s.record.polls;
    ++s.iteration;
    s.lastPollTookEvent = false;
    if (s.record.polls > kRunawayPolls) {
        s.record.runaway = true;
        return PolledEvent{true, true, 0};
    }
    if (!s.queue.empty()) {
        s.lastEvent = s.queue.front();
        s.queue.pop_front();
        s.lastPollTookEvent = true;
        return PolledEvent{true, false, 0};
    }
    if (s.quitPosted) {
        s.quitPosted = false;
        ++s.record.quitsPolled;
        return PolledEvent{true, true, s.quitCode};
    }
    return PolledEvent{};
}

void platformDispatchEvent() {
    ScriptedState& s = state();
    ++s.record.dispatches;
    if (s.lastPollTookEvent && s.lastEvent == ScriptedEvent::kCloseRequest) {
        // As the real close does: no context afterwards, so the last frame draws to nothing.
        s.gl.close();
        platformPostQuit(0);
    }
}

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
    ++state().record.presents;
}

void platformUnregisterWindowClass() {
    ScriptedState& s = state();
    s.record.calls.push_back("unregister");
    s.record.gridReleasedBeforeUnregister = gCubeGrid.vertices == nullptr && gCubeGrid.cubes == nullptr &&
                                            gCubeGrid.vertexCount == 0 && gCubeGrid.cubeCount == 0;
    s.gl.close();
}
