// The web page in a real browser for the tests: its site folder served on 127.0.0.1 by a
// server the test starts and stops (site_server.h), and a browser driven through a list of steps
// (browser_driver.mjs says which), with what the page said on its console. Two engines:
// headless Chromium, and Firefox on an X display of its own (Xvfb with a window manager:
// Firefox draws WebGL 2 only with a display, and grants full screen only to an active window).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/web/site_server.h"
#include "tests/support/child_process.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_session.h"

namespace tess_test {

enum class Engine { Chromium, Firefox };
std::string engineName(Engine engine);
// For GoogleTest's names of the parameterised tests.
inline void PrintTo(Engine engine, std::ostream* out) { *out << engineName(engine); }
// Whether the engine's browser was found when the tests were built.
bool engineInstalled(Engine engine);

// Xvfb (1280 x 800) with openbox, for the Firefox runs of a test program; started on first use
// and kept until the program ends.
class BrowserDisplay {
public:
    // ":N", or empty after error() says why it did not start.
    static const std::string& name();
    static const std::string& error();

private:
    static BrowserDisplay& shared();
    bool start();
    XvfbSession server_;
    ChildProcess windowManager_;
    std::string name_;
    std::string error_;
};

struct BrowserOptions {
    double pixelRatio = 1.0;     // the emulated screen's density
    bool reducedMotion = false;  // prefers-reduced-motion: reduce
};

struct BrowserRun {
    bool finished = false;              // every step ran
    std::vector<std::string> values;    // of the eval steps, as JSON, in order
    std::vector<std::string> messages;  // console messages, uncaught exceptions, browser log entries
    std::string output;                 // everything the driver printed
};

// Runs the steps in a fresh browser profile of the engine.
BrowserRun runBrowser(Engine engine, const std::vector<std::string>& steps, const BrowserOptions& options = {});

// A JSON string value as the text it stands for (escapes undone; \u escapes beyond ASCII
// become '?'); anything else unchanged.
std::string textOf(const std::string& json);

// A text's lines, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// The messages of a run that are warnings or errors of any kind.
std::vector<std::string> troubleIn(const BrowserRun& run);

// A PNG the browser wrote, as the picture checks take it; empty when it cannot be read.
Screenshot readPng(const std::filesystem::path& path);

}  // namespace tess_test
