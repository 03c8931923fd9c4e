// What the end-to-end tests of the demo binary share: where it runs and how long to wait for it.
#pragma once

#include <chrono>

#include "tests/support/child_process.h"

namespace tess_app_test {

// Bounds on waiting for another process under a loaded machine; never a measure of speed.
constexpr std::chrono::seconds kPatience{60};

// Run from the source tree, where data/shader.txt is.
inline tess_test::ChildOptions inSourceTree() {
    tess_test::ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    return options;
}

}  // namespace tess_app_test
