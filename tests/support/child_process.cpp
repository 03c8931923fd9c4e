// Children of a test, started with fork and exec so the working directory and environment
// can be set without touching the test's own. What they write goes to memory files, which
// the test reads at any time without disturbing the child's writing. Each child leads a process
// group of its own, so whatever it starts (a shell's commands, a browser under its driver) ends
// with it: once the child has ended, and before its id is given back (it is not reaped until
// then), every process left in its group is killed and awaited.
#include "tests/support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/support/wait_until.h"

// Starts a program as a child process, captures its standard streams in memory files and reports
// how it ended. start prepares descriptors, arguments and environment, then forks and execs. reap
// is the one place that calls waitpid and records the exit code and end signal; running,
// waitForExit, stop and the destructor all rely on it. A positive pid_ with no exitCode_ means the
// child has not been reaped, and only then may pid_ be signalled or waited for. runToEnd wraps one
// whole run.
extern char** environ;

namespace tess_test {

namespace {

using Clock = std::chrono::steady_clock;

// The '=' must follow the name directly: "PATH" matches "PATH=/bin" but not "PATHS=x".
bool hasName(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

// Begins with the test's own environment. Each set name is removed before it is added, so no older
// entry shadows it, and unsetting comes last, so a name in both lists ends up absent.
std::vector<std::string> childEnvironment(const ChildOptions& options) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    auto remove = [&environment](const std::string& name) {
        std::vector<std::string> kept;
        for (std::string& entry : environment) {
            if (!hasName(entry, name)) {
                kept.push_back(std::move(entry));
            }
        }
        environment = std::move(kept);
    };
    for (const auto& [name, value] : options.setEnvironment) {
        remove(name);
        environment.push_back(name + "=" + value);
    }
    for (const std::string& name : options.unsetEnvironment) {
        remove(name);
    }
    return environment;
}

// The pointers refer into the given strings, which must outlive them unchanged. The closing null
// is the terminator exec requires.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The whole memory file, read by position so that the child's own offset stays where it is.
std::string readWhole(int fd) {
    std::string text;
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (;;) {
        // The text read so far gives the next position: 5000 bytes arrive as 4096 from 0, 904 from
        // 4096, then 0 at the end. An error other than EINTR returns what was gathered.
        const ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Clamped at 0 because poll takes a negative timeout as a wait without end.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The processes of group, zombies aside, but except.
bool groupHasLiveMembers(pid_t group, pid_t except) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid == except) continue;
        const std::optional<ProcessStatus> status = processStatus(static_cast<pid_t>(pid));
        if (status && status->group == group && status->state != 'Z' && status->state != 'X') {
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}

// Kills every process of group but its leader (ended, not yet reaped, so the id still names
// the group) and waits until none is left running; the bound is for a process stuck in the
// kernel, far beyond any end.
void endGroup(pid_t group) {
    if (kill(-group, SIGKILL) != 0) return;  // nothing there
    waitUntil([group] { return !groupHasLiveMembers(group, group); }, std::chrono::seconds(30),
              std::chrono::milliseconds(5));
}

// Resetting to -1 makes a second call harmless; the number may by then belong to another file.
void closeIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exitCode_) {
        kill(-pid_, SIGKILL);
        reap(0);
    }
    closeDescriptors();
}

void ChildProcess::closeDescriptors() {
    closeIfOpen(outputFd_);
    closeIfOpen(errorsFd_);
    closeIfOpen(pipeFd_);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options) {
    error_.clear();
    if (argv.empty()) {
        error_ = "no program given";
        return false;
    }
    if (running()) {
        error_ = "a child is already running";
        return false;
    }
    closeDescriptors();
    pid_ = -1;
    exitCode_.reset();
    endSignal_ = 0;

    outputFd_ = memfd_create("tess-child-output", MFD_CLOEXEC);
    if (outputFd_ >= 0 && options.separateErrors) {
        errorsFd_ = memfd_create("tess-child-errors", MFD_CLOEXEC);
    }
    if (outputFd_ < 0 || (options.separateErrors && errorsFd_ < 0)) {
        error_ = std::string("cannot make a memory file for the output: ") + std::strerror(errno);
        closeDescriptors();
        return false;
    }
    int pipeFds[2] = {-1, -1};
    if (options.pipeDescriptor >= 0) {
        if (options.pipeDescriptor <= STDERR_FILENO || pipe2(pipeFds, O_CLOEXEC) != 0) {
            error_ = options.pipeDescriptor <= STDERR_FILENO ? "the pipe's descriptor must be 3 or more"
                                                             : std::string("cannot make a pipe: ") + std::strerror(errno);
            closeDescriptors();
            return false;
        }
    }

    // Everything the child needs is made before fork: after it only exec-safe calls remain.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = childEnvironment(options);
    std::vector<char*> argumentPointers = pointersTo(arguments);
    std::vector<char*> environmentPointers = pointersTo(environment);
    const std::string directory = options.workingDirectory;
    const int outputFd = outputFd_;
    const int errorsFd = errorsFd_ >= 0 ? errorsFd_ : outputFd_;
    const int pipeDescriptor = options.pipeDescriptor;
    const int deathSignal = options.parentDeathSignal;
    const std::string outputPath = options.standardOutputPath;
    const std::vector<int> closedDescriptors = options.closedDescriptors;
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ < 0) {
        error_ = std::string("cannot fork: ") + std::strerror(errno);
        closeIfOpen(pipeFds[0]);
        closeIfOpen(pipeFds[1]);
        closeDescriptors();
        return false;
    }
    if (pid_ == 0) {
        // A group of its own, before anything it starts can be.
        setpgid(0, 0);
        // A test that dies without ending its child takes the child with it.
        prctl(PR_SET_PDEATHSIG, deathSignal);
        if (getppid() != parent) {
            _exit(127);
        }
        const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(devNull, STDIN_FILENO);
        dup2(outputFd, STDOUT_FILENO);
        dup2(errorsFd, STDERR_FILENO);
        // Last, so that it may take the number of a descriptor already copied above.
        if (pipeFds[1] == pipeDescriptor) {
            fcntl(pipeDescriptor, F_SETFD, 0);
        } else if (pipeFds[1] >= 0) {
            dup2(pipeFds[1], pipeDescriptor);
        }
        if (!outputPath.empty()) {
            const int file = open(outputPath.c_str(), O_WRONLY | O_CLOEXEC);
            if (file < 0 || dup2(file, STDOUT_FILENO) != STDOUT_FILENO) {
                _exit(127);
            }
        }
        for (const int descriptor : closedDescriptors) {
            close(descriptor);
        }
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        execvpe(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        _exit(127);
    }
    // Here too, so that the group is there before start returns, whichever runs first.
    setpgid(pid_, pid_);
    closeIfOpen(pipeFds[1]);
    pipeFd_ = pipeFds[0];
    return true;
}

bool ChildProcess::reap(int options) {
    // Seen ended but left unreaped, then the rest of its group ended, then reaped.
    siginfo_t ended{};
    int seen = 0;
    do {
        seen = waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT | options);
    } while (seen < 0 && errno == EINTR);
    if (seen != 0 || ended.si_pid != pid_) {
        return false;
    }
    endGroup(pid_);
    int status = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) {
        return false;
    }
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    if (!exitCode_) {
        waitUntil([this] { return reap(WNOHANG); }, timeout, std::chrono::milliseconds(10));
    }
    return exitCode_;
}

