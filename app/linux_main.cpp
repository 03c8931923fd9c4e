// The Linux program's entry point: it reads the command line, and its platform seam is the
// window system it chooses at start, X11 or Wayland (options.h, windowSystemsToTry): the
// seam's functions are defined here as calls into that system's table. The one file of app/
// that names both rooms.
#include <cstdlib>

#include "app/options.h"
#include "app/platform.h"
#include "app/shell.h"
#include "app/wayland/wayland_window.h"
#include "app/x11/x11_window.h"

namespace {

// What main chose to try, and the system that opened; X11's until one has.
struct PlatformChoice {
    WindowSystemOrder order = WindowSystemOrder::kX11;
    const PlatformTable* chosen = &kX11Platform;
};
PlatformChoice gChoice;

const PlatformTable& chosen() { return *gChoice.chosen; }

}  // namespace

// Wayland tried first says nothing when it cannot be had, and X11 is tried then, which says why
// it cannot be had either.
bool platformOpenWindowSystem() {
    PlatformChoice& choice = gChoice;
    if (choice.order != WindowSystemOrder::kX11) {
        const bool quiet = choice.order == WindowSystemOrder::kWaylandThenX11;
        if (kWaylandPlatform.openWindowSystem(quiet)) {
            choice.chosen = &kWaylandPlatform;
            return true;
        }
        if (!quiet) return false;
    }
    choice.chosen = &kX11Platform;
    return kX11Platform.openWindowSystem(false);
}

bool platformCreateMainWindow(WindowTarget target, std::uint64_t windowId, const GLContextRequest& request,
                              GLContextMade& made, SceneView& view) {
    return chosen().createMainWindow(target, windowId, request, made, view);
}
void platformShowMainWindow() { chosen().showMainWindow(); }
PolledEvent platformPollEvent() { return chosen().pollEvent(); }
void platformDispatchEvent(const PolledEvent& event) { chosen().dispatchEvent(event); }
bool platformEscapeDown() { return chosen().escapeDown(); }
void platformPostQuit(int code) { chosen().postQuit(code); }
void platformPresent() { chosen().present(); }
void platformSyncSwapToDisplay() { chosen().syncSwapToDisplay(); }
void platformWaitForEvents(double seconds) { chosen().waitForEvents(seconds); }
bool platformWindowVisible() { return chosen().windowVisible(); }
void platformTakeViewerInput(ViewerInputSink* sink) { chosen().takeViewerInput(sink); }
void platformSetWindowTitle(const char* title) { chosen().setWindowTitle(title); }
void platformCloseWindowSystem() { chosen().closeWindowSystem(); }

int main(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv, std::getenv(kScreensaverWindowVariable));
    gChoice.order = windowSystemsToTry(commandLine.options, std::getenv("WAYLAND_DISPLAY"));
    return runDemo(commandLine);
}
