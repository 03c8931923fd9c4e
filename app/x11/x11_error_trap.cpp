// The X error trap of x11_error_trap.h: a handler that records instead of ending the process,
// put in place and taken away around the requests the X11 files make under it.
#include "app/x11/x11_error_trap.h"

namespace {

// What beginXErrorTrap and endXErrorTrap keep between them; traps do not nest.
struct XErrorTrap {
    int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
    bool errorSeen = false;
};
XErrorTrap gXErrorTrap;

int recordXError(Display*, XErrorEvent*) {
    gXErrorTrap.errorSeen = true;
    return 0;
}

}  // namespace

void beginXErrorTrap(Display* display) {
    XSync(display, False);  // errors of earlier requests are not this trap's
    gXErrorTrap.errorSeen = false;
    gXErrorTrap.previousHandler = XSetErrorHandler(recordXError);
}

bool endXErrorTrap(Display* display) {
    XSync(display, False);  // every error of the trapped requests has arrived
    XSetErrorHandler(gXErrorTrap.previousHandler);
    gXErrorTrap.previousHandler = nullptr;
    return gXErrorTrap.errorSeen;
}
