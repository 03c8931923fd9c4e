// The page's file server for the tests: started, its port read from its first line.
#include "tests/app/web/site_server.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "tests/support/wait_until.h"

namespace tess_test {

namespace {

// Runs a file server as a child process and tells the tests where it listens and what it was
// asked. start builds the serve.py command line and hands it to startCommand, which polls the
// child's output until a port shows or this bound is reached. url needs that port, and requests
// reads the same output afresh on each call.
constexpr std::chrono::seconds kServerStart{15};

}  // namespace

std::vector<std::string> serveCommand(const std::vector<std::string>& arguments) {
    // -u leaves Python's output unbuffered; otherwise the port line could stay in the child's
    // buffer while startCommand waits for it.
    std::vector<std::string> argv = {TESS_PYTHON, "-u", TESSALOON_SOURCE_DIR "/tools/web/serve.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

bool SiteServer::start(const std::filesystem::path& folder, bool isolated) {
    std::vector<std::string> arguments = {"--directory", folder.string(), "0"};
    if (isolated) arguments.insert(arguments.begin(), "--isolated");
    return startCommand(serveCommand(arguments), {});
}

bool SiteServer::startCommand(const std::vector<std::string>& argv, const std::filesystem::path& workingDirectory) {
    ChildOptions options;
    options.workingDirectory = workingDirectory.string();
    if (!server_.start(argv, options)) {
        error_ = server_.error();
        return false;
    }
    // "Serving HTTP on 127.0.0.1 port N (...)" once it listens.
    const std::string marker = "127.0.0.1 port ";
    waitUntil(
        [&] {
            const std::string out = server_.output();
            const auto at = out.find(marker);
            // A child that has ended stops the wait early, leaving port_ untouched (0 on a first
            // start).
            if (at == std::string::npos) return !server_.running();
            port_ = std::atoi(out.c_str() + at + marker.size());
            return true;
        },
        kServerStart);
    if (port_ <= 0) error_ = "the file server did not start: " + server_.output();
    return port_ > 0;
}

std::string SiteServer::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> SiteServer::requests() const {
    std::vector<std::string> requests;
    std::istringstream in(server_.output());
    for (std::string line; std::getline(in, line);) {
        // A closing quote followed by a 4 is a 4xx status, so a refused request of another method
        // counts too.
        if (line.find("\"GET ") != std::string::npos || line.find("\"POST ") != std::string::npos ||
            line.find("\" 4") != std::string::npos) {
            requests.push_back(line);
        }
    }
    return requests;
}

}  // namespace tess_test
