// The release tools/release.sh makes (after the fixture has made it twice and found the two the
// same bytes): exactly its six files and their sums, which check, and archives that each unpack
// into one folder whose members are owned by root and carry the commit's time.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/package/package_checks.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace tess_package_test {
namespace {

const std::string kRelease = TESSALOON_RELEASE_DIR;
const std::string kVersion = TESSALOON_VERSION;
const std::string kDeb = "tessaloon_" + kVersion + "_amd64.deb";
const std::string kDebugDeb = "tessaloon-dbgsym_" + kVersion + "_amd64.ddeb";
const std::string kZip = "tessaloon-" + kVersion + "-win64.zip";
const std::string kInstaller = "tessaloon-" + kVersion + "-win64-setup.exe";
const std::string kWeb = "tessaloon-" + kVersion + "-web.tar.gz";
const std::string kSource = "tessaloon-" + kVersion + ".tar.gz";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

TEST(Release, HoldsItsArtifactsAndTheirSumsAndNothingElse) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kRelease)) {
        names.insert(entry.path().filename().string());
    }
    const std::set<std::string> artifacts = {kDeb, kDebugDeb, kZip, kInstaller, kWeb, kSource};
    std::set<std::string> expected = artifacts;
    expected.insert("SHA256SUMS");
    EXPECT_EQ(names, expected);

    // One line per artifact, as sha256sum writes them, and every sum right.
    const std::vector<std::string> sums = linesOf(readFile(kRelease + "/SHA256SUMS"));
    ASSERT_EQ(sums.size(), artifacts.size());
    std::set<std::string> summed;
    for (const std::string& line : sums) {
        ASSERT_GT(line.size(), 66u) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), 64u) << line;
        EXPECT_EQ(line.substr(64, 2), "  ") << line;
        summed.insert(line.substr(66));
    }
    EXPECT_EQ(summed, artifacts);
    tess_test::ChildOptions inRelease;
    inRelease.workingDirectory = kRelease;
    const tess_test::ChildRun check = tess_test::runToEnd({"sha256sum", "-c", "SHA256SUMS"}, inRelease);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(linesOf(check.output).size(), artifacts.size()) << check.output;
}

// How an archive's members are listed: `tar -tv` with whole times in UTC and numeric owners.
struct ListedArchive {
    const char* name;
    std::string file;
    std::vector<std::string> (*members)(const std::string& path);
    std::string topFolder;
    std::vector<std::string> mustHold;  // under the top folder
};

std::vector<std::string> tarMembers(const std::string& listCommand, const std::string& path) {
    tess_test::ChildOptions utc;
    utc.setEnvironment = {{"TZ", "UTC"}};
    const tess_test::ChildRun listed = tess_test::runToEnd({"/bin/sh", "-c", listCommand, "sh", path}, utc);
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    return linesOf(listed.output);
}

std::vector<std::string> gzippedTarMembers(const std::string& path) {
    return tarMembers("tar -tzv --full-time --numeric-owner -f \"$1\"", path);
}

std::vector<std::string> debMembers(const std::string& path) {
    return tarMembers("dpkg-deb --fsys-tarfile \"$1\" | tar -tv --full-time --numeric-owner", path);
}

class ReleaseArchive : public testing::TestWithParam<ListedArchive> {};

