// The .deb that cpack makes: what it holds, its control fields with the dependencies computed
// from the binary, what lintian says of it, and the unpacked tree running as installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/package/package_checks.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"

namespace tess_package_test {
namespace {

using namespace std::chrono_literals;

const std::string kDebDirectory = TESSALOON_DEB_DIR;
const std::string kRoot = kDebDirectory + "/root";  // the package unpacked

std::string packagePath() {
    for (const auto& entry : std::filesystem::directory_iterator(kDebDirectory)) {
        if (entry.path().extension() == ".deb") {
            return entry.path().string();
        }
    }
    return {};
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \n");
    const std::size_t last = text.find_last_not_of(" \n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string controlField(const std::string& name) {
    const tess_test::ChildRun result = tess_test::runToEnd({TESSALOON_DPKG_DEB, "--field", packagePath(), name});
    return result.exitCode == 0 ? trimmed(result.output) : std::string();
}

// The package names of a Depends field, alternatives and version bounds aside.
std::set<std::string> dependedOn(const std::string& depends) {
    std::set<std::string> names;
    std::string item;
    std::istringstream items(depends);
    while (std::getline(items, item, ',')) {
        std::string alternative;
        std::istringstream alternatives(item);
        while (std::getline(alternatives, alternative, '|')) {
            std::istringstream words(alternative);
            std::string name;
            words >> name;
            names.insert(name);
        }
    }
    return names;
}

class DebianPackage : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(packagePath().empty()) << "no .deb in " << kDebDirectory; }
};

struct PackagedFile {
    const char* path;
    const char* mode;
};

constexpr PackagedFile kPackagedFiles[] = {
    {"./usr/bin/tessaloon", "-rwxr-xr-x"},
    {"./usr/lib/tessaloon/tessaloon", "-rwxr-xr-x"},
    {"./usr/share/tessaloon/data/shader.txt", "-rw-r--r--"},
    {"./usr/share/applications/org.example.tessaloon.desktop", "-rw-r--r--"},
    {"./usr/share/metainfo/org.example.tessaloon.metainfo.xml", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/32x32/apps/tessaloon.png", "-rw-r--r--"},
    {"./usr/share/man/man1/tessaloon.1.gz", "-rw-r--r--"},
    {"./usr/share/doc/tessaloon/copyright", "-rw-r--r--"},
    {"./usr/share/doc/tessaloon/changelog.gz", "-rw-r--r--"},
    {"./usr/share/xscreensaver/config/tessaloon.xml", "-rw-r--r--"},
    {"./usr/libexec/xscreensaver/tessaloon", "lrwxrwxrwx"},
};

TEST_F(DebianPackage, HoldsTheLauncherProgramRampMenuEntryIconHackAndDocumentsOwnedByRoot) {
    const tess_test::ChildRun contents = tess_test::runToEnd({TESSALOON_DPKG_DEB, "--contents", packagePath()});
    ASSERT_EQ(contents.exitCode, 0) << contents.output;

    std::map<std::string, std::string> modeOf;
    std::map<std::string, std::string> linkTargetOf;
    std::istringstream lines(contents.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        std::string arrow, target;
        fields >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
        EXPECT_EQ(owner, "root/root") << line;
        EXPECT_TRUE(path == "./" || path.rfind("./usr/", 0) == 0) << line;
        modeOf[path] = mode;
        if (arrow == "->") linkTargetOf[path] = target;
    }
    for (const PackagedFile& file : kPackagedFiles) {
        EXPECT_EQ(modeOf[file.path], file.mode) << file.path;
    }
    // Where Debian's XScreenSaver looks for hacks, the launcher by a link within /usr.
    EXPECT_EQ(linkTargetOf["./usr/libexec/xscreensaver/tessaloon"], "../../bin/tessaloon");
}

TEST_F(DebianPackage, ControlFieldsNameItAndTheLibrariesItsBinaryNeeds) {
    EXPECT_EQ(controlField("Package"), "tessaloon");
    EXPECT_EQ(controlField("Version"), TESSALOON_VERSION);
    EXPECT_EQ(controlField("Section"), "graphics");
    EXPECT_EQ(controlField("Architecture"), trimmed(tess_test::runToEnd({"dpkg", "--print-architecture"}).output));
    const std::string maintainer = controlField("Maintainer");
    EXPECT_NE(maintainer.find(" <"), std::string::npos) << maintainer;
    EXPECT_EQ(maintainer.back(), '>') << maintainer;
    // A synopsis, then an extended description on the lines after it.
    const std::string description = controlField("Description");
    EXPECT_GT(description.find('\n'), 10u) << description;
    EXPECT_GT(description.size() - description.find('\n'), 80u) << description;

    // No dependency is written down anywhere: dpkg-shlibdeps finds these in the binary.
    const std::string depends = controlField("Depends");
    const std::set<std::string> names = dependedOn(depends);
    for (const char* library : {"libc6", "libx11-6", "libglu1-mesa"}) {
        EXPECT_EQ(names.count(library), 1u) << library << " not in: " << depends;
    }
    // OpenGL through the vendor-neutral dispatch (libOpenGL + libGLX) or the classic libGL.
    EXPECT_TRUE(names.count("libgl1") == 1 || (names.count("libopengl0") == 1 && names.count("libglx0") == 1))
        << depends;

    // Wayland's libraries are loaded only when the program chooses Wayland: an X11 system needs
    // none of them. libdecor, which draws the decorations a compositor may not, is recommended.
    const std::set<std::string> wayland = {"libwayland-client0", "libwayland-egl1", "libxkbcommon0", "libegl1",
                                           "libdecor-0-0"};
    for (const std::string& library : wayland) EXPECT_EQ(names.count(library), 0u) << library << " in: " << depends;
    EXPECT_EQ(dependedOn(controlField("Recommends")), std::set<std::string>{"libdecor-0-0"});
    std::set<std::string> suggested = wayland;
    suggested.erase("libdecor-0-0");
    EXPECT_EQ(dependedOn(controlField("Suggests")), suggested);
}

TEST_F(DebianPackage, LintianFindsNoError) {
    const tess_test::ChildRun lintian = tess_test::runToEnd({TESSALOON_LINTIAN, "--fail-on", "error", packagePath()});
    EXPECT_EQ(lintian.exitCode, 0) << lintian.output;
    std::istringstream lines(lintian.output);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    }
}

// Nothing of what lintian checks of a hardened program is missing, and nothing is shipped that
// the program does not need (the compiler's notes).
TEST_F(DebianPackage, LintianFindsTheProgramHardenedAndStrippedOfWhatItDoesNotNeed) {
    const tess_test::ChildRun lintian =
        tess_test::runToEnd({TESSALOON_LINTIAN, "--pedantic", "-I", "--tag-display-limit", "0", packagePath()});
    std::istringstream lines(lintian.output);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.find(" hardening-"), std::string::npos) << line;
        EXPECT_EQ(line.find(" binary-has-unneeded-section"), std::string::npos) << line;
    }
}

