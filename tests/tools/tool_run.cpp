// fork and exec with the streams captured in memory files, read once the child has ended.
#include "tool_run.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::string readAll(int descriptor) {
    std::string text;
    // The child wrote through a duplicate of this descriptor, and duplicates share one file
    // offset, so it stands at the end of the output. Without the rewind the first read would
    // return nothing.
    lseek(descriptor, 0, SEEK_SET);
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

}  // namespace

ToolRun runTool(const ToolInvocation& invocation) {
    ToolRun run;
    // Files rather than pipes: the child cannot block on a full pipe, so the parent may wait for
    // its end first and read afterwards.
    const int outFile = memfd_create("tool-stdout", 0);
    const int errFile = memfd_create("tool-stderr", 0);
    if (outFile < 0 || errFile < 0) {
        run.err = "memfd_create failed";
        return run;
    }

    // The pointers borrow the invocation's strings, and execv needs the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(invocation.binary.c_str()));
    for (const std::string& argument : invocation.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        dup2(outFile, STDOUT_FILENO);
        dup2(errFile, STDERR_FILENO);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const auto& [name, value] : invocation.extraEnvironment) setenv(name.c_str(), value.c_str(), 1);
        // A failed chdir ends as 125 and a failed execv as 126; both reach the caller as normal
        // exits. _exit keeps the forked copy from running the parent's exit handlers or flushing
        // its buffered output.
        if (chdir(invocation.workingDirectory.c_str()) != 0) _exit(125);
        execv(invocation.binary.c_str(), argv.data());
        _exit(126);
    }
    if (child > 0) {
        int status = 0;
        pid_t waited = 0;
        // A signal handled in the parent can interrupt the wait, which is then simply repeated.
        while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        run.exited = waited == child && WIFEXITED(status);
        run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
        run.out = readAll(outFile);
        run.err = readAll(errFile);
    } else {
        run.err = "fork failed";
    }
    close(outFile);
    close(errFile);
    return run;
}