TEST_P(ReleaseArchive, UnpacksIntoOneFolderOwnedByRootWithTheCommitsTime) {
    const ListedArchive& archive = GetParam();
    const tess_test::ChildRun commitTime = tess_test::runToEnd(
        {TESSALOON_GIT, "-C", TESSALOON_SOURCE_DIR, "log", "-1", "--date=format-local:%Y-%m-%d %H:%M:%S", "--format=%cd"},
        [] {
            tess_test::ChildOptions utc;
            utc.setEnvironment = {{"TZ", "UTC"}};
            return utc;
        }());
    ASSERT_EQ(commitTime.exitCode, 0) << commitTime.output;
    const std::string time = linesOf(commitTime.output).at(0);

    const std::vector<std::string> members = archive.members(kRelease + "/" + archive.file);
    ASSERT_FALSE(members.empty());
    std::set<std::string> paths;
    for (const std::string& line : members) {
        // mode owner/group size date time path [-> target]
        std::istringstream fields(line);
        std::string mode, owner, size, date, clock, path;
        fields >> mode >> owner >> size >> date >> clock >> path;
        EXPECT_EQ(owner, "0/0") << line;
        EXPECT_EQ(date + " " + clock, time) << line;
        EXPECT_EQ(path.rfind(archive.topFolder, 0), 0u) << line;
        paths.insert(path);
    }
    for (const std::string& file : archive.mustHold) {
        EXPECT_EQ(paths.count(archive.topFolder + file), 1u) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Each, ReleaseArchive,
    testing::Values(ListedArchive{"deb", kDeb, debMembers, "./", {"usr/libexec/tessaloon/tessaloon"}},
                    ListedArchive{"ddeb", kDebugDeb, debMembers, "./", {"usr/lib/debug/.build-id/"}},
                    ListedArchive{"web", kWeb, gzippedTarMembers, "tessaloon-" + kVersion + "-web/",
                                  {"index.html", "page.js", "controls.js", "page.css", "tessaloon.js",
                                   "tessaloon.wasm", "data/shader.txt", "README.md", "LICENSE"}},
                    ListedArchive{"source", kSource, gzippedTarMembers, "tessaloon-" + kVersion + "/",
                                  {"CMakeLists.txt", "data/shader.txt", "LICENSE"}}),
    [](const testing::TestParamInfo<ListedArchive>& archive) { return std::string(archive.param.name); });

// The source tarball is the commit's tree: every file git has for it but the CI's and git's
// own, and nothing more (the uncommitted changes of a tree released with --allow-dirty are not
// in it).
TEST(Release, SourceTarballHoldsTheCommitsFilesUnderItsTopFolder) {
    const tess_test::ChildRun tracked = tess_test::runToEnd({TESSALOON_GIT, "-C", TESSALOON_SOURCE_DIR, "ls-tree", "-r", "--name-only", "HEAD"});
    ASSERT_EQ(tracked.exitCode, 0) << tracked.output;
    std::set<std::string> expected;
    for (const std::string& path : linesOf(tracked.output)) {
        if (path.rfind(".ci/", 0) == 0 || path == ".gitignore" || path == ".gitattributes") continue;
        expected.insert("tessaloon-" + kVersion + "/" + path);
    }

    const tess_test::ChildRun listed = tess_test::runToEnd({"tar", "-tzf", kRelease + "/" + kSource});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::set<std::string> files;
    for (const std::string& path : linesOf(listed.output)) {
        if (path.back() != '/') files.insert(path);
    }
    EXPECT_EQ(files, expected);
}

// Unpacked, the source tarball names its commit and that commit's time, which a release made
// from it takes; a folder that is neither a checkout nor such a tarball (here one inside the
// checkout's build tree, whose git is not its own) is told apart in one line.
TEST(Release, UnpackedSourceTarballNamesItsCommitAndItsTime) {
    const tess_test::ChildRun head = tess_test::runToEnd({TESSALOON_GIT, "-C", TESSALOON_SOURCE_DIR, "log", "-1", "--format=%H %ct"});
    ASSERT_EQ(head.exitCode, 0) << head.output;
    const tess_test::ScratchDirectory scratch("tess-source");
    const tess_test::ChildRun unpacked =
        tess_test::runToEnd({"tar", "-xzf", kRelease + "/" + kSource, "-C", scratch.path().string()});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    const std::string tree = (scratch.path() / ("tessaloon-" + kVersion)).string();
    const tess_test::ChildRun fromTarball = tess_test::runToEnd({tree + "/tools/source_commit.sh", tree});
    EXPECT_EQ(fromTarball.exitCode, 0) << fromTarball.output;
    EXPECT_EQ(fromTarball.output, "tarball " + head.output);

    const tess_test::ChildRun fromCheckout =
        tess_test::runToEnd({TESSALOON_SOURCE_DIR "/tools/source_commit.sh", TESSALOON_SOURCE_DIR});
    EXPECT_EQ(fromCheckout.output, "git " + head.output);

    const tess_test::ChildRun fromNeither =
        tess_test::runToEnd({TESSALOON_SOURCE_DIR "/tools/source_commit.sh", TESSALOON_RELEASE_DIR});
    EXPECT_EQ(fromNeither.exitCode, 1);
    EXPECT_EQ(linesOf(fromNeither.output).size(), 1u) << fromNeither.output;
    EXPECT_NE(fromNeither.output.find("neither a git checkout nor an unpacked source tarball"), std::string::npos)
        << fromNeither.output;
}

}  // namespace
}  // namespace tess_package_test
