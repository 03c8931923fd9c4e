// The fixture of the tests that run a Windows program under Wine on an Xvfb of each test's
// own: the greys the ramp in the run folder can show, the server started first, and at the end
// the program and every other process of the shared prefix ended.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <set>
#include <string>

#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/app/win32/wine_run.h"

namespace tess_windows_test {

// Bounds on waiting for Wine under a loaded machine; never a measure of speed.
constexpr std::chrono::seconds kWinePatience{90};

class WineOnXvfb : public testing::Test {
protected:
    void SetUp() override {
        rampLevels_ = tess_test::visibleBandLevels(TESSALOON_RUN_DIR "/data/shader.txt");
        ASSERT_GE(rampLevels_.size(), 2u) << "the ramp in " TESSALOON_RUN_DIR " shows fewer than two levels";
        ASSERT_TRUE(demo_.startServer());
    }

    void TearDown() override {
        demo_.program().stop(SIGKILL, kWinePatience);
        std::string error;
        EXPECT_TRUE(endWinePrefix(error)) << error;
    }

    std::set<int> rampLevels_;
    tess_test::DemoOnXvfb demo_{kWinePatience};
};

}  // namespace tess_windows_test
