// What the package tests share: running a command to its end, scratch directories, and
// recognising the demo's banded surface in a screenshot of its window.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_window.h"

namespace tess_package_test {

struct CommandResult {
    int exitCode = -1;   // -1 when it could not be started or did not end in time
    std::string output;  // standard output and error together
};

// Runs argv to its end; a bound on the wait, not a measure of anything.
CommandResult runCommand(const std::vector<std::string>& argv, const tess_test::ChildOptions& options = {},
                         std::chrono::milliseconds timeout = std::chrono::minutes(3));

// The whole file, or empty when it cannot be read.
std::string readFile(const std::string& path);

// A fresh directory that is removed with everything in it when this goes.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& stem);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }  // empty when it could not be made

private:
    std::string path_;
};

// The 8-bit greys the surface can show with the ramp file at rampPath: texels 0 to 14 (the
// shading coordinate stays within 0 ... 0.45), leaving out the levels that cannot be told
// from the outline or the background. Empty when the file cannot be read.
std::set<int> visibleBandLevels(const std::string& rampPath);

// The background in the corners, and at least two of levels each covering a visible area:
// a ramp that was not found gives a black surface, which shows none of them.
bool showsBands(const tess_test::Screenshot& shot, const std::set<int>& levels);

// The keys of a menu entry's [Desktop Entry] group, their string escapes (\s \n \t \r \\)
// undone.
std::map<std::string, std::string> desktopEntryKeys(const std::string& text);

// The arguments of an Exec value (string escapes already undone) by the menu entry's quoting
// rules: double quotes, inside which a backslash escapes " ` $ and itself; %% stands for %.
// Empty when the quoting is broken.
std::vector<std::string> execArguments(const std::string& exec);

constexpr char kWindowTitle[] = "Tessaloon, Birthday 3 Jan 2004, by Marrowick";

}  // namespace tess_package_test
