// Start-up, the frame loop and shutdown, written once against the platform seam so that
// every operating system runs the same loop with the same rules.
#include "app/shell.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "app/frame.h"
#include "app/frame_rate.h"
#include "app/platform.h"

namespace {

constexpr int kStartFailedCode = 1;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the options ask to be counted at each present: the frame limit and the frame rate.
class PresentCounter {
public:
    explicit PresentCounter(const DemoOptions& options)
        : frameLimit_(options.frameLimit), reportFrameRate_(options.reportFrameRate) {
        meter_.start(secondsNow());
    }

    // One frame presented; true once it is the last the frame limit allows.
    bool countPresent() {
        ++presents_;
        FrameRatePeriod period;
        if (reportFrameRate_ && meter_.countPresent(secondsNow(), period)) {
            // Printed as it happens, also when standard output is a pipe or a file.
            char line[128];
            formatFrameRateLine(period, line, sizeof line);
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
        return frameLimit_ > 0 && presents_ >= frameLimit_;
    }

private:
    int frameLimit_;
    bool reportFrameRate_;
    int presents_ = 0;
    FrameRateMeter meter_;
};

// The shader renderer was asked for and OpenGL 3.3 cannot be had: the run goes on with the
// fixed-function one, and says so once.
void reportRendererFallback(const GLContextMade& context) {
    std::string version;
    for (const char* at = context.version; *at != '\0'; ++at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            version += escaped;
        } else {
            version += *at;
        }
    }
    std::fprintf(stderr,
                 "tessaloon: --renderer shaders needs OpenGL 3.3, and the context offers '%s'; drawing with "
                 "--renderer fixed\n",
                 version.c_str());
}

// Draws and presents one frame; true once the frame limit is reached.
bool renderFrame(PresentCounter& presents) {
    drawFrame();
    platformPresent();
    return presents.countPresent();
}

}  // namespace

int runShell(const DemoOptions& options) {
    if (!platformOpenWindowSystem()) {
        return kStartFailedCode;
    }
    // Window creation makes the GL context current and handles the first resize, so GL
    // calls are valid from here on.
    GLContextMade context;
    if (!platformCreateMainWindow(options.target, options.windowId, contextRequestFor(options.renderer), context)) {
        platformCloseWindowSystem();
        return kStartFailedCode;
    }
    if (options.renderer != context.renderer) {
        reportRendererFallback(context);
    }
    platformShowMainWindow();
    if (!startScene(defaultFieldThreadCount())) {
        stopScene();
        platformCloseWindowSystem();
        return kStartFailedCode;
    }

    PresentCounter presents(options);
    bool done = false;
    int quitCode = 0;
    while (!done) {
        const PolledEvent event = platformPollEvent();
        // The loop leaves only at the bottom of the iteration that polled the quit: that
        // iteration still draws (with no context after a close, to no effect).
        if (event.retrieved && event.isQuit) {
            done = true;
            quitCode = event.quitCode;
        }
        // Held Escape posts a quit every iteration and neither draws nor dispatches.
        if (platformEscapeDown()) {
            platformPostQuit(0);
            continue;
        }
        // The last frame allowed ends the loop as a polled quit with code 0 would.
        if (renderFrame(presents) && !done) {
            done = true;
            quitCode = 0;
        }
        if (event.retrieved) {
            platformDispatchEvent(event);
        }
    }

    stopScene();
    platformCloseWindowSystem();
    return quitCode;
}

int runDemo(const CommandLine& commandLine) {
    if (commandLine.action != CommandAction::kRun) {
        return answerCommandLine(commandLine);
    }
    return runShell(commandLine.options);
}
