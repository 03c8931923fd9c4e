// The tree `cmake --install` writes, under a prefix with a space in it: its files, its menu
// entry, and the launcher, which must start the program where data/shader.txt is found
// however it is called.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/package/package_checks.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"

namespace tess_package_test {
namespace {

using namespace std::chrono_literals;
using tess_test::ChildOptions;
using tess_test::DemoOnXvfb;
using tess_test::ScratchDirectory;

const std::string kPrefix = TESSALOON_INSTALL_PREFIX;
const std::string kLauncher = kPrefix + "/bin/tessaloon";
const std::string kDataDirectory = kPrefix + "/share/tessaloon";
const std::string kProgram = kPrefix + "/libexec/tessaloon/tessaloon";
constexpr auto kPatience = 60s;

struct InstalledFile {
    const char* path;  // under the prefix
    bool executable;
};

constexpr InstalledFile kInstalledFiles[] = {
    {"bin/tessaloon", true},
    {"libexec/tessaloon/tessaloon", true},
    {"share/tessaloon/data/shader.txt", false},
    {"share/applications/org.example.tessaloon.desktop", false},
    {"share/metainfo/org.example.tessaloon.metainfo.xml", false},
    {"share/icons/hicolor/32x32/apps/tessaloon.png", false},
    {"share/icons/hicolor/64x64/apps/tessaloon.png", false},
    {"share/icons/hicolor/128x128/apps/tessaloon.png", false},
    {"share/icons/hicolor/256x256/apps/tessaloon.png", false},
    {"share/man/man1/tessaloon.1.gz", false},
    {"share/doc/tessaloon/copyright", false},
    {"share/doc/tessaloon/changelog.gz", false},
    {"share/lintian/overrides/tessaloon", false},
    {"share/xscreensaver/config/tessaloon.xml", false},
    // A link to the launcher (below), so what it names is the launcher's mode.
    {"libexec/xscreensaver/tessaloon", true},
};

// --- The tree's files, its menu entry and its metadata ----------------------------------------

TEST(InstalledTree, HoldsEachFileReadableByAllAndExecutableWhereItRuns) {
    for (const InstalledFile& file : kInstalledFiles) {
        SCOPED_TRACE(file.path);
        struct stat status {};
        ASSERT_EQ(stat((kPrefix + "/" + file.path).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777u, file.executable ? 0755u : 0644u);
    }
}

TEST(InstalledTree, CarriesTheShippedRampAndTheIconAtEverySizeOfTheTheme) {
    EXPECT_EQ(readFile(kDataDirectory + "/data/shader.txt"), readFile(TESSALOON_SOURCE_DIR "/data/shader.txt"));

    // The theme's NxN directory holds the committed N x N picture; the 32-pixel one is the
    // Windows icon's picture, the others frames of the demo.
    for (const int size : {32, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const std::string side = std::to_string(size);
        const std::string icon = readFile(kPrefix + "/share/icons/hicolor/" + side + "x" + side + "/apps/tessaloon.png");
        EXPECT_EQ(icon, readFile(TESSALOON_SOURCE_DIR "/app/icon/tessaloon-" + side + ".png"));
        EXPECT_EQ(pngSize(icon), std::make_pair(size, size));
    }
}

TEST(InstalledTree, MenuEntryValidatesAndStartsThisInstallInItsDataDirectory) {
    const std::string entryPath = kPrefix + "/share/applications/" + kAppId + ".desktop";
    EXPECT_TRUE(menuEntryValidates(TESSALOON_DESKTOP_FILE_VALIDATE, entryPath));

    std::map<std::string, std::string> keys = desktopEntryKeys(readFile(entryPath));
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "Tessaloon");
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_FALSE(keys["Categories"].empty());
    // The prefix has a space, so this also checks the quoting.
    EXPECT_EQ(execArguments(keys["Exec"]), std::vector<std::string>{kLauncher});
    EXPECT_EQ(keys["Path"], kDataDirectory);
    EXPECT_TRUE(std::filesystem::is_regular_file(keys["Path"] + "/data/shader.txt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(kPrefix + "/share/icons/hicolor/256x256/apps/" + keys["Icon"] + ".png"))
        << "Icon=" << keys["Icon"];
}

// What software centres read: valid AppStream metadata under the menu entry's name, with its
// icon, its screenshots and the licence the copyright file gives.
TEST(InstalledTree, MetainfoValidatesAndNamesTheMenuEntryItsIconScreenshotsAndTheLicence) {
    const std::string metainfo = kPrefix + "/share/metainfo/" + kAppId + ".metainfo.xml";
    EXPECT_TRUE(metainfoValidates(TESSALOON_APPSTREAMCLI, metainfo));
    const auto text = [&](const char* xpath) { return xpathString(TESSALOON_XMLLINT, metainfo, xpath); };
    EXPECT_EQ(text("string(/component/id)"), kAppId);
    EXPECT_EQ(text("string(/component/@type)"), "desktop-application");
    const std::string launchable = text("string(/component/launchable[@type='desktop-id'])");
    EXPECT_TRUE(std::filesystem::is_regular_file(kPrefix + "/share/applications/" + launchable)) << launchable;
    EXPECT_EQ(text("string(/component/name)"), "Tessaloon");
    EXPECT_FALSE(text("string(/component/summary)").empty());
    EXPECT_FALSE(text("normalize-space(/component/description)").empty());
    EXPECT_EQ(text("string(/component/content_rating/@type)"), "oars-1.1");

    // The theme's icon by the menu entry's name, and a screenshot a software centre shows
    // first: each image a picture of the tree's docs/ at the address the source is published,
    // of the size it states, the default one 16:9, the other the README's contact sheet.
    EXPECT_EQ(text("string(/component/icon[@type='stock'])"), desktopEntryKeys(readFile(
        kPrefix + "/share/applications/" + launchable))["Icon"]);
    const std::string homepage = text("string(/component/url[@type='homepage'])");
    const std::vector<std::string> widths = xpathAttributes(TESSALOON_XMLLINT, metainfo, "/component/screenshots/screenshot/image/@width");
    const std::vector<std::string> heights = xpathAttributes(TESSALOON_XMLLINT, metainfo, "/component/screenshots/screenshot/image/@height");
    ASSERT_EQ(widths.size(), 2u);
    ASSERT_EQ(heights.size(), 2u);
    std::vector<std::string> pictures;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const std::string screenshot = "/component/screenshots/screenshot[" + std::to_string(i + 1) + "]";
        const std::string image = xpathString(TESSALOON_XMLLINT, metainfo, "string(" + screenshot + "/image)");
        ASSERT_EQ(image.rfind(homepage + "docs/", 0), 0u) << image;
        pictures.push_back(image.substr(homepage.size()));
        EXPECT_EQ(xpathString(TESSALOON_XMLLINT, metainfo, "string(" + screenshot + "/image/@type)"), "source");
        EXPECT_FALSE(xpathString(TESSALOON_XMLLINT, metainfo, "normalize-space(" + screenshot + "/caption)").empty());
        EXPECT_EQ(pngSize(readFile(TESSALOON_SOURCE_DIR "/" + pictures.back())),
                  std::make_pair(std::stoi(widths[i]), std::stoi(heights[i])))
            << pictures.back();
    }
    EXPECT_EQ(text("string(/component/screenshots/screenshot[1]/@type)"), "default");
    EXPECT_EQ(std::stoi(widths[0]) * 9, std::stoi(heights[0]) * 16) << "the default screenshot is not 16:9";
    EXPECT_EQ(pictures[1], "docs/tessaloon-frames.png");
    EXPECT_NE(readFile(TESSALOON_SOURCE_DIR "/README.md").find("](" + pictures[1] + ")"), std::string::npos)
        << "the README shows no " << pictures[1];

    // SPDX calls Debian's Expat licence MIT.
    EXPECT_EQ(text("string(/component/project_license)"), "MIT");
    EXPECT_NE(readFile(kPrefix + "/share/doc/tessaloon/copyright").find("License: Expat"), std::string::npos);
}

// The copyright file states LICENSE in Debian's form: the same holder and years, and the
// licence's paragraph the same words as the permission notice.
TEST(InstalledTree, CopyrightFileStatesTheTreesLicence) {
    const std::string licence = readFile(TESSALOON_SOURCE_DIR "/LICENSE");
    const std::size_t copyrightLine = licence.find("\nCopyright (c) ");
    const std::size_t permission = licence.find("\nPermission ");
    ASSERT_TRUE(copyrightLine != std::string::npos && permission != std::string::npos) << licence;
    const std::size_t holderStart = copyrightLine + std::string("\nCopyright (c) ").size();
    const std::string holder = licence.substr(holderStart, licence.find('\n', holderStart) - holderStart);

    const std::string copyright = readFile(kPrefix + "/share/doc/tessaloon/copyright");
    EXPECT_NE(copyright.find("\nCopyright: " + holder + "\n"), std::string::npos) << copyright;
    // The stand-alone paragraph: its first line names the licence, the rest is its text.
    const std::string heading = "\n\nLicense: Expat\n";
    const std::size_t paragraph = copyright.find(heading);
    ASSERT_NE(paragraph, std::string::npos) << copyright;
    std::string text;
    std::istringstream lines(copyright.substr(paragraph + heading.size()));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        ASSERT_EQ(line.front(), ' ') << line;
        if (line != " .") text += line + " ";
    }
    EXPECT_EQ(wordsOf(text), wordsOf(licence.substr(permission)));
}

// CHANGELOG.md is where releases are written; the Debian changelog and the metainfo's
// releases are made from it and must tell the same releases, the newest this version.
TEST(InstalledTree, DebianChangelogAndMetainfoTellTheReleasesOfTheChangelog) {
    const std::vector<ChangelogRelease> written = markdownReleases(TESSALOON_SOURCE_DIR "/CHANGELOG.md");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front().version, TESSALOON_VERSION);
    for (const ChangelogRelease& release : written) {
        EXPECT_FALSE(release.changes.empty()) << release;
        EXPECT_EQ(release.date.size(), 10u) << release;
    }

    const tess_test::ScratchDirectory scratch("tess-changelog");
    const std::string debian = (scratch.path() / "changelog").string();
    const tess_test::ChildRun unpacked = tess_test::runToEnd(
        {"/bin/sh", "-c", "gzip -dc \"$0\" > \"$1\"", kPrefix + "/share/doc/tessaloon/changelog.gz", debian});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    EXPECT_EQ(debianReleases(TESSALOON_DPKG_PARSECHANGELOG, debian), written);
    EXPECT_EQ(metainfoReleases(TESSALOON_XMLLINT, kPrefix + "/share/metainfo/" + kAppId + ".metainfo.xml"), written);
}

// --- The hack and its settings file -----------------------------------------------------------

// XScreenSaver runs a hack from its hack directory by the name its settings file gives, with
// the file's arguments; the link there must still reach the launcher from another prefix.
TEST(InstalledTree, HackIsARelativeLinkToTheLauncherAndItsSettingsNameItAndOptionsTheProgramTakes) {
    const std::string hack = kPrefix + "/libexec/xscreensaver/tessaloon";
    struct stat status {};
    ASSERT_EQ(lstat(hack.c_str(), &status), 0);
    ASSERT_TRUE(S_ISLNK(status.st_mode));
    const std::filesystem::path target = std::filesystem::read_symlink(hack);
    EXPECT_TRUE(target.is_relative()) << target;
    EXPECT_EQ(std::filesystem::canonical(hack), std::filesystem::canonical(kLauncher));

    const HackSettings settings = readHackSettings(TESSALOON_XMLLINT, kPrefix + "/share/xscreensaver/config/tessaloon.xml");
    ASSERT_TRUE(settings.wellFormed) << settings.problem;
    EXPECT_EQ(settings.name, "tessaloon");
    EXPECT_FALSE(settings.label.empty());
    // Every argument the file can give is one the program takes: --version answers only once
    // all before it were read without a complaint.
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), settings.commandArguments.begin(), settings.commandArguments.end());
    argv.insert(argv.end(), settings.settingArguments.begin(), settings.settingArguments.end());
    argv.push_back("--version");
    const tess_test::ChildRun result = tess_test::runToEnd(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "tessaloon " TESSALOON_VERSION "\n");
}

