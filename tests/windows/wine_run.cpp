// The Wine environment of the Windows tests; the prefix is made and removed by CTest fixtures.
#include "tests/windows/wine_run.h"

#include <chrono>

namespace tess_windows_test {

namespace {

using namespace std::chrono_literals;

bool runWineServer(const std::string& flag, std::string& error) {
    // Not a measure of anything: a bound so that a stuck server fails the test.
    const tess_test::ChildRun server = tess_test::runToEnd({TESSALOON_WINESERVER, flag}, wineOptions("", ""), 60s);
    if (server.exitCode == -1) {
        error = "wineserver " + flag + " did not return: " + server.output;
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

std::vector<std::string> wineCommand(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {TESSALOON_WINE, program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

bool endWinePrefix(std::string& error) {
    // -k ends the server and every process of the prefix; -w then waits until it has gone.
    return runWineServer("-k", error) && runWineServer("-w", error);
}

}  // namespace tess_windows_test