// Not a pure query: it reaps a child that has just ended and stores its exit code.
bool ChildProcess::running() {
    return pid_ > 0 && !exitCode_ && !reap(WNOHANG);
}

// The check avoids signalling a process id that was reaped and may have been reused.
void ChildProcess::signal(int signalNumber) {
    if (running()) {
        kill(pid_, signalNumber);
    }
}

std::optional<int> ChildProcess::stop(int signalNumber, std::chrono::milliseconds grace) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    signal(signalNumber);
    if (!waitForExit(grace)) {
        kill(-pid_, SIGKILL);
        reap(0);
    }
    return exitCode_;
}

// True only for a line ended by a newline, which is dropped. On timeout, end of file or error it
// returns false with the partial text in line, and the next call clears that.
bool ChildProcess::readPipeLine(std::string& line, std::chrono::milliseconds timeout) {
    line.clear();
    if (pipeFd_ < 0) {
        return false;
    }
    // One deadline covers the whole line, so bytes trickling in do not extend the wait.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        pollfd ready{pipeFd_, POLLIN, 0};
        const int polled = poll(&ready, 1, millisecondsLeft(deadline));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return false;
        }
        char c = 0;
        // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
        const ssize_t got = read(pipeFd_, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line.push_back(c);
    }
}

std::string ChildProcess::output() const {
    return readWhole(outputFd_);
}

std::string ChildProcess::errors() const {
    // Empty unless separate errors were asked for, since the descriptor is then -1.
    return readWhole(errorsFd_);
}

// "PID (COMM) STATE PPID PGRP ...", where COMM may hold anything, so the fields are read after
// its last parenthesis; read with plain calls, as a process that goes while it is read makes
// the read fail.
std::optional<ProcessStatus> processStatus(pid_t pid) {
    const int file = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    char text[1024];
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0) return std::nullopt;
    text[got] = '\0';
    const char* lastParen = std::strrchr(text, ')');
    ProcessStatus status;
    long parent = 0, group = 0;
    if (lastParen == nullptr || std::sscanf(lastParen + 1, " %c %ld %ld", &status.state, &parent, &group) != 3) {
        return std::nullopt;
    }
    status.parent = static_cast<pid_t>(parent);
    status.group = static_cast<pid_t>(group);
    return status;
}

ChildRun runToEnd(const std::vector<std::string>& argv, const ChildOptions& options,
                  std::chrono::milliseconds timeout) {
    ChildRun run;
    ChildProcess child;
    std::string& runnersWord = options.separateErrors ? run.errors : run.output;
    if (!child.start(argv, options)) {
        runnersWord = child.error();
        return run;
    }
    const std::optional<int> code = child.waitForExit(timeout);
    run.output = child.output();
    run.errors = child.errors();
    if (!code) {
        // Added after the captured text, which would otherwise overwrite it. The child still
        // running is killed by its destructor on return.
        runnersWord += "\n(still running when the wait ended)";
        return run;
    }
    run.exitCode = *code;
    run.exited = child.exited();
    return run;
}

}  // namespace tess_test
