// The Wine environment of the Windows tests; the prefix is made and removed by CTest fixtures.
#include "tests/windows/wine_run.h"

#include <chrono>
#include <optional>

namespace tess_windows_test {

namespace {

using namespace std::chrono_literals;

bool runWineServer(const std::string& flag, std::string& error) {
    tess_test::ChildProcess server;
    if (!server.start({TESSALOON_WINESERVER, flag}, wineOptions("", ""))) {
        error = server.error();
        return false;
    }
    // Not a measure of anything: a bound so that a stuck server fails the test.
    const std::optional<int> code = server.waitForExit(60s);
    if (!code) {
        error = "wineserver " + flag + " did not return: " + server.output();
        return false;
    }
    return true;
}

}  // namespace

tess_test::ChildOptions wineOptions(const std::string& workingDirectory, const std::string& display) {
    tess_test::ChildOptions options;
    options.workingDirectory = workingDirectory;
    options.setEnvironment = {
        {"WINEPREFIX", TESSALOON_WINE_PREFIX},
        {"WINEDEBUG", "-all"},
        // No .NET or HTML engine installers to offer, and no menu entries in the user's desktop.
        {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
    };
    if (display.empty()) {
        options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
    } else {
        options.setEnvironment.emplace_back("DISPLAY", display);
        options.unsetEnvironment = {"WAYLAND_DISPLAY"};
    }
    return options;
}

bool startUnderWine(tess_test::ChildProcess& child, const std::string& program,
                    const std::vector<std::string>& arguments, const tess_test::ChildOptions& options) {
    std::vector<std::string> argv = {TESSALOON_WINE, program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return child.start(argv, options);
}

bool endWinePrefix(std::string& error) {
    // -k ends the server and every process of the prefix; -w then waits until it has gone.
    return runWineServer("-k", error) && runWineServer("-w", error);
}

}  // namespace tess_windows_test
