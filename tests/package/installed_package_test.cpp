// The .deb installed on this system by apt (apt_install.sh installs it, runs this and removes
// it again): dpkg knows it at this version with every file in place, and the launcher on the
// path starts the program, which shows the bands.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/package/package_checks.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"

namespace tess_package_test {
namespace {

using namespace std::chrono_literals;

TEST(InstalledPackage, DpkgHoldsItAtThisVersionWithEveryFileInPlace) {
    const tess_test::ChildRun status = tess_test::runToEnd({"dpkg-query", "-W", "-f=${Status} ${Version}", "tessaloon"});
    EXPECT_EQ(status.output, "install ok installed " TESSALOON_VERSION);
    const tess_test::ChildRun listed = tess_test::runToEnd({"dpkg-query", "-L", "tessaloon"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::istringstream paths(listed.output);
    for (std::string path; std::getline(paths, path);) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
    }
    for (const std::string& path : {std::string("/usr/share/applications/") + kAppId + ".desktop",
                                    std::string("/usr/share/metainfo/") + kAppId + ".metainfo.xml",
                                    std::string("/usr/libexec/xscreensaver/tessaloon")}) {
        EXPECT_NE(listed.output.find(path + "\n"), std::string::npos) << path;
    }
}

TEST(InstalledPackage, TessaloonOnThePathShowsTheBandsAndEscapeEndsItWithZero) {
    const std::set<int> levels = tess_test::visibleBandLevels("/usr/share/tessaloon/data/shader.txt");
    ASSERT_GE(levels.size(), 2u) << "the installed ramp shows fewer than two bands";
    const tess_test::ScratchDirectory scratch("tess-installed");
    tess_test::ChildOptions options;
    options.workingDirectory = scratch.path().string();
    options.setEnvironment = {{"PATH", "/usr/bin:/bin"}};

    tess_test::DemoOnXvfb demo(60s);
    ASSERT_TRUE(demo.start({"/bin/sh", "-c", "exec tessaloon"}, options));
    EXPECT_TRUE(bandsAppear(demo, levels, "installed-package-failure.ppm"));
    ASSERT_TRUE(demo.focusWindow());
    EXPECT_TRUE(demo.escapeEndsWith(0));
}

}  // namespace
}  // namespace tess_package_test