// A slider's number as XScreenSaver writes it: its ends and its default, and a step past each
// end (a hundredth past a fractional one).
std::string pastEnd(const std::string& end, bool above) {
    const bool fraction = end.find('.') != std::string::npos;
    char text[32];
    if (fraction) std::snprintf(text, sizeof text, "%.2f", std::stod(end) + (above ? 0.01 : -0.01));
    else std::snprintf(text, sizeof text, "%d", std::stoi(end) + (above ? 1 : -1));
    return text;
}

// What a run of the hack does that an option can change.
bool sameRun(const DemoOptions& a, const DemoOptions& b) {
    const SceneSettings& s = a.scene;
    const SceneSettings& t = b.scene;
    return a.maxFps == b.maxFps && a.realtime == b.realtime && a.renderer == b.renderer &&
           a.fieldThreads == b.fieldThreads && s.field.balls == t.field.balls && s.field.cells == t.field.cells &&
           s.field.threshold == t.field.threshold && s.speed == t.speed && s.camera == t.camera;
}

// XScreenSaver passes a slider's argument only when it is off its default, so the default must
// be the program's own (a slider left there draws what the program draws without it); its ends
// are values the installed program takes, and a scene parameter's slider spans its whole range
// (the frame rate's stops at 60 of the program's 1000).
TEST(InstalledTree, EverySliderSpansWhatTheProgramTakesFromTheProgramsOwnDefault) {
    const std::string file = kPrefix + "/share/xscreensaver/config/tessaloon.xml";
    const auto values = [&](const char* attribute) {
        return xpathAttributes(TESSALOON_XMLLINT, file, std::string("/screensaver/number/@") + attribute);
    };
    const std::vector<std::string> arguments = values("arg"), lows = values("low"), highs = values("high"),
                                   defaults = values("default"), types = values("type");
    ASSERT_GE(arguments.size(), 4u);  // the frame rate, the balls, the cells and the speed
    for (const auto* list : {&lows, &highs, &defaults, &types}) ASSERT_EQ(list->size(), arguments.size());
    const char* const hack[] = {"tessaloon", "--root"};
    const CommandLine plain = parseCommandLine(2, hack, nullptr);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        SCOPED_TRACE(arguments[i]);
        EXPECT_EQ(types[i], "slider");
        const std::string option = arguments[i].substr(0, arguments[i].find(' '));
        ASSERT_EQ(arguments[i], option + " %");
        const std::string atDefault = option + "=" + defaults[i];
        const char* const withDefault[] = {"tessaloon", "--root", atDefault.c_str()};
        const CommandLine given = parseCommandLine(3, withDefault, nullptr);
        ASSERT_EQ(given.action, CommandAction::kRun) << given.error;
        EXPECT_TRUE(sameRun(given.options, plain.options)) << defaults[i] << " is not the program's own";
        SceneParameter parameter = SceneParameter::kBalls;
        const bool wholeRange = findSceneParameter(option.substr(2), parameter);
        std::vector<std::pair<std::string, int>> cases = {{lows[i], 0}, {highs[i], 0}, {pastEnd(lows[i], false), 2}};
        if (wholeRange) cases.push_back({pastEnd(highs[i], true), 2});
        for (const auto& [value, code] : cases) {
            const tess_test::ChildRun run =
                tess_test::runToEnd({kProgram, option, value, "--version"});
            EXPECT_EQ(run.exitCode, code) << value << ": " << run.output;
        }
    }
}

