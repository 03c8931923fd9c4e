// Children of a test, started with fork and exec so the working directory and environment
// can be set without touching the test's own.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/wait_until.h"

extern char** environ;

namespace tess_test {

namespace {

bool hasName(const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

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

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exitCode_) {
        kill(pid_, SIGKILL);
        reap(0);
    }
    if (!outputPath_.empty()) {
        unlink(outputPath_.c_str());
    }
}

bool ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options) {
    error_.clear();
    if (pid_ > 0 || argv.empty()) {
        error_ = argv.empty() ? "no program given" : "a child is already started";
        return false;
    }
    char outputTemplate[] = "/tmp/tess-child-XXXXXX";
    const int outputFd = mkstemp(outputTemplate);
    if (outputFd < 0) {
        error_ = std::string("cannot make an output file: ") + std::strerror(errno);
        return false;
    }
    outputPath_ = outputTemplate;

    // Everything the child needs is made before fork: after it only exec-safe calls remain.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = childEnvironment(options);
    std::vector<char*> argumentPointers = pointersTo(arguments);
    std::vector<char*> environmentPointers = pointersTo(environment);
    const std::string directory = options.workingDirectory;
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ < 0) {
        error_ = std::string("cannot fork: ") + std::strerror(errno);
        close(outputFd);
        return false;
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        execvpe(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        _exit(127);
    }
    close(outputFd);
    return true;
}

bool ChildProcess::reap(int options) {
    int status = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid_, &status, options);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) {
        return false;
    }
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

bool ChildProcess::running() {
    return pid_ > 0 && !exitCode_ && !reap(WNOHANG);
}

void ChildProcess::signal(int signalNumber) {
    if (running()) {
        kill(pid_, signalNumber);
    }
}

std::string ChildProcess::output() const {
    std::ifstream file(outputPath_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace tess_test
