// The environment Wine runs the tests' Windows programs in, and the end of a prefix's processes.
#include "tests/support/wine_prefix.h"

#include <chrono>

namespace tess_test {

namespace {

bool runWineServer(const WinePrefix& prefix, const std::string& flag, std::string& error) {
    // Not a measure of anything: a bound so that a stuck server fails the test.
    const ChildRun server =
        runToEnd({prefix.wineserver, flag}, wineOptions(prefix, "", ""), std::chrono::minutes(2));
    if (server.exitCode == -1) {
        error = "wineserver " + flag + " did not return: " + server.output;
        return false;
    }
    return true;
}

}  // namespace

ChildOptions wineOptions(const WinePrefix& prefix, const std::string& workingDirectory, const std::string& display) {
    ChildOptions options;
    options.workingDirectory = workingDirectory;
    options.setEnvironment = {
        {"WINEPREFIX", prefix.directory},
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

std::vector<std::string> wineCommand(const WinePrefix& prefix, const std::string& program,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {prefix.wine, program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

bool endWinePrefix(const WinePrefix& prefix, std::string& error) {
    // -k ends the server and every process of the prefix; -w then waits until it has gone.
    return runWineServer(prefix, "-k", error) && runWineServer(prefix, "-w", error);
}

bool waitForWinePrefix(const WinePrefix& prefix, std::string& error) { return runWineServer(prefix, "-w", error); }

}  // namespace tess_test
