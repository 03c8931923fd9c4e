// Xvfb started for one test on a display number of its own choosing, and stopped again.
#include "tests/support/xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/wait_until.h"

namespace tess_test {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads up to the newline Xvfb writes after the display number; false on timeout or EOF.
bool readDisplayNumber(int fd, Clock::time_point deadline, std::string& number) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, millisecondsLeft(deadline));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return false;
        }
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (c == '\n') {
            return !number.empty();
        }
        number.push_back(c);
    }
}

}  // namespace

XvfbSession::~XvfbSession() {
    stop();
}

bool XvfbSession::start(const std::string& screenGeometry, const std::vector<std::string>& extraArguments,
                        std::chrono::milliseconds timeout) {
    stop();
    error_.clear();
    const Clock::time_point deadline = Clock::now() + timeout;

    char logTemplate[] = "/tmp/tess-xvfb-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    if (logFd < 0) {
        error_ = std::string("cannot make a log file for Xvfb: ") + std::strerror(errno);
        return false;
    }
    logPath_ = logTemplate;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = std::string("cannot make a pipe for Xvfb: ") + std::strerror(errno);
        close(logFd);
        return false;
    }

    // Everything the child needs is made before fork: after it only exec-safe calls remain.
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(pipeFds[1]),
                                          "-screen", "0", screenGeometry, "-nolisten", "tcp"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        error_ = std::string("cannot fork for Xvfb: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        close(logFd);
        return false;
    }
    if (pid_ == 0) {
        // A test that dies without stopping its server takes the server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        fcntl(pipeFds[1], F_SETFD, 0);  // the one descriptor Xvfb is meant to inherit
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    close(logFd);

    std::string number;
    const bool gotNumber = readDisplayNumber(pipeFds[0], deadline, number);
    close(pipeFds[0]);
    if (!gotNumber) {
        error_ = "Xvfb did not report a display number; its output:\n" + readLog();
        stop();
        return false;
    }
    displayName_ = ":" + number;

    const bool connected = waitUntil(
        [this] {
            display_ = XOpenDisplay(displayName_.c_str());
            return display_ != nullptr;
        },
        std::chrono::milliseconds(millisecondsLeft(deadline)), std::chrono::milliseconds(50));
    if (!connected) {
        error_ = "Xvfb on " + displayName_ + " does not accept connections; its output:\n" + readLog();
        stop();
        return false;
    }
    return true;
}

void XvfbSession::stop() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        const bool ended = waitUntil([this, &status] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                                     std::chrono::seconds(10));
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (!logPath_.empty()) {
        unlink(logPath_.c_str());
        logPath_.clear();
    }
    displayName_.clear();
}

std::string XvfbSession::readLog() const {
    std::ifstream log(logPath_);
    std::ostringstream text;
    text << log.rdbuf();
    return text.str();
}

}  // namespace tess_test