// As XScreenSaver starts it: by the link in its hack directory, from a directory of its own,
// with the settings file's arguments and its window in XSCREENSAVER_WINDOW.
TEST(InstalledTree, HackDrawsTheBandsIntoXScreenSaversWindowAndEndsWithZeroWhenItGoes) {
    const std::set<int> levels = tess_test::visibleBandLevels(kDataDirectory + "/data/shader.txt");
    ASSERT_GE(levels.size(), 2u);
    const HackSettings settings = readHackSettings(TESSALOON_XMLLINT, kPrefix + "/share/xscreensaver/config/tessaloon.xml");
    ASSERT_TRUE(settings.wellFormed) << settings.problem;
    const ScratchDirectory scratch("tess-hack");

    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    // Titled as the demo's own window is, so that the harness watches it the same way.
    const Window window = tess_test::makeWindow(demo.display(), kDemoTitle, 500, 250);
    ChildOptions options;
    options.workingDirectory = scratch.path().string();
    options.setEnvironment = {{"XSCREENSAVER_WINDOW", std::to_string(window)}};
    std::vector<std::string> argv = {kPrefix + "/libexec/xscreensaver/" + settings.name};
    argv.insert(argv.end(), settings.commandArguments.begin(), settings.commandArguments.end());
    ASSERT_TRUE(demo.start(argv, options));
    ASSERT_EQ(demo.window(), window);
    EXPECT_TRUE(bandsAppear(demo, levels, "hack-failure.ppm"));

    XDestroyWindow(demo.display(), window);
    XSync(demo.display(), False);
    const std::optional<int> code = demo.program().waitForExit(kPatience);
    ASSERT_TRUE(code) << "still running after its window went; it said:\n" << demo.output();
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(demo.output(), "");
}

