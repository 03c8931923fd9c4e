// The Windows zip that cpack makes from the cross build: one folder with the program, the same
// program as a screensaver, its ramp beside them, a how-to and the licence, which runs under
// Wine when started in that folder, as a double-click starts it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/package/package_checks.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wine_prefix.h"
#include "tests/app/win32/pe_image.h"

namespace tess_package_test {
namespace {

using namespace std::chrono_literals;

const std::string kFolderName = "tessaloon-" TESSALOON_VERSION "-win64";
const std::string kZip = TESSALOON_ZIP_DIR "/" + kFolderName + ".zip";
const std::string kFolder = TESSALOON_ZIP_DIR "/unpacked/" + kFolderName;
// A fresh prefix boots on the first start, which takes a while on a loaded machine; a bound on
// the waits, never a measure of speed.
constexpr auto kPatience = 240s;

TEST(WindowsZip, HoldsOneFolderWithTheProgramItsRampBesideItAndHowToRunIt) {
    const tess_test::ChildRun listing = tess_test::runToEnd({TESSALOON_CMAKE, "-E", "tar", "tf", kZip});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    std::set<std::string> entries;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) entries.insert(line);
    }
    const std::set<std::string> expected = {
        kFolderName + "/tessaloon.exe",
        kFolderName + "/tessaloon.scr",
        kFolderName + "/README.txt",
        kFolderName + "/LICENSE.txt",
        kFolderName + "/data/",
        kFolderName + "/data/shader.txt",
    };
    EXPECT_EQ(entries, expected);

    const auto image = [](const std::string& path) {
        const std::string bytes = readFile(path);
        tess_windows_test::PeImage parsed;
        EXPECT_TRUE(parsed.parse(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) << path << ": " << parsed.error();
        return parsed;
    };
    EXPECT_EQ(tess_windows_test::differenceBesideResources(image(kFolder + "/tessaloon.exe"), image(kFolder + "/tessaloon.scr")),
              "")
        << "the screensaver is not the program itself";
    EXPECT_EQ(readFile(kFolder + "/data/shader.txt"), readFile(TESSALOON_SOURCE_DIR "/data/shader.txt"));

    // For Notepad every line ends in CR LF; the licence is the tree's.
    const std::string readme = readFile(kFolder + "/README.txt");
    const std::string licence = readFile(kFolder + "/LICENSE.txt");
    ASSERT_FALSE(readme.empty());
    for (const std::string* text : {&readme, &licence}) {
        for (std::size_t i = text->find('\n'); i != std::string::npos; i = text->find('\n', i + 1)) {
            ASSERT_TRUE(i > 0 && (*text)[i - 1] == '\r') << "a bare line feed at byte " << i;
        }
    }
    EXPECT_EQ(wordsOf(licence), wordsOf(readFile(TESSALOON_SOURCE_DIR "/LICENSE")));
    EXPECT_NE(readme.find("tessaloon.exe"), std::string::npos);
    EXPECT_NE(readme.find("data\\shader.txt"), std::string::npos);
    EXPECT_NE(readme.find("right-click tessaloon.scr and choose Install"), std::string::npos);
}

// Hardened as the shared flags ask (ASLR with high entropy, no executable data), and with no
// link time in the header, so that a rebuild is the same bytes.
TEST(WindowsZip, ProgramsAreHardenedAndCarryNoLinkTime) {
    for (const char* name : {"tessaloon.exe", "tessaloon.scr"}) {
        SCOPED_TRACE(name);
        const std::string bytes = readFile(kFolder + "/" + name);
        tess_windows_test::PeImage image;
        ASSERT_TRUE(image.parse(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) << image.error();
        EXPECT_EQ(image.timeDateStamp(), 0u);
        const std::uint16_t wanted =
            tess_windows_test::kDllHighEntropyVa | tess_windows_test::kDllDynamicBase | tess_windows_test::kDllNxCompat;
        EXPECT_EQ(image.dllCharacteristics() & wanted, wanted) << std::hex << image.dllCharacteristics();
    }
}

class WindowsZipUnderWine : public testing::Test {
protected:
    void TearDown() override {
        // Every process of the prefix (the program, Wine's explorer and services) ends before
        // the X server and the prefix go.
        std::string error;
        EXPECT_TRUE(tess_test::endWinePrefix(wine_, error)) << error;
    }

    tess_test::ScratchDirectory prefixDirectory_{"tess-wine-prefix"};
    const tess_test::WinePrefix wine_{TESSALOON_WINE, TESSALOON_WINESERVER, prefixDirectory_.path().string()};
    tess_test::DemoOnXvfb demo_{kPatience};  // after the prefix: gone before it is removed
};

TEST_F(WindowsZipUnderWine, StartedInItsFolderItShowsTheBandsAndEscapeEndsItWithZero) {
    const std::set<int> levels = tess_test::visibleBandLevels(kFolder + "/data/shader.txt");
    ASSERT_GE(levels.size(), 2u) << "the zip's ramp shows fewer than two bands";
    ASSERT_TRUE(prefixDirectory_.ok());

    ASSERT_TRUE(demo_.startServer());
    ASSERT_TRUE(demo_.start(tess_test::wineCommand(wine_, kFolder + "/tessaloon.exe"),
                            tess_test::wineOptions(wine_, kFolder, demo_.displayName())));
    EXPECT_TRUE(bandsAppear(demo_, levels, "zip-under-wine-failure.ppm"));
    ASSERT_TRUE(demo_.focusWindow());
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

}  // namespace
}  // namespace tess_package_test
