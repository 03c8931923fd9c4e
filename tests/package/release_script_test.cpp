// tools/release.sh as a user meets it: an output it cannot release into refused in one line
// before anything is built; a build that fails, and interrupts (SIGINT to the whole process
// group as a terminal's Ctrl-C sends it, SIGINT and SIGTERM to the script alone as kill does)
// at several stages, each leaving an earlier release byte for byte as it was and nothing beside
// it; and a release made again over an earlier one, which it replaces whole. The runs that go
// past the output's checks reuse the builds the release fixture left (a second release of the
// same tree builds nothing), so each takes seconds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/package/package_checks.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"

namespace tess_package_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kScript = TESSALOON_SOURCE_DIR "/tools/release.sh";
const std::string kVersion = TESSALOON_VERSION;
const std::vector<std::string> kReleaseNames = {"tessaloon_" + kVersion + "_amd64.deb",
                                                 "tessaloon-dbgsym_" + kVersion + "_amd64.ddeb",
                                                 "tessaloon-" + kVersion + "-win64.zip",
                                                 "tessaloon-" + kVersion + "-win64-setup.exe",
                                                 "tessaloon-" + kVersion + "-web.tar.gz",
                                                 "tessaloon-" + kVersion + ".tar.gz", "SHA256SUMS"};
// Bounds on waiting for a loaded machine; never a measure of speed.
constexpr auto kPatience = std::chrono::minutes(10);

// A file's bytes as a comparison shows them: a short file whole, a long one by its size and
// FNV-1a digest.
std::string fingerprint(const std::string& bytes) {
    if (bytes.size() <= 200) return bytes;
    std::uint64_t digest = 14695981039346656037ull;
    for (const char byte : bytes) {
        digest = (digest ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    }
    return std::to_string(bytes.size()) + " bytes, digest " + std::to_string(digest);
}

// Every entry of a folder by name, a file with its bytes, anything else marked as what it is;
// nothing for a folder that is not there.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) found[name] = "(link to " + fs::read_symlink(entry.path()).string() + ")";
        else if (entry.is_directory()) found[name] = "(folder)";
        else found[name] = fingerprint(readFile(entry.path().string()));
    }
    return found;
}

// An earlier release as the script finds it: its seven files, each holding a line of its own
// that no build makes, so that a file the run touched shows.
void writeEarlierRelease(const fs::path& folder) {
    fs::create_directories(folder);
    for (const std::string& name : kReleaseNames) std::ofstream(folder / name) << "earlier " << name << "\n";
}

tess_test::ChildOptions withFewJobs() {
    tess_test::ChildOptions options;
    options.separateErrors = true;
    options.setEnvironment = {{"TESSALOON_JOBS", "2"}};
    return options;
}

// --- Refused before anything is built ------------------------------------------------------

struct Refusal {
    const char* name;
    // Makes what the script is to find in scratch; returns the output argument.
    std::function<std::string(const fs::path& scratch)> prepare;
    const char* words;     // in the one line
    bool asAnOrdinaryUser;  // run as nobody, as root can write anywhere
};

std::ostream& operator<<(std::ostream& out, const Refusal& c) { return out << c.name; }

class ReleaseScriptRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(ReleaseScriptRefuses, AnOutputItCannotReleaseIntoInOneLineBeforeAnyBuild) {
    const Refusal& c = GetParam();
    tess_test::ScratchDirectory scratch("tess-release-refused");
    ASSERT_TRUE(scratch.ok());
    const std::string output = c.prepare(scratch.path());
    const std::map<std::string, std::string> before = contents(scratch.path());
    std::vector<std::string> argv = {kScript, "--allow-dirty", "--builds", (scratch.path() / "builds").string(), output};
    // Root writes through any mode: the read-only cases run as nobody (an ordinary user
    // running the test meets them as they are).
    if (c.asAnOrdinaryUser && geteuid() == 0) {
        if (std::string(TESSALOON_SETPRIV).empty()) GTEST_SKIP() << "no setpriv to run the script as nobody";
        ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
        argv.insert(argv.begin(), {TESSALOON_SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }

    const tess_test::ChildRun run = tess_test::runToEnd(argv, withFewJobs(), kPatience);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_EQ(run.output, "") << "it went on to build";
    EXPECT_EQ(run.errors.rfind("release.sh: ", 0), 0u) << run.errors;
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line, not:\n" << run.errors;
    EXPECT_NE(run.errors.find(c.words), std::string::npos) << run.errors;
    EXPECT_EQ(contents(scratch.path()), before) << "the scratch folder was changed";
    // Writable again, for the scratch folder's removal by an ordinary user.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch.path())) {
        if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
}

fs::path folderWith(const fs::path& scratch, const std::string& name, bool folder = false) {
    const fs::path out = scratch / "dist";
    writeEarlierRelease(out);
    if (folder) fs::create_directory(out / name);
    else std::ofstream(out / name) << "x";
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ReleaseScriptRefuses,
    testing::Values(
        Refusal{"AFolderHoldingANameOfTwoDots",
                [](const fs::path& s) { return folderWith(s, "..x").string(); }, "holds '..x', which is no part", false},
        Refusal{"AFolderHoldingAHiddenFile",
                [](const fs::path& s) { return folderWith(s, ".keep").string(); }, "holds '.keep'", false},
        Refusal{"AFolderHoldingAnotherVersionsPackage",
                [](const fs::path& s) { return folderWith(s, "tessaloon_0.9.0_amd64.deb").string(); },
                "holds 'tessaloon_0.9.0_amd64.deb'", false},
        Refusal{"AFolderHoldingAFolderNamedLikeAReleaseFile",
                [](const fs::path& s) {
                    const fs::path out = s / "dist";
                    fs::create_directories(out / "SHA256SUMS");
                    return out.string();
                },
                "holds 'SHA256SUMS', which is no part", false},
        Refusal{"AFolderHoldingALinkNamedLikeAReleaseFile",
                [](const fs::path& s) {
                    const fs::path out = s / "dist";
                    fs::create_directories(out);
                    std::ofstream(s / "sums") << "x";
                    fs::create_symlink("../sums", out / "SHA256SUMS");
                    return out.string();
                },
                "holds 'SHA256SUMS'", false},
        Refusal{"AFolderHoldingANameWithAnEscape",
                [](const fs::path& s) { return folderWith(s, "x\x1b]0;t\n").string(); }, "holds 'x\\x1b]0;t\\n'",
                false},
        Refusal{"AFile", [](const fs::path& s) { std::ofstream(s / "dist") << "x"; return (s / "dist").string(); },
                "is not a folder", false},
        Refusal{"UnderAFile",
                [](const fs::path& s) { std::ofstream(s / "file") << "x"; return (s / "file/dist").string(); },
                "is not a folder, so", false},
        Refusal{"ALinkToNothing",
                [](const fs::path& s) { fs::create_symlink("nowhere", s / "dist"); return (s / "dist").string(); },
                "is a link to nothing ('nowhere')", false},
        Refusal{"AReadOnlyFolder",
                [](const fs::path& s) {
                    const fs::path out = s / "dist";
                    writeEarlierRelease(out);
                    fs::permissions(out, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                    fs::perm_options::remove);
                    return out.string();
                },
                "cannot be written", true},
        Refusal{"ANewFolderInAReadOnlyOne",
                [](const fs::path& s) {
                    fs::create_directory(s / "locked");
                    fs::permissions(s / "locked", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                    fs::perm_options::remove);
                    return (s / "locked/new/dist").string();
                },
                "cannot be written, so neither can", true}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// A build that fails (its folder is a file here, so the first stage cannot configure it) says
// which and where its log is, and leaves the earlier release and nothing beside it.
TEST(ReleaseScriptFails, InABuildLeavingTheEarlierReleaseAsItWas) {
    tess_test::ScratchDirectory scratch("tess-release-failed");
    ASSERT_TRUE(scratch.ok());
    const fs::path out = scratch.path() / "dist";
    writeEarlierRelease(out);
    fs::create_directories(scratch.path() / "builds");
    std::ofstream(scratch.path() / "builds/linux") << "not a folder";
    const std::map<std::string, std::string> before = contents(scratch.path());
    const std::map<std::string, std::string> earlier = contents(out);

    const tess_test::ChildRun run = tess_test::runToEnd(
        {kScript, "--allow-dirty", "--builds", (scratch.path() / "builds").string(), out.string()}, withFewJobs(),
        kPatience);

    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const std::string last = run.errors.substr(run.errors.rfind("release.sh: "));
    EXPECT_EQ(last.rfind("release.sh: configuring the Linux build failed; the whole output is in ", 0), 0u) << last;
    EXPECT_NE(last.find("; '" + out.string() + "' is as it was\n"), std::string::npos) << last;
    std::map<std::string, std::string> after = contents(scratch.path());
    after.erase("builds");  // the failed stage's log goes there
    std::map<std::string, std::string> expected = before;
    expected.erase("builds");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(contents(out), earlier);
}

// --- Made again over an earlier release, with the fixture's builds --------------------------

const fs::path kArea = TESSALOON_RELEASE_AREA;  // the fixture's: builds/ and the release in dist/

// The script leads a process group of its own, as every child of the harness does and as a
// shell starts a command, so that the whole group can be sent what a terminal's Ctrl-C sends.
class ReleaseScriptAgain : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        ASSERT_TRUE(fs::exists(kArea / "dist/SHA256SUMS")) << "no release made by the fixture in " << kArea;
    }

    testing::AssertionResult start(const fs::path& out) {
        if (!script_.start({kScript, "--allow-dirty", "--builds", (kArea / "builds").string(), out.string()},
                           withFewJobs())) {
            return testing::AssertionFailure() << script_.error();
        }
        return testing::AssertionSuccess();
    }

    // Waits for the line the script prints as it begins a stage.
    testing::AssertionResult reaches(const std::string& line) {
        if (tess_test::waitUntil([&] { return script_.output().find(line + "\n") != std::string::npos; }, kPatience,
                                 10ms)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "never printed '" << line << "'; it said:\n"
                                           << script_.output() << script_.errors();
    }

    tess_test::ScratchDirectory scratch_{"tess-release-again"};
    tess_test::ChildProcess script_;
};

struct Interruption {
    const char* name;
    const char* stage;  // the stage's line, after which the signal comes
    int signalNumber;
    bool wholeGroup;  // as Ctrl-C sends it; else to the script alone, as kill does
    bool earlier;     // an earlier release in the output; else the output is new
};

std::ostream& operator<<(std::ostream& out, const Interruption& c) { return out << c.name; }

class ReleaseScriptInterrupted : public ReleaseScriptAgain, public testing::WithParamInterface<Interruption> {};

TEST_P(ReleaseScriptInterrupted, LeavesTheEarlierReleaseAsItWasAndSaysSo) {
    const Interruption& c = GetParam();
    const fs::path out = scratch_.path() / "dist";
    if (c.earlier) writeEarlierRelease(out);
    const std::map<std::string, std::string> before = contents(scratch_.path());
    const std::map<std::string, std::string> earlier = c.earlier ? contents(out) : std::map<std::string, std::string>{};
    ASSERT_TRUE(start(out));
    ASSERT_TRUE(reaches(std::string("release.sh: ") + c.stage + "..."));

    if (c.wholeGroup) {
        ASSERT_EQ(kill(-script_.pid(), c.signalNumber), 0);
    } else {
        script_.signal(c.signalNumber);
    }
    const std::optional<int> code = script_.waitForExit(kPatience);

    ASSERT_TRUE(code) << "still running after the signal; it said:\n" << script_.output() << script_.errors();
    EXPECT_EQ(*code, c.signalNumber == SIGINT ? 130 : 143) << script_.errors();
    const std::string said = script_.errors();
    const std::string left = c.earlier ? "'" + out.string() + "' is as it was" : "nothing was written";
    EXPECT_EQ(said, std::string("release.sh: interrupted by SIG") + (c.signalNumber == SIGINT ? "INT" : "TERM") +
                        "; " + left + "\n");
    // The earlier release byte for byte, and nothing of the new one beside it.
    EXPECT_EQ(contents(scratch_.path()), before);
    EXPECT_EQ(contents(out), earlier);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ReleaseScriptInterrupted,
    testing::Values(Interruption{"CtrlCWhileConfiguring", "configuring the Linux build", SIGINT, true, true},
                    Interruption{"TerminatedWhilePackingTheDebianPackage", "packing the Debian package", SIGTERM,
                                 false, true},
                    Interruption{"TerminatedWhilePackingTheInstaller", "packing the Windows installer", SIGTERM,
                                 false, true},
                    Interruption{"InterruptedWhileBuildingTheWebPage", "building the web page", SIGINT, false, true},
                    Interruption{"TerminatedWhilePuttingItTogether", "putting the release together", SIGTERM, false,
                                 true},
                    Interruption{"CtrlCWhilePuttingItTogether", "putting the release together", SIGINT, true, true},
                    Interruption{"TerminatedIntoANewFolder", "building the Windows programs", SIGTERM, false, false}),
    [](const testing::TestParamInfo<Interruption>& p) { return std::string(p.param.name); });

// Run to its end over an earlier release reached through a link: the link stays, and the
// folder it leads to holds the new release whole (the fixture's, byte for byte: the same tree),
// with the folder's own mode, and nothing is left beside it.
TEST_F(ReleaseScriptAgain, ReplacesAnEarlierReleaseWhole) {
    const fs::path real = scratch_.path() / "releases";
    writeEarlierRelease(real);
    ASSERT_EQ(chmod(real.c_str(), 0750), 0);
    fs::create_symlink("releases", scratch_.path() / "dist");
    ASSERT_TRUE(start(scratch_.path() / "dist"));
    const std::optional<int> code = script_.waitForExit(kPatience);
    ASSERT_TRUE(code);
    ASSERT_EQ(*code, 0) << script_.output() << script_.errors();

    EXPECT_EQ(fs::read_symlink(scratch_.path() / "dist"), "releases");
    EXPECT_EQ(contents(real), contents(kArea / "dist"));
    struct stat status {};
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    std::map<std::string, std::string> names;
    for (const auto& [name, bytes] : contents(scratch_.path())) names[name] = "";
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"dist", ""}, {"releases", ""}}));
}

}  // namespace
}  // namespace tess_package_test
