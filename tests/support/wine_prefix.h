// Windows programs run under Wine by the tests, in a prefix of their own.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tess_test {

// Where Wine is, and the prefix (WINEPREFIX) its programs run in.
struct WinePrefix {
    std::string wine;
    std::string wineserver;
    std::string directory;
};

// A Wine child's options: the prefix, Wine quiet and without its installer prompts or
// desktop menu entries, the working directory, and the X display (none when empty).
ChildOptions wineOptions(const WinePrefix& prefix, const std::string& workingDirectory, const std::string& display);

// `wine program arguments...`, for a child; Wine's exit code is the program's.
std::vector<std::string> wineCommand(const WinePrefix& prefix, const std::string& program,
                                     const std::vector<std::string>& arguments = {});

// Ends every process of the prefix (the program, and Wine's own explorer and services) and
// waits for its server to go, so that no Wine process outlives the X server it talks to and
// the next test starts on a quiet prefix. False, with what Wine said, when it would not end.
bool endWinePrefix(const WinePrefix& prefix, std::string& error);

// Waits until every process of the prefix has ended by itself and its server has gone (an
// uninstaller goes on in a copy of itself after the one started has ended). False, with what
// Wine said, when they would not end.
bool waitForWinePrefix(const WinePrefix& prefix, std::string& error);

}  // namespace tess_test
