// The tools' output writing on its own: what happens to the temporary when the process is cut
// short, under a file-size limit, for a user who may not write the target, and for paths as long
// as the system allows. Anything that ends the process runs in a forked child.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/scratch_directory.h"
#include "tools/snapshot/output_file.h"

namespace {

namespace fs = std::filesystem;
using tess_test::readFile;

const std::string kBytes(4096, 'p');

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the file system of directory makes unnamed files (O_TMPFILE), which the output then
// builds its temporary in.
bool makesUnnamedFiles(const fs::path& directory) {
    const int file = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file < 0) return false;
    close(file);
    return true;
}

struct ChildEnd {
    bool exited = false;
    int code = -1;    // the exit code, or the signal that ended it
};

// Runs body in a child process, which exits with what body returns.
ChildEnd inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore{0, 0};  // signals that would dump a core end it all the same
        setrlimit(RLIMIT_CORE, &noCore);
        _exit(body());
    }
    int status = 0;
    ChildEnd end;
    if (child < 0 || waitpid(child, &status, 0) != child) return end;
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    return end;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    std::string path(const std::string& name) const { return (scratch_.path() / name).string(); }

    tess_test::ScratchDirectory scratch_{"tessaloon-output-test"};
};

// However the process ends before the commit, the earlier file is there as it was and nothing
// else is.
struct CutShort {
    const char* name;
    std::function<void()> end;  // called after half the bytes are written
    bool bySignal;
    int code;  // the signal, or the exit code
    bool onlyUnnamed = false;  // nothing can clean up after it: only an unnamed temporary survives it
};

void PrintTo(const CutShort& c, std::ostream* out) { *out << c.name; }

class OutputCutShort : public OutputFileTest, public ::testing::WithParamInterface<CutShort> {};

TEST_P(OutputCutShort, LeavesTheEarlierFileAndNoTemporary) {
    const CutShort& c = GetParam();
    if (c.onlyUnnamed && !makesUnnamedFiles(scratch_.path())) GTEST_SKIP() << "no O_TMPFILE here";
    scratch_.write("out.png", "earlier");
    const std::string target = path("out.png");
    const ChildEnd end = inChild([&] {
        OutputFile output;
        std::string error;
        if (!output.open(target, error)) return 101;
        output.write(kBytes.data(), kBytes.size() / 2);
        c.end();
        return 102;
    });
    EXPECT_EQ(c.bySignal, !end.exited);
    EXPECT_EQ(c.code, end.code);
    EXPECT_EQ(std::vector<std::string>{"out.png"}, namesIn(scratch_.path()));
    EXPECT_EQ("earlier", readFile(target));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, OutputCutShort,
    ::testing::Values(CutShort{"Interrupt", [] { raise(SIGINT); }, true, SIGINT},
                      CutShort{"Terminate", [] { kill(getpid(), SIGTERM); }, true, SIGTERM},
                      CutShort{"HangUp", [] { raise(SIGHUP); }, true, SIGHUP},
                      CutShort{"CpuLimit", [] { raise(SIGXCPU); }, true, SIGXCPU},
                      CutShort{"Abort", [] { std::abort(); }, true, SIGABRT},
                      CutShort{"Exit", [] { std::exit(3); }, false, 3},
                      CutShort{"Kill", [] { raise(SIGKILL); }, true, SIGKILL, true}),
    [](const ::testing::TestParamInfo<CutShort>& param) { return std::string(param.param.name); });