// --- The launcher -----------------------------------------------------------------------------

// One way of calling the launcher: its command line and options, given a scratch directory
// that has nothing to do with the installed tree.
struct LaunchWay {
    const char* name;
    std::function<std::vector<std::string>(const std::string& scratch, ChildOptions& options)> prepare;
};

const LaunchWay kLaunchWays[] = {
    {"ByItsPathFromAnUnrelatedDirectory",
     [](const std::string& scratch, ChildOptions& options) {
         options.workingDirectory = scratch;
         return std::vector<std::string>{kLauncher};
     }},
    {"ByNameThroughThePathFromAnUnrelatedDirectory",
     [](const std::string& scratch, ChildOptions& options) {
         options.workingDirectory = scratch;
         options.setEnvironment.emplace_back("PATH", kPrefix + "/bin:/usr/bin:/bin");
         return std::vector<std::string>{"/bin/sh", "-c", "exec tessaloon"};
     }},
    // A relative link to an absolute one, as a ~/bin entry to a /usr/local/bin entry might be.
    {"ThroughAChainOfSymbolicLinksElsewhere",
     [](const std::string& scratch, ChildOptions& options) {
         std::filesystem::create_directories(scratch + "/links/a");
         std::filesystem::create_directories(scratch + "/links/b");
         std::filesystem::create_symlink(kLauncher, scratch + "/links/b/tessaloon");
         std::filesystem::create_symlink("../b/tessaloon", scratch + "/links/a/demo");
         options.workingDirectory = scratch;
         return std::vector<std::string>{scratch + "/links/a/demo"};
     }},
    // $0 without a directory part.
    {"AsAScriptOfShFromItsOwnDirectory",
     [](const std::string&, ChildOptions& options) {
         options.workingDirectory = kPrefix + "/bin";
         return std::vector<std::string>{"/bin/sh", "tessaloon"};
     }},
};

