// ./run.sh against the build a test runs from: it builds the demo in a folder of its own and
// runs it, and the test build's configuration is the same afterwards, so the tools, tests and
// benchmarks configured there stay as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;
using tess_test::readFile;

TEST(RunScript, BuildsAndRunsTheDemoWithoutTouchingTheTestBuild) {
    const std::string testCache = std::string(TESSALOON_BUILD_DIR) + "/CMakeCache.txt";
    const std::string before = readFile(testCache);
    ASSERT_NE("", before);

    tess_test::XvfbSession xvfb;
    ASSERT_TRUE(xvfb.start()) << xvfb.error();
    tess_test::ChildProcess script;
    tess_test::ChildOptions options;
    options.setEnvironment = {{"DISPLAY", xvfb.displayName()}};
    // Arguments go to the demo: three frames, then it ends by itself.
    ASSERT_TRUE(script.start({std::string(TESSALOON_SOURCE_DIR) + "/run.sh", "--frames", "3"}, options))
        << script.error();
    // A bound for a whole first build of the demo on a slow machine, never a measure of speed.
    const std::optional<int> code = script.waitForExit(30min);
    ASSERT_TRUE(code) << "still running:\n" << script.output();
    EXPECT_EQ(0, *code) << script.output();

    EXPECT_TRUE(before == readFile(testCache)) << "run.sh changed the configuration in " << TESSALOON_BUILD_DIR;
    const std::string runCache = readFile(std::string(TESSALOON_SOURCE_DIR) + "/build-run/CMakeCache.txt");
    EXPECT_NE(std::string::npos, runCache.find("TESSALOON_TOOLS:BOOL=OFF")) << "run.sh did not build in build-run/";
}

}  // namespace
