// Start-up, frame loop and shutdown, written once against platform.h.
#pragma once

#include "app/options.h"

// Runs the demo to its end and returns the exit code: the quit code (0), 0 after the frame
// limit's last present, or non-zero when the window or the grid storage cannot be had.
// With no options it is the demo as it always was.
int runShell(const DemoOptions& options = DemoOptions{});

// What each entry point does with its command line, the first thing it does: makes sure
// descriptors 0 to 2 are open (app/common/program_io.h), then answers what needs no window (help,
// version, a refusal with kBadCommandLineCode) or runs what it asks for; either way what went
// to standard output is checked, and kWriteFailedCode ends a run whose output did not arrive.
int runDemo(const CommandLine& commandLine);