class Launcher : public testing::TestWithParam<LaunchWay> {};

TEST_P(Launcher, StartsTheProgramWithItsBandsAndEscapeEndsItWithZero) {
    const std::set<int> levels = tess_test::visibleBandLevels(kDataDirectory + "/data/shader.txt");
    ASSERT_GE(levels.size(), 2u) << "the installed ramp shows fewer than two bands";
    const ScratchDirectory scratch("tess-launch");
    ASSERT_TRUE(scratch.ok());
    ChildOptions options;
    const std::vector<std::string> argv = GetParam().prepare(scratch.path().string(), options);

    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start(argv, options));
    EXPECT_TRUE(bandsAppear(demo, levels, std::string("launcher-") + GetParam().name + "-failure.ppm"));
    ASSERT_TRUE(demo.focusWindow());
    EXPECT_TRUE(demo.escapeEndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Ways, Launcher, testing::ValuesIn(kLaunchWays),
                         [](const testing::TestParamInfo<LaunchWay>& way) { return std::string(way.param.name); });

// A ramp named by a relative path is the one where the command was given, though the launcher
// starts the program elsewhere: its own levels shade the surface.
TEST(Launcher, ReadsARampNamedRelativeToWhereItWasStarted) {
    const ScratchDirectory scratch("tess-launch");
    ASSERT_TRUE(scratch.ok());
    std::string lines;
    for (int i = 0; i < 32; ++i) lines += i < 6 ? "0.2\n" : i < 12 ? "0.6\n" : "1.0\n";
    scratch.write("ramp.txt", lines);
    ChildOptions options;
    options.workingDirectory = scratch.path().string();

    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start({kLauncher, "--ramp", "ramp.txt"}, options));
    EXPECT_TRUE(bandsAppear(demo, {153, 255}, "launcher-ramp-failure.ppm"));
    ASSERT_TRUE(demo.focusWindow());
    EXPECT_TRUE(demo.escapeEndsWith(0));
}

