// tools/web/serve.py, the page's file server, run by the tests: on a free port of 127.0.0.1,
// serving one folder until destroyed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tess_test {

// python3 running serve.py with the arguments given.
std::vector<std::string> serveCommand(const std::vector<std::string>& arguments);

class SiteServer {
public:
    // False, with error(), when it does not start listening within seconds; isolated, with the
    // headers that make the page cross-origin isolated.
    bool start(const std::filesystem::path& folder, bool isolated = false);
    // Another server that says so as http.server does ("Serving HTTP on 127.0.0.1 port N"),
    // started in workingDirectory.
    bool startCommand(const std::vector<std::string>& argv, const std::filesystem::path& workingDirectory);
    std::string url(const std::string& pathAndQuery) const;
    int port() const { return port_; }
    // Every request so far, one line each, as the server logged them.
    std::vector<std::string> requests() const;
    const std::string& error() const { return error_; }

private:
    ChildProcess server_;
    int port_ = 0;
    std::string error_;
};

}  // namespace tess_test
