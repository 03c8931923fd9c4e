// The demo binary where things go wrong around it, each run under an Xvfb of its own: the grid
// storage refused (it must say so in one line and fail), the ramp file missing, short or not a
// file at all (it must go on without a word, and never wait on it), and a read-only tree (it
// must run and leave no file behind).
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "field/cube_grid.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tess_test::ChildOptions;
using tess_test::DemoOnXvfb;
using tess_test::ScratchDirectory;

// Bounds on waiting for another process under a loaded machine; never a measure of speed.
constexpr auto kPatience = 60s;
// How long a run that must go on is left drawing before it is asked to end.
constexpr auto kDrawingTime = 1s;

// The demo's command with only its standard error kept, so what it says is what a user sees
// there.
std::vector<std::string> quietDemo(const std::string& binary, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" 2>&1 >/dev/null", binary});
    return argv;
}

enum class Ending { CloseRequest, Escape };

// A run that must go on: once it has shown its first frames and drawn a moment longer, it is
// ended as a user would, and ends with 0 and not a word on standard error.
void letItDrawThenEndQuietly(DemoOnXvfb& demo, Ending ending) {
    ASSERT_TRUE(demo.waitForPicture(tess_test::showsAFrame, "a frame"));
    std::this_thread::sleep_for(kDrawingTime);
    EXPECT_TRUE(ending == Ending::CloseRequest ? demo.closeEndsWith(0) : demo.escapeEndsWith(0));
    EXPECT_EQ(demo.output(), "");
}

// ---------------------------------------------------------------------------------------
// The grid storage refused: the two arrays are requested one after the other, and either
// failing must stop the demo with its line, after the window is already up. The refusal is
// a preloaded malloc, which a sanitized demo cannot take (its runtime must come first), so
// only the plain build has these.
#ifdef TESS_REFUSE_ALLOCATION_SHIM

struct RefusedStorageCase {
    const char* name;
    std::size_t bytes;
};

std::ostream& operator<<(std::ostream& out, const RefusedStorageCase& c) { return out << c.name; }

class DemoWithoutGridStorage : public testing::TestWithParam<RefusedStorageCase> {};

TEST_P(DemoWithoutGridStorage, SaysSoInOneLineAndFails) {
    const RefusedStorageCase& c = GetParam();
    ScratchDirectory scratch("tess-robust");
    const fs::path mark = scratch.path() / "refused";

    ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    options.setEnvironment = {{"LD_PRELOAD", TESS_REFUSE_ALLOCATION_SHIM},
                              {"TESS_REFUSE_ALLOCATION_BYTES", std::to_string(c.bytes)},
                              {"TESS_REFUSE_ALLOCATION_MARK", mark.string()}};
    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startProgram(quietDemo(TESSALOON_BINARY), options));
    // It could not go on: one line on standard error and a failing exit code of its own.
    EXPECT_TRUE(tess_test::failsWithOneLine(demo.program(), kPatience));
    EXPECT_EQ(demo.output().rfind("tessaloon: ", 0), 0u) << demo.output();
    EXPECT_TRUE(fs::exists(mark)) << "no request of " << c.bytes << " bytes was made";
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, DemoWithoutGridStorage,
    testing::Values(RefusedStorageCase{"VertexArray", sizeof(GridVertex) * std::size_t{CubeGrid::kVertexCapacity}},
                    RefusedStorageCase{"CubeArray", sizeof(GridCube) * std::size_t{CubeGrid::kCubeCapacity}}),
    [](const testing::TestParamInfo<RefusedStorageCase>& p) { return std::string(p.param.name); });
#endif  // TESS_REFUSE_ALLOCATION_SHIM

// ---------------------------------------------------------------------------------------
// A missing or short ramp file, or a directory or FIFO in its place, is no reason to stop: it
// runs, draws and ends with 0, silently.

// What stands at data/shader.txt when it is not a file; either is taken as no ramp at all.
enum class RampPath { kAsWritten, kDirectory, kFifoWithoutWriter };

struct RampFileCase {
    const char* name;
    std::optional<std::string> ramp;  // nothing: no data/shader.txt at all
    Ending ending;
    RampPath path = RampPath::kAsWritten;
};

std::ostream& operator<<(std::ostream& out, const RampFileCase& c) { return out << c.name; }

class DemoWithPoorRamp : public testing::TestWithParam<RampFileCase> {};

TEST_P(DemoWithPoorRamp, RunsAndEndsWithZeroSilently) {
    const RampFileCase& c = GetParam();
    ScratchDirectory tree("tess-robust");
    if (c.ramp) tree.write("data/shader.txt", *c.ramp);
    const fs::path ramp = tree.path() / "data" / "shader.txt";
    if (c.path != RampPath::kAsWritten) fs::create_directories(ramp.parent_path());
    if (c.path == RampPath::kDirectory) fs::create_directory(ramp);
    // Opened to read in the ordinary way, it would wait for ever for a writer.
    if (c.path == RampPath::kFifoWithoutWriter) {
        ASSERT_EQ(mkfifo(ramp.c_str(), 0644), 0);
    }

    ChildOptions options;
    options.workingDirectory = tree.path().string();
    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start(quietDemo(TESSALOON_BINARY), options));
    ASSERT_NO_FATAL_FAILURE(letItDrawThenEndQuietly(demo, c.ending));
}