// Why there is a launcher: the program itself, started anywhere else, finds no ramp and says
// nothing. (This also shows that the band check above can tell the difference.)
TEST(ProgramAlone, StartedOutsideItsDataDirectoryDrawsTheSurfaceWithoutBands) {
    const std::set<int> levels = tess_test::visibleBandLevels(kDataDirectory + "/data/shader.txt");
    ASSERT_GE(levels.size(), 2u);
    const ScratchDirectory scratch("tess-launch");
    ChildOptions options;
    options.workingDirectory = scratch.path().string();

    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start({kProgram}, options));
    const std::string failurePicture = "program-alone-failure.ppm";
    EXPECT_TRUE(demo.waitForPicture(tess_test::showsBlackSurface, "a drawn surface", failurePicture));
    if (tess_test::showsBands(demo.picture(), levels)) {
        ADD_FAILURE() << "bands after all (picture in " << tess_test::writeFailurePicture(demo.picture(), failurePicture)
                      << ")";
    }
    ASSERT_TRUE(demo.focusWindow());
    EXPECT_TRUE(demo.escapeEndsWith(0));
}

TEST(LauncherFailures, TheProgramsOwnFailurePassesThrough) {
    const ScratchDirectory scratch("tess-launch");
    ChildOptions options;
    options.workingDirectory = scratch.path().string();
    options.unsetEnvironment = {"DISPLAY"};
    const tess_test::ChildRun result = tess_test::runToEnd({kLauncher}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("tessaloon: cannot open the X display"), std::string::npos) << result.output;
}

