// The web page in a real browser for the tests: its site folder served on 127.0.0.1 by a
// server the test starts and stops, and headless Chromium driven through a list of steps
// (browser_driver.mjs says which), with what the page said on its console.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_window.h"

namespace tess_test {

// tools/web/serve.py (python3's http.server) on a free port of 127.0.0.1, serving one folder
// until destroyed; isolated, with the headers that make the page cross-origin isolated.
class SiteServer {
public:
    // False, with error(), when it does not start listening within seconds.
    bool start(const std::filesystem::path& folder, bool isolated = false);
    std::string url(const std::string& pathAndQuery) const;
    // Every request so far, one line each, as the server logged them.
    std::vector<std::string> requests() const;
    const std::string& error() const { return error_; }

private:
    ChildProcess server_;
    int port_ = 0;
    std::string error_;
};

struct BrowserRun {
    bool finished = false;              // every step ran
    std::vector<std::string> values;    // of the eval steps, as JSON, in order
    std::vector<std::string> messages;  // console messages, uncaught exceptions, browser log entries
    std::string output;                 // everything the driver printed
};

// Runs the steps in a fresh browser profile; pixelRatio is the emulated screen's density.
BrowserRun runBrowser(const std::vector<std::string>& steps, double pixelRatio = 1.0);

// A JSON string value as the text it stands for (escapes undone; \u escapes beyond ASCII
// become '?'); anything else unchanged.
std::string textOf(const std::string& json);

// The messages of a run that are warnings or errors of any kind.
std::vector<std::string> troubleIn(const BrowserRun& run);

// A PNG the browser wrote, as the picture checks take it; empty when it cannot be read.
Screenshot readPng(const std::filesystem::path& path);

}  // namespace tess_test
