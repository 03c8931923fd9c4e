// The .deb that cpack makes: what it holds, its control fields with the dependencies computed
// from the binary, what lintian says of it, and the unpacked tree running as installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/package/package_checks.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/x_window.h"

namespace tess_package_test {
namespace {

using namespace std::chrono_literals;

// Examines a finished Debian package in two forms: the archive itself, read through dpkg-deb and
// lintian, and its unpacked tree under kRoot, where single files are checked and the launcher is
// run. Both must exist beforehand, since nothing here builds or unpacks them. The tests find the
// archive through packagePath and read its metadata through controlField, while tool paths and the
// expected version come from build-time macros.
const std::string kDebDirectory = TESSALOON_DEB_DIR;
// Has to stay below kDebDirectory: within a file, such globals are initialised in order of
// definition.
const std::string kRoot = kDebDirectory + "/root";  // the package unpacked

// The program's package (.deb), or its debug-symbols package (.ddeb).
std::string packagePath(const char* extension = ".deb") {
    for (const auto& entry : std::filesystem::directory_iterator(kDebDirectory)) {
        if (entry.path().extension() == extension) {
            return entry.path().string();
        }
    }
    return {};
}

// Strips spaces and newlines from the ends and keeps those inside, which the Description check
// needs. For two spaces, "a b" and a newline, first is 2 and last is 4, so three characters are
// kept.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \n");
    const std::size_t last = text.find_last_not_of(" \n");
    // Blank text has to be caught before substr, which throws when its start is npos.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string controlField(const std::string& name, const std::string& package = packagePath()) {
    const tess_test::ChildRun result = tess_test::runToEnd({TESSALOON_DPKG_DEB, "--field", package, name});
    return result.exitCode == 0 ? trimmed(result.output) : std::string();
}

// The package names of a Depends field, alternatives and version bounds aside.
std::set<std::string> dependedOn(const std::string& depends) {
    // Splits at commas, then at bars, and keeps the first word of each piece: "libc6 (>= 2),
    // libgl1 | libgl1-mesa-glx" gives libc6, libgl1 and libgl1-mesa-glx. Alternatives land in the
    // same set, so a name found there is mentioned by the field but not necessarily required.
    std::set<std::string> names;
    std::string item;
    std::istringstream items(depends);
    while (std::getline(items, item, ',')) {
        std::string alternative;
        std::istringstream alternatives(item);
        while (std::getline(alternatives, alternative, '|')) {
            std::istringstream words(alternative);
            std::string name;
            // Extraction skips the space after a comma and stops at the one before a version
            // bound.
            words >> name;
            names.insert(name);
        }
    }
    return names;
}

class DebianPackage : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can take a
    // package path for granted.
    void SetUp() override { ASSERT_FALSE(packagePath().empty()) << "no .deb in " << kDebDirectory; }
};

// Both strings are written as dpkg-deb lists them: the path starts with "./", and the mode's first
// character is the file type, such as l for a symbolic link.
struct PackagedFile {
    const char* path;
    const char* mode;
};

