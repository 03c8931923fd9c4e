// The snapshot tool's real binary run to its end by the tests: from the directory given, with
// no display to be had (the tool must need none), its standard output and error kept apart;
// under prefix when one is given (a command and its arguments, the tool's command line after
// them: prlimit with a limit, say); and the picture it wrote, as the picture checks take it.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/png_reader.h"
#include "tests/support/x_window.h"

inline tess_test::ChildRun runSnapshotTool(const std::vector<std::string>& arguments,
                                           const std::string& workingDirectory,
                                           const std::vector<std::pair<std::string, std::string>>& environment = {},
                                           const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(TESSALOON_SNAPSHOT_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    tess_test::ChildOptions options;
    options.workingDirectory = workingDirectory;
    options.setEnvironment = environment;
    options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.separateErrors = true;
    // A bound on the wait for a stuck tool, not a measure of anything.
    return tess_test::runToEnd(argv, options, std::chrono::minutes(10));
}

using tess_test::screenshotOf;
