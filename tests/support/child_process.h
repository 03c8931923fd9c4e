// A program run by a test: its own working directory and environment, its output kept, its
// exit awaited with a bound, and killed if the test ends first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tess_test {

struct ChildOptions {
    std::string workingDirectory;  // empty: the test's own
    // Applied to a copy of the test's environment: these set, then these removed.
    std::vector<std::pair<std::string, std::string>> setEnvironment;
    std::vector<std::string> unsetEnvironment;
};

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running is killed and reaped; the output file is removed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] (searched on PATH when it has no slash) with standard input from /dev/null
    // and standard output and error together into a file. False, with error(), when it cannot
    // be started; a program that cannot be executed exits with 127 instead.
    bool start(const std::vector<std::string>& argv, const ChildOptions& options = {});

    // The exit code (128 + the signal number when a signal ended it), or nothing when the
    // child is still running after timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool running();
    // Sends a signal to a child still running.
    void signal(int signalNumber);

    // Everything the child has written so far, standard output and error interleaved.
    std::string output() const;
    const std::string& error() const { return error_; }

private:
    bool reap(int options);

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::string outputPath_;
    std::string error_;
};

}  // namespace tess_test