constexpr PackagedFile kPackagedFiles[] = {
    {"./usr/bin/tessaloon", "-rwxr-xr-x"},
    {"./usr/libexec/tessaloon/tessaloon", "-rwxr-xr-x"},
    {"./usr/share/tessaloon/data/shader.txt", "-rw-r--r--"},
    {"./usr/share/applications/org.example.tessaloon.desktop", "-rw-r--r--"},
    {"./usr/share/metainfo/org.example.tessaloon.metainfo.xml", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/32x32/apps/tessaloon.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/64x64/apps/tessaloon.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/128x128/apps/tessaloon.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/256x256/apps/tessaloon.png", "-rw-r--r--"},
    {"./usr/share/man/man1/tessaloon.1.gz", "-rw-r--r--"},
    {"./usr/share/doc/tessaloon/copyright", "-rw-r--r--"},
    {"./usr/share/doc/tessaloon/changelog.gz", "-rw-r--r--"},
    {"./usr/share/lintian/overrides/tessaloon", "-rw-r--r--"},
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
        // Declared inside the loop so that each line starts with empty strings. The columns are
        // split at white space, which relies on paths without spaces.
        std::string mode, owner, size, date, time, path;
        std::string arrow, target;
        // On a line that is not a link the last two extractions find nothing, and arrow and target
        // stay empty.
        fields >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
        EXPECT_EQ(owner, "root/root") << line;
        // Besides the root entry, everything must lie below ./usr/. Calling rfind with position 0
        // tests for a prefix.
        EXPECT_TRUE(path == "./" || path.rfind("./usr/", 0) == 0) << line;
        modeOf[path] = mode;
        // The target is relative to the link's own directory: from /usr/libexec/xscreensaver,
        // ../../bin/tessaloon leads to /usr/bin/tessaloon.
        if (arrow == "->") linkTargetOf[path] = target;
    }
    for (const PackagedFile& file : kPackagedFiles) {
        // A path missing from the package yields an empty mode through operator[], so it is
        // reported as a mismatch under its own name.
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

    // The home page is the metainfo's.
    const std::string homepage = controlField("Homepage");
    EXPECT_EQ(homepage.rfind("https://", 0), 0u) << homepage;
    EXPECT_NE(readFile(kRoot + "/usr/share/metainfo/" + kAppId + ".metainfo.xml")
                  .find("<url type=\"homepage\">" + homepage + "</url>"),
              std::string::npos)
        << homepage;

    // The hack wants XScreenSaver, the program does not. Wayland's libraries are loaded only
    // when the program chooses Wayland: an X11 system needs none of them. libdecor, which draws
    // the decorations a compositor may not, is recommended.
    const std::set<std::string> wayland = {"libwayland-client0", "libwayland-egl1", "libxkbcommon0", "libegl1",
                                           "libdecor-0-0"};
    for (const std::string& library : wayland) EXPECT_EQ(names.count(library), 0u) << library << " in: " << depends;
    EXPECT_EQ(names.count("xscreensaver"), 0u) << depends;
    EXPECT_EQ(dependedOn(controlField("Recommends")), std::set<std::string>{"libdecor-0-0"});
    std::set<std::string> suggested = wayland;
    suggested.erase("libdecor-0-0");
    suggested.insert("xscreensaver");
    EXPECT_EQ(dependedOn(controlField("Suggests")), suggested);
}

// The debug information of the packaged program, split off by its build id: the program
// names its debug file, and that file holds the program's debug sections, which the program
// itself no longer carries.
TEST_F(DebianPackage, DebugSymbolsPackageHoldsTheProgramsDebugInformationUnderItsBuildId) {
    const std::string debugPackage = packagePath(".ddeb");
    ASSERT_FALSE(debugPackage.empty()) << "no .ddeb in " << kDebDirectory;
    EXPECT_EQ(controlField("Package", debugPackage), "tessaloon-dbgsym");
    EXPECT_EQ(controlField("Section", debugPackage), "debug");
    EXPECT_EQ(controlField("Depends", debugPackage), "tessaloon (= " TESSALOON_VERSION ")");

    const std::string program = kRoot + "/usr/libexec/tessaloon/tessaloon";
    const tess_test::ChildRun notes = tess_test::runToEnd({"readelf", "--notes", "--section-headers", "-W", program});
    ASSERT_EQ(notes.exitCode, 0) << notes.output;
    const std::size_t at = notes.output.find("Build ID: ");
    ASSERT_NE(at, std::string::npos) << notes.output;
    const std::string buildId = notes.output.substr(at + 10, notes.output.find('\n', at) - at - 10);
    ASSERT_GT(buildId.size(), 2u);
    EXPECT_NE(notes.output.find(" .gnu_debuglink "), std::string::npos) << notes.output;
    EXPECT_EQ(notes.output.find(" .debug_"), std::string::npos) << "the program still carries debug sections";

    const tess_test::ScratchDirectory scratch("tess-dbgsym");
    const tess_test::ChildRun unpacked =
        tess_test::runToEnd({TESSALOON_DPKG_DEB, "-x", debugPackage, scratch.path().string()});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    const std::string debugFile = (scratch.path() / "usr/lib/debug/.build-id" / buildId.substr(0, 2) /
                                   (buildId.substr(2) + ".debug")).string();
    const tess_test::ChildRun sections = tess_test::runToEnd({"readelf", "--section-headers", "-W", debugFile});
    ASSERT_EQ(sections.exitCode, 0) << sections.output;
    for (const char* section : {" .debug_info ", " .debug_line ", " .symtab "}) {
        EXPECT_NE(sections.output.find(section), std::string::npos) << section << " not in " << debugFile;
    }
}

TEST_F(DebianPackage, LintianFindsNoError) {
    // With this option lintian's exit code reflects error tags. The loop below then reports each
    // such line as a failure of its own.
    const tess_test::ChildRun lintian = tess_test::runToEnd({TESSALOON_LINTIAN, "--fail-on", "error", packagePath()});
    EXPECT_EQ(lintian.exitCode, 0) << lintian.output;
    std::istringstream lines(lintian.output);
    std::string line;
    while (std::getline(lines, line)) {
        // A line starting with "E: " gives 0, while warnings and other lines give npos and pass.
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    }
}

// Both packages as lintian checks them most closely, tags of every level and experimental ones:
// nothing it says is left unanswered, and each answer (an override) gives its reason.
TEST_F(DebianPackage, LintianLeavesNoTagThatAnOverridesReasonDoesNotAnswer) {
    const tess_test::ChildRun lintian =
        tess_test::runToEnd({TESSALOON_LINTIAN, "--pedantic", "-E", "-I", "--show-overrides", "--tag-display-limit", "0",
                             packagePath(), packagePath(".ddeb")});
    std::istringstream lines(lintian.output);
    bool reasonGiven = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("N: ", 0) == 0 && line.size() > 3) {
            reasonGiven = true;  // a comment of the override that follows
        } else if (line.rfind("O: ", 0) == 0) {
            EXPECT_TRUE(reasonGiven) << "overridden without a reason: " << line;
            reasonGiven = false;
        } else if (line.size() > 3 && line[1] == ':' && line[2] == ' ') {
            ADD_FAILURE() << line;  // E:, W:, I:, P:, X: and the like
        }
    }
}

