// Start-up, frame loop and shutdown, written once against platform.h.
#pragma once

// Runs the demo to its end and returns the exit code: the quit code (0), or
// non-zero when the window or the grid storage cannot be had.
int runShell();