// All but control-flow protection, which the program cannot have where the C library's own
// start-up files are built without it (Debian 12's are).
TEST_F(DebianPackage, ProgramPassesHardeningCheck) {
    const tess_test::ChildRun check =
        tess_test::runToEnd({TESSALOON_HARDENING_CHECK, "--nocfprotection", kRoot + "/usr/lib/tessaloon/tessaloon"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(DebianPackage, MetainfoValidates) {
    EXPECT_TRUE(metainfoValidates(TESSALOON_APPSTREAMCLI, kRoot + "/usr/share/metainfo/" + kAppId + ".metainfo.xml"));
}

TEST_F(DebianPackage, NewestChangelogEntryIsThisVersion) {
    const tess_test::ScratchDirectory scratch("tess-changelog");
    const std::string changelog = (scratch.path() / "changelog").string();
    const tess_test::ChildRun unpacked = tess_test::runToEnd(
        {"/bin/sh", "-c", "gzip -dc \"$0\" > \"$1\"", kRoot + "/usr/share/doc/tessaloon/changelog.gz", changelog});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    const tess_test::ChildRun version = tess_test::runToEnd({TESSALOON_DPKG_PARSECHANGELOG, "-l", changelog, "-S", "Version"});
    ASSERT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(trimmed(version.output), controlField("Version"));
}

TEST_F(DebianPackage, MenuEntryValidatesAndNamesThePackagesOwnPaths) {
    const std::string entryPath = kRoot + "/usr/share/applications/" + kAppId + ".desktop";
    EXPECT_TRUE(menuEntryValidates(TESSALOON_DESKTOP_FILE_VALIDATE, entryPath));

    std::map<std::string, std::string> keys = desktopEntryKeys(readFile(entryPath));
    EXPECT_EQ(execArguments(keys["Exec"]), std::vector<std::string>{"/usr/bin/tessaloon"});
    EXPECT_EQ(keys["Path"], "/usr/share/tessaloon");
    EXPECT_TRUE(std::filesystem::is_regular_file(kRoot + keys["Path"] + "/data/shader.txt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(kRoot + "/usr/share/icons/hicolor/32x32/apps/" + keys["Icon"] + ".png"))
        << "Icon=" << keys["Icon"];
}

TEST_F(DebianPackage, UnpackedLauncherShowsTheBandsAndEscapeEndsItWithZero) {
    const std::set<int> levels = tess_test::visibleBandLevels(kRoot + "/usr/share/tessaloon/data/shader.txt");
    ASSERT_GE(levels.size(), 2u) << "the packaged ramp shows fewer than two bands";
    const tess_test::ScratchDirectory scratch("tess-deb-run");
    tess_test::ChildOptions options;
    options.workingDirectory = scratch.path().string();

    tess_test::DemoOnXvfb demo(60s);
    ASSERT_TRUE(demo.start({kRoot + "/usr/bin/tessaloon"}, options));
    EXPECT_TRUE(bandsAppear(demo, levels, "deb-launcher-failure.ppm"));
    ASSERT_TRUE(demo.focusWindow());
    EXPECT_TRUE(demo.escapeEndsWith(0));
}

}  // namespace
}  // namespace tess_package_test
