// A program run by a test: its own working directory and environment, its output kept, its
// exit awaited with a bound, and killed if the test ends first; it leads a process group of
// its own, which is ended with it, so nothing it started outlives it.
// Every test that starts a program starts it through here.
#pragma once

#include <signal.h>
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
    // Standard error kept apart from standard output (errors()); otherwise the two interleave
    // in output().
    bool separateErrors = false;
    // 3 or more: the child inherits the write end of a pipe as this descriptor (Xvfb's
    // -displayfd), and the test reads what it writes there with readPipeLine.
    int pipeDescriptor = -1;
    // What the child gets if the test dies without ending it: SIGTERM for a server that
    // should clean up after itself.
    int parentDeathSignal = SIGKILL;
    // A file standard output goes to instead (/dev/full, say); output() then holds none of it.
    std::string standardOutputPath;
    // Of 0, 1 and 2: those the child starts without, as a shell's <&- >&- 2>&- start it.
    std::vector<int> closedDescriptors;
};

class ChildProcess {
public:
    ChildProcess() = default;
    // A child still running is killed and reaped, with its group.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] (searched on PATH when it has no slash) with standard input from /dev/null.
    // False, with error(), when it cannot be started; a program that cannot be executed exits
    // with 127 instead. A child that has ended may be started again; its output is then gone.
    bool start(const std::vector<std::string>& argv, const ChildOptions& options = {});

    // The exit code (128 + the signal number when a signal ended it), or nothing when the
    // child is still running after timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool running();
    // Whether the child, once ended, ended by its own exit rather than a signal.
    bool exited() const { return exitCode_.has_value() && endSignal_ == 0; }
    // Sends a signal to a child still running (to it alone, as kill does; its process id is
    // also its group's, for a signal to the whole group).
    void signal(int signalNumber);
    // Sends the signal, waits up to grace for the end, then kills; returns the exit code, or
    // nothing when no child was started. Once the child has ended, whatever is left of its
    // group is killed, here as wherever its end is seen.
    std::optional<int> stop(int signalNumber, std::chrono::milliseconds grace);

    // One line (its newline dropped) the child wrote into the pipe of options.pipeDescriptor;
    // false when none came within timeout or the pipe was closed first.
    bool readPipeLine(std::string& line, std::chrono::milliseconds timeout);

    // Everything the child has written so far: standard output, and standard error too unless
    // kept apart.
    std::string output() const;
    // What the child has written to standard error so far, when kept apart.
    std::string errors() const;
    // Why start failed.
    const std::string& error() const { return error_; }
    // The child's process id, -1 before any start.
    pid_t pid() const { return pid_; }

private:
    bool reap(int options);
    void closeDescriptors();

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    int endSignal_ = 0;
    int outputFd_ = -1;
    int errorsFd_ = -1;
    int pipeFd_ = -1;
    std::string error_;
};

// What /proc says of a process: its state letter (Z for a zombie nobody has reaped yet), its
// parent and its process group.
struct ProcessStatus {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
};
// Nothing once the process is gone.
std::optional<ProcessStatus> processStatus(pid_t pid);

// How a program run to its end went.
struct ChildRun {
    // Its exit code, 128 + the signal number when a signal ended it; -1 when it could not be
    // started or was still running when the wait ended (it is then killed).
    int exitCode = -1;
    // It ended by its own exit, not by a signal or the runner.
    bool exited = false;
    // As ChildProcess::output() and errors(); the runner's own word on a failed start or a
    // wait that ended goes at the end of errors when they are kept apart, of output otherwise.
    std::string output;
    std::string errors;
};

// Starts argv and waits for its end; timeout bounds the wait and measures nothing.
ChildRun runToEnd(const std::vector<std::string>& argv, const ChildOptions& options = {},
                  std::chrono::milliseconds timeout = std::chrono::minutes(3));

}  // namespace tess_test