// Nothing of what lintian checks of a hardened program is missing, and nothing is shipped that
// the program does not need (the compiler's notes).
TEST_F(DebianPackage, LintianFindsTheProgramHardenedAndStrippedOfWhatItDoesNotNeed) {
    // The extra options show informational and pedantic tags and lift the limit on repeated ones,
    // so that the tags searched for below are not held back from the output.
    const tess_test::ChildRun lintian =
        tess_test::runToEnd({TESSALOON_LINTIAN, "--pedantic", "-I", "--tag-display-limit", "0", packagePath()});
    std::istringstream lines(lintian.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The leading space anchors the match to the start of a tag name, and the open end covers
        // the whole family of hardening tags.
        EXPECT_EQ(line.find(" hardening-"), std::string::npos) << line;
        EXPECT_EQ(line.find(" binary-has-unneeded-section"), std::string::npos) << line;
    }
}

// All but control-flow protection, which the program cannot have where the C library's own
// start-up files are built without it (Debian 12's are).
TEST_F(DebianPackage, ProgramPassesHardeningCheck) {
    const tess_test::ChildRun check =
        tess_test::runToEnd({TESSALOON_HARDENING_CHECK, "--nocfprotection", kRoot + "/usr/libexec/tessaloon/tessaloon"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(DebianPackage, MetainfoValidates) {
    EXPECT_TRUE(metainfoValidates(TESSALOON_APPSTREAMCLI, kRoot + "/usr/share/metainfo/" + kAppId + ".metainfo.xml"));
}

// What a software centre's catalogue is made of: appstreamcli compose on the unpacked package
// finds one component, the menu entry's, with the theme's icon at the sizes catalogues keep.
TEST_F(DebianPackage, AppStreamComposeFindsOneComponentWithItsIconsAndNoError) {
    if (!TESSALOON_APPSTREAM_COMPOSE) GTEST_SKIP() << "no appstreamcli compose (Debian package appstream-compose)";
    const tess_test::ScratchDirectory scratch("tess-compose");
    const std::string result = scratch.path().string();
    const tess_test::ChildRun compose =
        tess_test::runToEnd({TESSALOON_APPSTREAMCLI, "compose", "--no-net", "--no-color", "--print-report=full",
                             "--origin", "tessaloon", "--result-root", result, kRoot});
    EXPECT_EQ(compose.exitCode, 0) << compose.output;
    std::istringstream lines(compose.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        EXPECT_FALSE(start != std::string::npos && line.compare(start, 3, "E: ") == 0) << compose.output;
    }

    const tess_test::ChildRun catalogue =
        tess_test::runToEnd({"gzip", "-dc", result + "/usr/share/swcatalog/xml/tessaloon.xml.gz"});
    ASSERT_EQ(catalogue.exitCode, 0) << catalogue.output;
    std::size_t components = 0;
    for (std::size_t at = catalogue.output.find("<component "); at != std::string::npos;
         at = catalogue.output.find("<component ", at + 1)) {
        ++components;
    }
    EXPECT_EQ(components, 1u) << catalogue.output;
    EXPECT_NE(catalogue.output.find(std::string("<id>") + kAppId + "</id>"), std::string::npos) << catalogue.output;
    for (const char* size : {"64", "128"}) {
        const std::string cached = std::string("<icon type=\"cached\" width=\"") + size + "\" height=\"" + size +
                                   "\">" + kAppId + ".png</icon>";
        EXPECT_NE(catalogue.output.find(cached), std::string::npos) << cached << " not in\n" << catalogue.output;
        const std::string icon = result + "/usr/share/swcatalog/icons/tessaloon/" + size + "x" + size + "/" + kAppId + ".png";
        EXPECT_TRUE(std::filesystem::is_regular_file(icon)) << icon;
    }
}

TEST_F(DebianPackage, NewestChangelogEntryIsThisVersion) {
    const tess_test::ScratchDirectory scratch("tess-changelog");
    const std::string changelog = (scratch.path() / "changelog").string();
    // The two paths reach the shell as $0 and $1, so it does not parse them as part of the
    // command. Decompressing to standard output leaves the packaged file as it is.
    const tess_test::ChildRun unpacked = tess_test::runToEnd(
        {"/bin/sh", "-c", "gzip -dc \"$0\" > \"$1\"", kRoot + "/usr/share/doc/tessaloon/changelog.gz", changelog});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    const tess_test::ChildRun version = tess_test::runToEnd({TESSALOON_DPKG_PARSECHANGELOG, "-l", changelog, "-S", "Version"});
    ASSERT_EQ(version.exitCode, 0) << version.output;
    // Ties the changelog to the control file: raising the version in one without the other fails
    // here.
    EXPECT_EQ(trimmed(version.output), controlField("Version"));
}

TEST_F(DebianPackage, MenuEntryValidatesAndNamesThePackagesOwnPaths) {
    const std::string entryPath = kRoot + "/usr/share/applications/" + kAppId + ".desktop";
    EXPECT_TRUE(menuEntryValidates(TESSALOON_DESKTOP_FILE_VALIDATE, entryPath));

    std::map<std::string, std::string> keys = desktopEntryKeys(readFile(entryPath));
    EXPECT_EQ(execArguments(keys["Exec"]), std::vector<std::string>{"/usr/bin/tessaloon"});
    EXPECT_EQ(keys["Path"], "/usr/share/tessaloon");
    EXPECT_TRUE(std::filesystem::is_regular_file(kRoot + keys["Path"] + "/data/shader.txt"));
    for (const char* size : {"32x32", "64x64", "128x128", "256x256"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(kRoot + "/usr/share/icons/hicolor/" + size + "/apps/" + keys["Icon"] + ".png"))
            << "Icon=" << keys["Icon"] << " at " << size;
    }
}

// Started as the menu entry starts it, its window is of the class the entry names
// (StartupWMClass), by which docks find the entry, and so its icon, for the window.
TEST_F(DebianPackage, UnpackedLauncherShowsTheBandsInAWindowOfTheMenuEntrysClassAndEscapeEndsIt) {
    const std::set<int> levels = tess_test::visibleBandLevels(kRoot + "/usr/share/tessaloon/data/shader.txt");
    ASSERT_GE(levels.size(), 2u) << "the packaged ramp shows fewer than two bands";
    const tess_test::ScratchDirectory scratch("tess-deb-run");
    tess_test::ChildOptions options;
    options.workingDirectory = scratch.path().string();

    tess_test::DemoOnXvfb demo(60s);
    ASSERT_TRUE(demo.start({kRoot + "/usr/bin/tessaloon"}, options));
    EXPECT_TRUE(bandsAppear(demo, levels, "deb-launcher-failure.ppm"));
    std::map<std::string, std::string> keys = desktopEntryKeys(readFile(kRoot + "/usr/share/applications/" + kAppId + ".desktop"));
    const std::optional<tess_test::WindowClassHint> hint = tess_test::windowClassHint(demo.display(), demo.window());
    ASSERT_TRUE(hint);
    EXPECT_FALSE(keys["StartupWMClass"].empty());
    EXPECT_EQ(hint->className, keys["StartupWMClass"]);
    ASSERT_TRUE(demo.focusWindow());
    EXPECT_TRUE(demo.escapeEndsWith(0));
}

}  // namespace
}  // namespace tess_package_test