TEST_F(OutputFileTest, FileSizeLimitFailsTheWriteWithOneReason) {
    scratch_.write("out.png", "earlier");
    const std::string target = path("out.png");
    std::string error;
    const ChildEnd end = inChild([&] {
        const rlimit limit{1024, 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 101;
        OutputFile output;
        if (!output.open(target, error)) return 102;
        output.write(kBytes.data(), kBytes.size());
        if (output.commit(error)) return 103;
        return error == "cannot write '" + target + "': File too large" ? 0 : 104;
    });
    EXPECT_TRUE(end.exited) << "ended by signal " << end.code;
    EXPECT_EQ(0, end.code);
    EXPECT_EQ(std::vector<std::string>{"out.png"}, namesIn(scratch_.path()));
    EXPECT_EQ("earlier", readFile(target));
}

TEST_F(OutputFileTest, AbandonedOutputLeavesTheEarlierFile) {
    scratch_.write("out.png", "earlier");
    {
        OutputFile output;
        std::string error;
        ASSERT_TRUE(output.open(path("out.png"), error)) << error;
        output.write(kBytes.data(), kBytes.size());
        // Beside the target: unnamed where the file system makes such files, else named.
        EXPECT_EQ(makesUnnamedFiles(scratch_.path()) ? 1u : 2u, namesIn(scratch_.path()).size());
    }
    EXPECT_EQ(std::vector<std::string>{"out.png"}, namesIn(scratch_.path()));
    EXPECT_EQ("earlier", readFile(path("out.png")));
}

// Standard output too gets nothing of a result that was never committed.
TEST_F(OutputFileTest, AbandonedStreamGetsNothing) {
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    const ChildEnd end = inChild([&] {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        OutputFile output;
        std::string error;
        if (!output.open("-", error)) return 101;
        output.write(kBytes.data(), kBytes.size());
        return 0;
    });
    close(pipeEnds[1]);
    char byte = 0;
    EXPECT_EQ(0, read(pipeEnds[0], &byte, 1));
    close(pipeEnds[0]);
    EXPECT_EQ(0, end.code);
}

// The shell's > cannot open a file its user may not write, and neither does the tool replace
// one, though the directory would let it. Root ignores permission bits, so as root the child
// becomes nobody.
TEST_F(OutputFileTest, FileTheUserMayNotWriteIsRefused) {
    const std::string target = scratch_.write("out.png", "earlier").string();
    ASSERT_EQ(0, chmod(target.c_str(), 0444));
    ASSERT_EQ(0, chmod(scratch_.path().c_str(), 0777));
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() == 0) {
        ASSERT_NE(nullptr, nobody) << "no user nobody to run as";
    }
    std::string error;
    const ChildEnd end = inChild([&] {
        if (geteuid() == 0 && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) return 101;
        OutputFile output;
        if (output.open(target, error)) return 102;
        return error == "cannot write '" + target + "': Permission denied" ? 0 : 103;
    });
    EXPECT_EQ(0, end.code);
    EXPECT_EQ(std::vector<std::string>{"out.png"}, namesIn(scratch_.path()));
    EXPECT_EQ("earlier", readFile(target));
}

// As root the file keeps its owner as well as its mode, so its user can still write it.
TEST_F(OutputFileTest, ReplacedFileKeepsItsOwnerAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    const std::string target = scratch_.write("out.png", "earlier").string();
    ASSERT_EQ(0, chown(target.c_str(), nobody->pw_uid, nobody->pw_gid));
    ASSERT_EQ(0, chmod(target.c_str(), 0600));

    OutputFile output;
    std::string error;
    ASSERT_TRUE(output.open(target, error)) << error;
    output.write(kBytes.data(), kBytes.size());
    ASSERT_TRUE(output.commit(error)) << error;

    struct stat status {};
    ASSERT_EQ(0, stat(target.c_str(), &status));
    EXPECT_EQ(nobody->pw_uid, status.st_uid);
    EXPECT_EQ(nobody->pw_gid, status.st_gid);
    EXPECT_EQ(0600u, status.st_mode & 07777);
    EXPECT_EQ(kBytes, readFile(target));
}

// A link in a sticky folder every user may write (as /tmp is) is followed only where the
// kernel's protected_symlinks rule would follow it, whatever the system's setting: another
// user's link there could lead to any file the caller may write. As root, with nobody as the
// other user; the file a link leads to is root's own, outside the folder.
struct PlantedLink {
    const char* name;
    mode_t folderMode;
    bool folderIsTheirs;  // the folder belongs to the other user, else to root (in their group)
    bool linkIsTheirs;    // the other user made the link
    bool toFolder;        // the link leads to the file's folder and the target goes on through it
    bool followed;
};

void PrintTo(const PlantedLink& c, std::ostream* out) { *out << c.name; }

