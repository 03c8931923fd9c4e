// Starting the demo under a private Xvfb, watching its window and ending it.
#include "tests/support/demo_on_xvfb.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tess_test {

testing::AssertionResult DemoOnXvfb::startServer(const std::vector<std::string>& extraArguments) {
    if (!xvfb_.start("1024x768x24", extraArguments)) {
        return testing::AssertionFailure() << xvfb_.error();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DemoOnXvfb::startProgram(const std::vector<std::string>& argv, ChildOptions options) {
    // A null display means no server runs yet. A test that needs extra Xvfb arguments has to call
    // startServer itself beforehand, because the start made here passes none.
    if (xvfb_.display() == nullptr) {
        const testing::AssertionResult server = startServer();
        if (!server) {
            return server;
        }
    }
    options.setEnvironment.emplace_back("DISPLAY", xvfb_.displayName());
    if (!program_.start(argv, options)) {
        return testing::AssertionFailure() << "cannot start " << argv.front() << ": " << program_.error();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DemoOnXvfb::waitForWindow(const std::string& title) {
    const std::optional<Window> window = findWindowByTitle(xvfb_.display(), title, patience_);
    if (!window) {
        return testing::AssertionFailure() << "no window titled \"" << title << "\"; it said:\n"
                                           << program_.output();
    }
    // Set only on success: after a timeout window_ keeps its earlier value, which is 0 if no
    // window was ever found.
    window_ = *window;
    return testing::AssertionSuccess();
}

testing::AssertionResult DemoOnXvfb::start(const std::vector<std::string>& argv, const ChildOptions& options) {
    const testing::AssertionResult started = startProgram(argv, options);
    // A program that could not be started returns its own failure at once, without spending the
    // patience on a window that cannot come.
    return started ? waitForWindow() : started;
}

testing::AssertionResult DemoOnXvfb::noPicture(const std::string& what, const std::string& failurePicture) const {
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "no picture of the window showed " << what;
    if (!failurePicture.empty()) failure << " (the last one is in " << writeFailurePicture(picture_, failurePicture) << ")";
    return failure << "; it said:\n" << program_.output();
}

void DemoOnXvfb::resizeWindow(int width, int height) {
    XResizeWindow(xvfb_.display(), window_, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    // Xlib only queues the resize. XSync sends it and waits until the server has processed it,
    // though the program may still have its own resize event to handle.
    XSync(xvfb_.display(), False);
}

testing::AssertionResult DemoOnXvfb::focusWindow() {
    // The trap has to stand before the request: a window that is already gone makes the server
    // answer with an error, and Xlib's default handler would end the whole test process.
    XErrorTrap trap(xvfb_.display());
    XSetInputFocus(xvfb_.display(), window_, RevertToParent, CurrentTime);
    if (trap.failed()) {
        return testing::AssertionFailure() << "the window went away before it could have the focus";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DemoOnXvfb::escapeEndsWith(int expectedCode) {
    if (!pressKey(xvfb_.display(), XK_Escape)) {
        return testing::AssertionFailure() << "cannot press Escape";
    }
    // The result is kept rather than returned so that the key is released on failure too. Until
    // then it stays down, so a program that samples the key's state once a frame cannot miss a
    // short press.
    const testing::AssertionResult ended = endsWith(expectedCode, "Escape");
    releaseKey(xvfb_.display(), XK_Escape);
    return ended;
}

testing::AssertionResult DemoOnXvfb::closeEndsWith(int expectedCode) {
    if (!sendCloseRequest(xvfb_.display(), window_)) {
        return testing::AssertionFailure() << "cannot send the close request";
    }
    return endsWith(expectedCode, "the close request");
}

testing::AssertionResult DemoOnXvfb::endsWith(int expectedCode, const char* after) {
    // An empty code means the patience ran out with the program still running; nothing here ends
    // it.
    const std::optional<int> code = program_.waitForExit(patience_);
    if (!code) {
        return testing::AssertionFailure() << "still running after " << after << "; it said:\n" << program_.output();
    }
    if (*code != expectedCode) {
        return testing::AssertionFailure() << "ended with " << *code << ", not " << expectedCode << "; it said:\n"
                                           << program_.output();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult failsWithOneLine(ChildProcess& program, std::chrono::milliseconds patience) {
    const std::optional<int> code = program.waitForExit(patience);
    // Read after the wait, so that the text covers what the program said up to its end, and every
    // failure below quotes the same text.
    const std::string said = program.output();
    if (!code) {
        return testing::AssertionFailure() << "still running; it said:\n" << said;
    }
    if (*code == 0) {
        return testing::AssertionFailure() << "ended with 0; it said:\n" << said;
    }
    // Codes from 128 up count as death by a signal, by the shell's convention of 128 plus the
    // signal's number: an abort, signal 6, gives 134. A crash therefore cannot pass as an orderly
    // failure.
    if (*code >= 128) {
        return testing::AssertionFailure() << "ended by a signal, not by its own exit (" << *code << "); it said:\n"
                                           << said;
    }
    // Newlines are counted, so a single line without its final newline counts 0 and fails, as does
    // silence.
    if (std::count(said.begin(), said.end(), '\n') != 1) {
        return testing::AssertionFailure() << "said other than one line:\n" << said;
    }
    return testing::AssertionSuccess();
}

std::string writeFailurePicture(const Screenshot& shot, const std::string& name) {
    // Null when no test is running, as in a suite's set-up; the folder is then named after plain
    // "test".
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = test == nullptr ? "test" : std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : stem) {
        // Parameterised tests have slashes in their names, which would act as folder separators in
        // the path: Sizes/Demo.Draws/0 becomes Sizes-Demo.Draws-0. The cast matters because
        // isalnum is undefined for negative values.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '-';
    }
    // One folder for each test, made the first time one of its pictures is written.
    static std::string folderOf, folder;
    if (folderOf != stem || folder.empty()) {
        // The cut keeps the folder's name at 140 bytes or less (13 + 120 + 7), within the usual
        // limit of 255. folderOf holds the uncut stem, so two long names alike in their first 120
        // characters still get separate folders.
        std::string made = "/tmp/tess-failure-" + stem.substr(0, 120) + "-XXXXXX";
        if (mkdtemp(made.data()) == nullptr) return "(not written: " + std::string(std::strerror(errno)) + ")";
        folderOf = stem;
        folder = made;
    }
    const std::string path = folder + "/" + name;
    return writePpm(shot, path) ? path : "(not written to " + path + ")";
}

}  // namespace tess_test
