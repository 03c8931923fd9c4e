// Runs a tool binary as a child process with a chosen working directory and environment,
// capturing its exit status and both output streams.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ToolRun {
    bool exited = false;  // false when the child died of a signal
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct ToolInvocation {
    std::string binary;
    std::vector<std::string> arguments;
    std::string workingDirectory;
    std::vector<std::pair<std::string, std::string>> extraEnvironment;
};

// The child never sees a display: DISPLAY and WAYLAND_DISPLAY are removed.
ToolRun runTool(const ToolInvocation& invocation);