class OutputThroughALink : public OutputFileTest, public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(OutputThroughALink, IsFollowedOnlyWhereTheKernelsRuleWould) {
    const PlantedLink& c = GetParam();
    std::string whyNot;
    const std::optional<tess_test::OtherUser> other = tess_test::otherUser(whyNot);
    if (!other) GTEST_SKIP() << whyNot;
    ASSERT_EQ(0, chmod(scratch_.path().c_str(), 0755));  // the other user reaches the folder
    const std::string own = scratch_.write("elsewhere/own.png", "earlier").string();
    const std::string folder = path("shared");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, chmod(folder.c_str(), c.folderMode));
    // In the other user's group, so that the group may write where the mode lets it.
    ASSERT_EQ(0, chown(folder.c_str(), c.folderIsTheirs ? other->uid : 0, other->gid));
    const std::string link = folder + "/link";
    const std::string leadsTo = c.toFolder ? path("elsewhere") : own;
    if (c.linkIsTheirs) {
        const tess_test::ChildRun planted = tess_test::runAsOtherUser(*other, {"ln", "-s", leadsTo, link});
        ASSERT_EQ(0, planted.exitCode) << planted.output;
    } else {
        ASSERT_EQ(0, symlink(leadsTo.c_str(), link.c_str()));
    }
    const std::string target = c.toFolder ? link + "/own.png" : link;

    OutputFile output;
    std::string error;
    const bool opened = output.open(target, error);
    EXPECT_EQ(c.followed, opened) << error;
    if (opened) {
        output.write(kBytes.data(), kBytes.size());
        ASSERT_TRUE(output.commit(error)) << error;
    } else {
        EXPECT_EQ("cannot write '" + target +
                      "': leads through a symbolic link another user made in a sticky folder every user may write; "
                      "not followed",
                  error);
    }
    EXPECT_EQ(c.followed ? kBytes : "earlier", readFile(own));
    EXPECT_EQ(leadsTo, fs::read_symlink(link).string()) << "the link did not stay";
    EXPECT_EQ(std::vector<std::string>{"link"}, namesIn(folder));
    EXPECT_EQ(std::vector<std::string>{"own.png"}, namesIn(path("elsewhere")));
}

INSTANTIATE_TEST_SUITE_P(
    Links, OutputThroughALink,
    ::testing::Values(PlantedLink{"AnotherUsersInASharedFolder", 01777, false, true, false, false},
                      PlantedLink{"AnotherUsersToAFolderOnTheWay", 01777, false, true, true, false},
                      PlantedLink{"TheCallersOwnInASharedFolder", 01777, false, false, false, true},
                      PlantedLink{"TheFolderOwnersInTheirSharedFolder", 01777, true, true, false, true},
                      PlantedLink{"AnotherUsersInAFolderNotSticky", 0777, false, true, false, true},
                      PlantedLink{"AnotherUsersInAStickyFolderOnlyAGroupWrites", 01775, false, true, true, true}),
    [](const ::testing::TestParamInfo<PlantedLink>& param) { return std::string(param.param.name); });

// A target whose path is as long as the system allows, and one whose name is: the temporary
// adds to neither.
TEST_F(OutputFileTest, LongestLegalPathsAreWritten) {
    std::string directory = scratch_.path().string();
    const std::string part(200, 'd');
    while (directory.size() + 1 + part.size() + 1 + 40 < PATH_MAX - 1) {
        directory += "/" + part;
        ASSERT_EQ(0, mkdir(directory.c_str(), 0755)) << directory.size();
    }
    const std::string longPath = directory + "/" + std::string(PATH_MAX - 2 - directory.size(), 'f');
    ASSERT_EQ(static_cast<std::size_t>(PATH_MAX - 1), longPath.size());
    const std::string longName = path(std::string(NAME_MAX, 'n'));

    for (const std::string& target : {longPath, longName}) {
        SCOPED_TRACE(target == longPath ? "the longest path" : "the longest name");
        OutputFile output;
        std::string error;
        ASSERT_TRUE(output.open(target, error)) << error;
        output.write(kBytes.data(), kBytes.size());
        ASSERT_TRUE(output.commit(error)) << error;
        EXPECT_EQ(kBytes, readFile(target));
    }
}

}  // namespace
