// The Windows installer (NSIS) that cpack makes from the cross build: a 64-bit program with its
// version; run silently (/S) in a Wine prefix of its own, it puts the programs, their ramp, the
// how-to and the licence into the user's programs folder with a Start-menu entry that starts the
// demo where its ramp is, an uninstaller and its entry in the user's registry; the uninstaller,
// run silently, takes all of it away again, and the user's screensaver with it where it was
// this one.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/win32/pe_image.h"
#include "tests/package/package_checks.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wine_prefix.h"

namespace tess_package_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 240s;  // a fresh prefix boots on its first start; a bound, not a measure
const char* const kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaloon";
const char* const kDesktopKey = "HKCU\\Control Panel\\Desktop";

tess_windows_test::PeImage readImage(const std::string& path) {
    const std::string bytes = readFile(path);
    tess_windows_test::PeImage image;
    EXPECT_TRUE(image.parse(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) << path << ": " << image.error();
    return image;
}

// Installed 64-bit, as a 64-bit program (PE32+, which the reader insists on), and says what it is.
TEST(WindowsInstaller, IsA64BitProgramThatNamesWhatItInstalls) {
    const tess_windows_test::PeImage installer = readImage(TESSALOON_INSTALLER);
    EXPECT_EQ(installer.subsystem(), tess_windows_test::kSubsystemWindowsGui);
    std::string error;
    const std::optional<tess_windows_test::VersionInfo> version = installer.versionInfo(error);
    ASSERT_TRUE(version) << error;
    std::map<std::string, std::string> strings = version->strings;
    EXPECT_EQ(strings["ProductName"], "Tessaloon");
    EXPECT_EQ(strings["ProductVersion"], TESSALOON_VERSION);
    EXPECT_EQ(strings["FileDescription"], "Tessaloon installer");
    EXPECT_NE(strings["LegalCopyright"].find("MIT"), std::string::npos) << strings["LegalCopyright"];
}

class WindowsInstallerUnderWine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(prefixDirectory_.ok()); }
    void TearDown() override {
        std::string error;
        EXPECT_TRUE(tess_test::endWinePrefix(wine_, error)) << error;
    }

    // A Windows program run to its end.
    tess_test::ChildRun run(const std::string& program, const std::vector<std::string>& arguments) const {
        return tess_test::runToEnd(tess_test::wineCommand(wine_, program, arguments), tess_test::wineOptions(wine_, "", ""),
                                   kPatience);
    }
    // An installer or uninstaller run to its end, and every process it left going after it.
    tess_test::ChildRun runToTheLast(const std::string& program, const std::vector<std::string>& arguments) const {
        const tess_test::ChildRun ran = run(program, arguments);
        std::string error;
        EXPECT_TRUE(tess_test::waitForWinePrefix(wine_, error)) << error;
        return ran;
    }

    // A value of the prefix's registry, as `reg query` prints it; nothing when it is not there.
    std::optional<std::string> registryValue(const std::string& key, const std::string& name) const {
        const tess_test::ChildRun query = run("reg", {"query", key, "/v", name});
        if (query.exitCode != 0) return std::nullopt;
        std::istringstream lines(query.output);
        for (std::string line; std::getline(lines, line);) {
            // "    NAME    REG_SZ    VALUE"
            const std::size_t type = line.find("    REG_");
            if (type == std::string::npos || line.find(name) == std::string::npos) continue;
            const std::size_t value = line.find("    ", type + 4);
            std::string text = value == std::string::npos ? std::string() : line.substr(value + 4);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            return text;
        }
        return std::nullopt;
    }

    // The user's folders in the prefix, as Wine names them after the Unix user.
    fs::path userFolder() const {
        const passwd* user = getpwuid(geteuid());
        return fs::path(wine_.directory) / "drive_c" / "users" / (user != nullptr ? user->pw_name : "");
    }

    tess_test::ScratchDirectory prefixDirectory_{"tess-wine-installer"};
    const tess_test::WinePrefix wine_{TESSALOON_WINE, TESSALOON_WINESERVER, prefixDirectory_.path().string()};
    tess_test::DemoOnXvfb demo_{kPatience};  // after the prefix: its processes end before the server goes
};

std::set<std::string> filesUnder(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).generic_string());
    }
    return files;
}