INSTANTIATE_TEST_SUITE_P(
    Ramps, DemoWithPoorRamp,
    testing::Values(RampFileCase{"MissingThenClosed", std::nullopt, Ending::CloseRequest},
                    RampFileCase{"ThreeLinesThenEscape", std::string("0.2\n0.5\n0.9\n"), Ending::Escape},
                    RampFileCase{"DirectoryThenClosed", std::nullopt, Ending::CloseRequest, RampPath::kDirectory},
                    RampFileCase{"FifoThenClosed", std::nullopt, Ending::CloseRequest, RampPath::kFifoWithoutWriter}),
    [](const testing::TestParamInfo<RampFileCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// The demo writes no file: run from a read-only copy of its tree by a user who cannot write
// there, with a HOME and TMPDIR of its own that it could write to, nothing may change in any.

struct EntryState {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    fs::perms permissions = fs::perms::none;

    bool operator==(const EntryState& other) const {
        return std::tie(size, modified, permissions) == std::tie(other.size, other.modified, other.permissions);
    }
};

using TreeState = std::map<std::string, EntryState>;

TreeState stateOf(const fs::path& root) {
    TreeState state;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        EntryState e;
        e.size = entry.is_regular_file() ? entry.file_size() : 0;
        e.modified = entry.last_write_time();
        e.permissions = entry.status().permissions();
        state[fs::relative(entry.path(), root).string()] = e;
    }
    return state;
}

std::string describeChange(const TreeState& before, const TreeState& after) {
    std::string changes;
    for (const auto& [name, state] : after) {
        const auto old = before.find(name);
        if (old == before.end()) changes += " new:" + name;
        else if (!(old->second == state)) changes += " changed:" + name;
    }
    for (const auto& [name, state] : before) {
        if (after.count(name) == 0) changes += " gone:" + name;
    }
    return changes;
}

// Root ignores permission bits, so as root the demo runs as nobody, who owns nothing there.
struct RunAs {
    std::vector<std::string> prefix;  // setpriv ..., or nothing when the test is unprivileged
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<RunAs> unprivilegedRunner() {
    RunAs runner;
    runner.uid = ::geteuid();
    runner.gid = ::getegid();
    if (runner.uid != 0) return runner;
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) return std::nullopt;
    runner.uid = nobody->pw_uid;
    runner.gid = nogroup->gr_gid;
    runner.prefix = {"setpriv", "--reuid=" + std::to_string(runner.uid), "--regid=" + std::to_string(runner.gid),
                     "--clear-groups"};
    return runner;
}

TEST(DemoFromReadOnlyTree, RunsEndsWithZeroAndWritesNoFile) {
    const std::optional<RunAs> runner = unprivilegedRunner();
    ASSERT_TRUE(runner) << "no user nobody and group nogroup to run as";

    ScratchDirectory tree("tess-robust");
    ScratchDirectory home("tess-robust");
    ScratchDirectory tmp("tess-robust");
    const fs::path binary = tree.path() / "tessaloon";
    fs::copy_file(TESSALOON_BINARY, binary);
    fs::create_directories(tree.path() / "data");
    fs::copy_file(fs::path(TESSALOON_SOURCE_DIR) / "data" / "shader.txt", tree.path() / "data" / "shader.txt");
    // Read-only for everyone: directories and the binary r-x, the ramp r--.
    const fs::perms readExecute = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(tree.path() / "data" / "shader.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(binary, readExecute);
    fs::permissions(tree.path() / "data", readExecute);
    fs::permissions(tree.path(), readExecute);
    // HOME and TMPDIR are the runner's own and writable, so a write there would succeed and show.
    for (const ScratchDirectory* dir : {&home, &tmp}) {
        ASSERT_EQ(::chown(dir->path().c_str(), runner->uid, runner->gid), 0);
    }

    const TreeState treeBefore = stateOf(tree.path());
    const TreeState homeBefore = stateOf(home.path());
    const TreeState tmpBefore = stateOf(tmp.path());

    ChildOptions options;
    options.workingDirectory = tree.path().string();
    options.setEnvironment = {{"HOME", home.path().string()}, {"TMPDIR", tmp.path().string()}};
    options.unsetEnvironment = {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start(quietDemo(binary.string(), runner->prefix), options));
    ASSERT_NO_FATAL_FAILURE(letItDrawThenEndQuietly(demo, Ending::CloseRequest));

    EXPECT_EQ(describeChange(treeBefore, stateOf(tree.path())), "") << "in the tree";
    EXPECT_EQ(describeChange(homeBefore, stateOf(home.path())), "") << "in HOME";
    EXPECT_EQ(describeChange(tmpBefore, stateOf(tmp.path())), "") << "in TMPDIR";
}

}  // namespace
