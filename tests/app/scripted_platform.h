// A scripted stand-in for the platform seam, so the shell's loop can be run to its end
// without a window: events and the Escape key come from a script, and every call the shell
// makes is counted. Window creation opens a real headless GL context, so the frames the
// loop draws are real ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/viewer_input.h"

enum class ScriptedEvent {
    kOther,         // any event the window handles without consequence
    kCloseRequest,  // handled as a close: context gone, quit posted with code 0
    kViewerInput,   // the next of the script's viewerInputs, handed to the sink the shell gave
};

struct PlatformScript {
    bool windowCanBeCreated = true;
    std::vector<ScriptedEvent> queuedEvents;  // waiting before the loop's first poll
    std::vector<ViewerInput> viewerInputs;    // what the kViewerInput events carry, in order
    bool quitPostedBeforeLoop = false;
    int quitCodeBeforeLoop = 0;
    // Escape during iteration i is escape[i]: 'E' down, '.' up; the last character holds on.
    std::string escape = ".";
    // After this many presents the window cannot be seen for hiddenLooks of the shell's
    // looks at it (the paced loop looks before each frame); -1: always seen.
    int hideAfterPresents = -1;
    int hiddenLooks = 0;
    // A quit is posted at the first present that finds bytes in the file standard output is
    // (a memory file the test put there): a run that goes on is one whose output was held back.
    bool quitOnceOutputArrives = false;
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
    // The paced loop's calls: sleeps (each truly slept, up to a bound), the sync asked of
    // the swap, looks at the window, presents made while it could not be seen, and the
    // animation's angle A at each present.
    int waits = 0;
    int swapSyncs = 0;
    int visibilityLooks = 0;
    int presentsWhileHidden = 0;
    std::vector<int> anglesAtPresent;  // the scene's angle A at each present
    // The scene's cells, balls and whether its camera is the default's, at each present.
    std::vector<int> cellsAtPresent;
    std::vector<int> ballsAtPresent;
    std::vector<bool> defaultCameraAtPresent;
    bool viewerInputTaken = false;     // the shell gave a sink for the viewer's input, at some time
    int viewerInputsHandedOn = 0;      // inputs that reached it
    std::vector<std::string> titles;   // every title the shell set, in order
    int presentsBeforeOutput = -1;     // with quitOnceOutputArrives: the presents made when it arrived
};

// Sets the script for the next runShell and clears the record.
void setPlatformScript(const PlatformScript& script);
const PlatformRecord& platformRecord();