TEST(LauncherFailures, WithoutTheDirectoryOfItsDataItSaysSoAndDoesNotStartTheProgram) {
    // A copy of the launcher alone, with a program beside it that would tell if it were run.
    const ScratchDirectory scratch("tess-launch");
    const std::string launcher = (scratch.path() / "bin" / "tessaloon").string();
    const std::string program = (scratch.path() / "libexec" / "tessaloon" / "tessaloon").string();
    std::filesystem::create_directories(scratch.path() / "bin");
    std::filesystem::create_directories(scratch.path() / "libexec" / "tessaloon");
    std::filesystem::copy_file(kLauncher, launcher);
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    {
        std::FILE* file = std::fopen(program.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("#!/bin/sh\necho the program ran\nexit 0\n", file);
        std::fclose(file);
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    const tess_test::ChildRun result = tess_test::runToEnd({launcher});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("data/shader.txt"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("the program ran"), std::string::npos) << result.output;
}

// --- Under Debian's XScreenSaver ---------------------------------------------------------------

// The parent of a process; 0 when it is gone.
pid_t parentOf(pid_t pid) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (status == nullptr) return 0;
    int parent = 0;
    const bool read = std::fscanf(status, "%*d %*s %*c %d", &parent) == 1;
    std::fclose(status);
    return read ? static_cast<pid_t>(parent) : 0;
}

// The processes below ancestor running the installed program, by the file they run (other
// tests run it too, at the same time).
std::vector<pid_t> programProcessesBelow(pid_t ancestor) {
    std::vector<pid_t> found;
    const std::filesystem::path program = std::filesystem::canonical(kProgram);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (error || exe != program) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == ancestor) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

bool processGone(pid_t pid) {
    // A hack XScreenSaver has not reaped yet is gone all the same: it runs no more.
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (status == nullptr) return true;
    char state = '?';
    const bool read = std::fscanf(status, "%*d %*s %c", &state) == 1;
    std::fclose(status);
    return read && (state == 'Z' || state == 'X');
}

// XScreenSaver as a user has it: its daemon and its command, run as an unprivileged user (it
// starts no hack for root) with a HOME of its own that names the hack as the settings file's
// command, in this tree's hack directory. XScreenSaver looks in its own hack directory before
// the PATH, where another tessaloon may be installed, so the command names this tree's by a
// link from the HOME (the tree's prefix has a space in it).
class UnderXScreenSaver : public testing::Test {
protected:
    void SetUp() override {
        if (std::string(TESSALOON_XSCREENSAVER).empty()) GTEST_SKIP() << "no xscreensaver (Debian package xscreensaver)";
        ASSERT_TRUE(home_.ok());
        const HackSettings settings =
            readHackSettings(TESSALOON_XMLLINT, kPrefix + "/share/xscreensaver/config/tessaloon.xml");
        ASSERT_TRUE(settings.wellFormed) << settings.problem;
        const std::filesystem::path hacks = home_.path() / "hacks";
        std::filesystem::create_directory(hacks);
        std::filesystem::create_symlink(kPrefix + "/libexec/xscreensaver/" + settings.name, hacks / settings.name);
        std::string command = (hacks / settings.name).string();
        for (const std::string& argument : settings.commandArguments) command += " " + argument;
        home_.write(".xscreensaver", "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nsplash: False\n"
                                     "fade: False\nunfade: False\nprograms: " + command + " \\n\n");
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            ASSERT_NE(nobody, nullptr);
            for (const auto& path : {home_.path(), home_.path() / ".xscreensaver"}) {
                ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
            }
            asUser_ = {TESSALOON_SETPRIV, "--reuid=" + std::to_string(nobody->pw_uid),
                       "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
        }
        // Connections from another user's clients need the server's access control off.
        ASSERT_TRUE(demo_.startServer({"-ac"}));
        ASSERT_TRUE(demo_.startProgram(asUser({TESSALOON_XSCREENSAVER, "-no-splash"}), userOptions()));
    }

    std::vector<std::string> asUser(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), asUser_.begin(), asUser_.end());
        return argv;
    }
    ChildOptions userOptions() const {
        ChildOptions options;
        options.workingDirectory = home_.path().string();
        options.setEnvironment = {{"HOME", home_.path().string()},
                                  {"PATH", "/usr/bin:/bin"},
                                  {"DISPLAY", demo_.displayName()}};
        options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
        return options;
    }
    // xscreensaver-command with one request, once the daemon answers.
    testing::AssertionResult command(const std::string& request) {
        tess_test::ChildRun run;
        const bool answered = tess_test::waitUntil(
            [&] {
                run = tess_test::runToEnd(asUser({TESSALOON_XSCREENSAVER_COMMAND, request}), userOptions(), kPatience);
                return run.exitCode == 0;
            },
            kPatience, 200ms);
        if (answered) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "xscreensaver-command " << request << " ended with " << run.exitCode
                                           << ":\n" << run.output << "\nthe daemon said:\n" << demo_.output();
    }
    void TearDown() override {
        if (demo_.program().running()) {
            command("-exit");
            demo_.program().waitForExit(kPatience);
        }
    }

    ScratchDirectory home_{"tess-xscreensaver-home"};
    std::vector<std::string> asUser_;
    DemoOnXvfb demo_{kPatience};
};

TEST_F(UnderXScreenSaver, TheSettingsCommandDrawsTheBandsOverTheScreenAndDeactivatingEndsIt) {
    const std::set<int> levels = tess_test::visibleBandLevels(kDataDirectory + "/data/shader.txt");
    ASSERT_GE(levels.size(), 2u);
    ASSERT_TRUE(command("-activate"));

    Display* display = demo_.display();
    tess_test::Screenshot shot;
    const bool drawn = tess_test::waitUntil(
        [&] {
            shot = tess_test::readWindowPixels(display, DefaultRootWindow(display));
            return tess_test::showsBands(shot, levels);
        },
        kPatience, 100ms);
    ASSERT_TRUE(drawn) << "no bands of the ramp over the screen (last picture in "
                       << tess_test::writeFailurePicture(shot, "xscreensaver-failure.ppm") << "); XScreenSaver said:\n"
                       << demo_.output();
    std::vector<pid_t> hacks;
    ASSERT_TRUE(tess_test::waitUntil([&] { return !(hacks = programProcessesBelow(demo_.program().pid())).empty(); },
                                     kPatience, 100ms))
        << "no program of this tree runs under XScreenSaver; it said:\n" << demo_.output();

    ASSERT_TRUE(command("-deactivate"));
    EXPECT_TRUE(tess_test::waitUntil(
        [&] { return std::all_of(hacks.begin(), hacks.end(), processGone); }, kPatience, 100ms))
        << "the hack runs on after -deactivate";
}

}  // namespace
}  // namespace tess_package_test
