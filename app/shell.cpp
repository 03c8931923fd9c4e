// Start-up, the frame loop and shutdown, written once against the platform seam so that
// every operating system runs the same loop with the same rules.
#include "app/shell.h"

#include "app/frame.h"
#include "app/platform.h"

namespace {

constexpr int kStartFailedCode = 1;

void renderFrame() {
    drawFrame();
    platformPresent();
}

}  // namespace

int runShell() {
    if (!platformOpenWindowSystem()) {
        return kStartFailedCode;
    }
    // Window creation makes the GL context current and handles the first resize, so GL
    // calls are valid from here on.
    if (!platformCreateMainWindow()) {
        platformCloseWindowSystem();
        return kStartFailedCode;
    }
    platformShowMainWindow();
    if (!startScene()) {
        stopScene();
        platformCloseWindowSystem();
        return kStartFailedCode;
    }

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
        // Held Escape posts a quit every iteration and neither draws nor dispatches.
        if (platformEscapeDown()) {
            platformPostQuit(0);
            continue;
        }
        renderFrame();
        if (event.retrieved) {
            platformDispatchEvent(event);
        }
    }

    stopScene();
    platformCloseWindowSystem();
    return quitCode;
}
