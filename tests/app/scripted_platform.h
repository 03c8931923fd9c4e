// A scripted stand-in for the platform seam, so the shell's loop can be run to its end
// without a window: events and the Escape key come from a script, and every call the shell
// makes is counted. Window creation opens a real headless GL context, so the frames the
// loop draws are real ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"

enum class ScriptedEvent {
    kOther,         // any event the window handles without consequence
    kCloseRequest,  // handled as a close: context gone, quit posted with code 0
};

struct PlatformScript {
    bool windowCanBeCreated = true;
    std::vector<ScriptedEvent> queuedEvents;  // waiting before the loop's first poll
    bool quitPostedBeforeLoop = false;
    int quitCodeBeforeLoop = 0;
    // Escape during iteration i is escape[i]: 'E' down, '.' up; the last character holds on.
    std::string escape = ".";
};

struct PlatformRecord {
    std::vector<std::string> calls;  // "open", "create", "show", "close" in call order
    int polls = 0;
    int quitsPolled = 0;
    int dispatches = 0;
    int presents = 0;
    int quitsPosted = 0;
    WindowTarget target = WindowTarget::kWindow;  // as the shell handed them to window creation
    std::uint64_t windowId = 0;
    bool sceneStoppedBeforeClose = false;  // the grid released and the ramp texture deleted
    bool runaway = false;  // the loop went on past any script's end and was stopped
};

// Sets the script for the next runShell and clears the record.
void setPlatformScript(const PlatformScript& script);
const PlatformRecord& platformRecord();
