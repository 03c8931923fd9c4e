// The Wine prefix the Windows tests share; CTest fixtures make and remove it.
#include "tests/app/win32/wine_run.h"

namespace tess_windows_test {

namespace {

const tess_test::WinePrefix kSharedPrefix{TESSALOON_WINE, TESSALOON_WINESERVER, TESSALOON_WINE_PREFIX};

}  // namespace

tess_test::ChildOptions wineOptions(const std::string& workingDirectory, const std::string& display) {
    return tess_test::wineOptions(kSharedPrefix, workingDirectory, display);
}

std::vector<std::string> wineCommand(const std::string& program, const std::vector<std::string>& arguments) {
    return tess_test::wineCommand(kSharedPrefix, program, arguments);
}

bool endWinePrefix(std::string& error) {
    return tess_test::endWinePrefix(kSharedPrefix, error);
}

}  // namespace tess_windows_test