TEST_F(WindowsInstallerUnderWine, SilentInstallPutsEverythingInPlaceAndSilentUninstallTakesItAway) {
    const tess_test::ChildRun install = runToTheLast(TESSALOON_INSTALLER, {"/S"});
    ASSERT_EQ(install.exitCode, 0) << install.output;

    // Per user, without elevation: the user's own programs folder.
    const fs::path folder = userFolder() / "AppData/Local/Programs/Tessaloon";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(filesUnder(folder), (std::set<std::string>{"LICENSE.txt", "README.txt", "Uninstall Tessaloon.exe",
                                                          "data/shader.txt", "tessaloon.exe", "tessaloon.scr"}));
    EXPECT_EQ(readFile((folder / "data/shader.txt").string()), readFile(TESSALOON_SOURCE_DIR "/data/shader.txt"));
    EXPECT_EQ(wordsOf(readFile((folder / "LICENSE.txt").string())), wordsOf(readFile(TESSALOON_SOURCE_DIR "/LICENSE")));
    std::string error;
    const std::optional<tess_windows_test::VersionInfo> version =
        readImage((folder / "tessaloon.exe").string()).versionInfo(error);
    ASSERT_TRUE(version) << error;
    EXPECT_EQ(version->strings.at("ProductVersion"), TESSALOON_VERSION);
    EXPECT_EQ(readImage((folder / "tessaloon.scr").string()).stringResource(1), std::optional<std::string>("Tessaloon"));

    const fs::path shortcut = userFolder() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tessaloon.lnk";
    EXPECT_TRUE(fs::is_regular_file(shortcut)) << shortcut;
    const std::optional<std::string> uninstaller = registryValue(kUninstallKey, "QuietUninstallString");
    ASSERT_TRUE(uninstaller) << "no entry under " << kUninstallKey;
    EXPECT_NE(uninstaller->find("Uninstall Tessaloon.exe\" /S"), std::string::npos) << *uninstaller;
    EXPECT_EQ(registryValue(kUninstallKey, "DisplayVersion"), std::optional<std::string>(TESSALOON_VERSION));

    // The screensaver chosen, as its Install command or the finish page would choose it.
    const std::optional<std::string> location = registryValue(kUninstallKey, "InstallLocation");
    ASSERT_TRUE(location);
    const std::string screensaver = *location + "\\tessaloon.scr";
    ASSERT_EQ(run("reg", {"add", kDesktopKey, "/v", "SCRNSAVE.EXE", "/d", screensaver, "/f"}).exitCode, 0);
    ASSERT_EQ(registryValue(kDesktopKey, "SCRNSAVE.EXE"), std::optional<std::string>(screensaver));

    const tess_test::ChildRun uninstall = runToTheLast((folder / "Uninstall Tessaloon.exe").string(), {"/S"});
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
    EXPECT_FALSE(fs::exists(folder)) << folder << " is left";
    EXPECT_FALSE(fs::exists(shortcut)) << shortcut << " is left";
    EXPECT_FALSE(registryValue(kUninstallKey, "DisplayName")) << kUninstallKey << " is left";
    EXPECT_FALSE(registryValue(kDesktopKey, "SCRNSAVE.EXE")) << "the screensaver still names the removed file";
}

// The Start-menu entry starts the demo in the install folder, where its ramp is: the bands show.
TEST_F(WindowsInstallerUnderWine, StartMenuEntryStartsTheDemoWithItsBands) {
    ASSERT_EQ(runToTheLast(TESSALOON_INSTALLER, {"/S"}).exitCode, 0);
    const fs::path folder = userFolder() / "AppData/Local/Programs/Tessaloon";
    const std::set<int> levels = tess_test::visibleBandLevels((folder / "data/shader.txt").string());
    ASSERT_GE(levels.size(), 2u);
    const fs::path shortcut = userFolder() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tessaloon.lnk";

    ASSERT_TRUE(demo_.startServer());
    // As the shell opens it, from elsewhere: start follows the link with its working folder.
    const tess_test::ScratchDirectory elsewhere("tess-elsewhere");
    ASSERT_TRUE(demo_.start(tess_test::wineCommand(wine_, "start", {"/wait", "/unix", shortcut.string()}),
                            tess_test::wineOptions(wine_, elsewhere.path().string(), demo_.displayName())));
    EXPECT_TRUE(bandsAppear(demo_, levels, "installer-shortcut-failure.ppm"));
    ASSERT_TRUE(demo_.focusWindow());
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

}  // namespace
}  // namespace tess_package_test
