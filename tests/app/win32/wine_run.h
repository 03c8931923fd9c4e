// Running the cross-built Windows programs under Wine, in the one prefix the Windows tests
// share (see tests/support/wine_prefix.h for what each does).
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/wine_prefix.h"

namespace tess_windows_test {

tess_test::ChildOptions wineOptions(const std::string& workingDirectory, const std::string& display);
std::vector<std::string> wineCommand(const std::string& program, const std::vector<std::string>& arguments);
bool endWinePrefix(std::string& error);

}  // namespace tess_windows_test
