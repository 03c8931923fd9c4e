// Same frame, same bits: the field digest tool of the Linux build and that of the Windows
// build, run under Wine, must print the same digests of a whole animation cycle and of the
// shading ramps they parse.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/app/win32/wine_run.h"

namespace {

using namespace std::chrono_literals;

// Bounds on waiting for a loaded machine; never a measure of speed.
constexpr auto kPatience = 180s;

struct DigestRun {
    int exitCode = -1;
    std::vector<std::string> lines;  // the tool's report, without Windows' carriage returns
    std::string output;              // everything, for a failure message
};

bool isReportLine(const std::string& line) {
    for (const char* label : {"sines ", "grid ", "frame ", "balls ", "field ", "surface ", "texel ", "ramp "}) {
        if (line.rfind(label, 0) == 0) return true;
    }
    return false;
}

// Both the tool's output and its errors arrive together; Wine may add lines of its own.
DigestRun collect(const tess_test::ChildRun& child) {
    DigestRun run;
    run.exitCode = child.exitCode;
    run.output = child.output;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (isReportLine(line)) run.lines.push_back(line);
    }
    return run;
}

DigestRun runOnLinux(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {TESSALOON_LINUX_DIGEST};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    tess_test::ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    return collect(tess_test::runToEnd(argv, options, kPatience));
}

DigestRun runOnWindows(const std::vector<std::string>& arguments) {
    return collect(tess_test::runToEnd(tess_windows_test::wineCommand(TESSALOON_WINDOWS_DIGEST_EXE, arguments),
                                       tess_windows_test::wineOptions(TESSALOON_SOURCE_DIR, ""), kPatience));
}

// Empty when the two reports agree; otherwise the first line where they part.
std::string firstDifference(const DigestRun& onLinux, const DigestRun& onWindows) {
    for (std::size_t i = 0; i < onLinux.lines.size() || i < onWindows.lines.size(); ++i) {
        const std::string a = i < onLinux.lines.size() ? onLinux.lines[i] : "(nothing)";
        const std::string b = i < onWindows.lines.size() ? onWindows.lines[i] : "(nothing)";
        if (a != b) return "line " + std::to_string(i + 1) + ":\n  Linux:   " + a + "\n  Windows: " + b;
    }
    return "";
}

std::size_t countLabel(const DigestRun& run, const std::string& label) {
    std::size_t count = 0;
    for (const std::string& line : run.lines) count += line.rfind(label + " ", 0) == 0 ? 1 : 0;
    return count;
}

class CrossBuildDigest : public testing::Test {
protected:
    void TearDown() override {
        std::string error;
        EXPECT_TRUE(tess_windows_test::endWinePrefix(error)) << error;
    }
};

TEST_F(CrossBuildDigest, WholeCycleAndShippedRampGiveTheSameBitsOnWindows) {
    const DigestRun onLinux = runOnLinux({"--verbose"});
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
    // The report covers what it claims to: a sine table, a layout, 360 frames, one ramp.
    ASSERT_EQ(countLabel(onLinux, "sines"), 1u);
    ASSERT_EQ(countLabel(onLinux, "frame"), 360u);
    ASSERT_EQ(countLabel(onLinux, "texel"), 32u);

    const DigestRun onWindows = runOnWindows({"--verbose"});
    ASSERT_EQ(onWindows.exitCode, 0) << onWindows.output;
    EXPECT_EQ(firstDifference(onLinux, onWindows), "");
}

// The field update's thread count changes nothing: one thread and three on Linux, three under
// Windows' own threads.
TEST_F(CrossBuildDigest, AnyThreadCountGivesTheSameBits) {
    const DigestRun oneThread = runOnLinux({"--verbose", "--threads=1"});
    ASSERT_EQ(oneThread.exitCode, 0) << oneThread.output;
    ASSERT_EQ(countLabel(oneThread, "frame"), 360u);
    const DigestRun threeThreads = runOnLinux({"--verbose", "--threads=3"});
    ASSERT_EQ(threeThreads.exitCode, 0) << threeThreads.output;
    EXPECT_EQ(firstDifference(oneThread, threeThreads), "");

    const DigestRun onWindows = runOnWindows({"--verbose", "--threads=3"});
    ASSERT_EQ(onWindows.exitCode, 0) << onWindows.output;
    EXPECT_EQ(firstDifference(oneThread, onWindows), "");

    const DigestRun refused = runOnLinux({"--threads=65"});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
}

// Other parameter sets: more balls at another threshold on a stored grid (its whole field),
// and a grid in slabs (its surface), on Linux at one thread and under Windows at three.
TEST_F(CrossBuildDigest, ParameterSetsGiveTheSameBitsOnWindows) {
    for (const std::vector<std::string>& set : {std::vector<std::string>{"--cells=24", "--balls=7", "--threshold=0.6"},
                                                 std::vector<std::string>{"--cells=72", "--balls=16"}}) {
        std::vector<std::string> oneThread = {"--verbose", "--threads=1"};
        oneThread.insert(oneThread.end(), set.begin(), set.end());
        const DigestRun onLinux = runOnLinux(oneThread);
        ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
        ASSERT_EQ(countLabel(onLinux, "frame"), 360u);
        std::vector<std::string> windows = {"--verbose", "--threads=3"};
        windows.insert(windows.end(), set.begin(), set.end());
        const DigestRun onWindows = runOnWindows(windows);
        ASSERT_EQ(onWindows.exitCode, 0) << onWindows.output;
        EXPECT_EQ(firstDifference(onLinux, onWindows), "") << set[0];
    }
    const DigestRun refused = runOnLinux({"--cells=257"});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
}

// A version line that cannot be written (standard output full) is a failure there as well:
// one line saying so and exit 1, from the demo and from the digest alike.
TEST_F(CrossBuildDigest, VersionToAFullOutputFailsOnWindowsToo) {
    for (const char* program : {TESSALOON_WINDOWS_EXE, TESSALOON_WINDOWS_DIGEST_EXE}) {
        SCOPED_TRACE(program);
        tess_test::ChildOptions options = tess_windows_test::wineOptions(TESSALOON_SOURCE_DIR, "");
        options.standardOutputPath = "/dev/full";
        options.separateErrors = true;
        const tess_test::ChildRun run =
            tess_test::runToEnd(tess_windows_test::wineCommand(program, {"--version"}), options, kPatience);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_NE(run.errors.find(": cannot write standard output: "), std::string::npos) << run.errors;
    }
}

class CrossBuildRampDigest : public CrossBuildDigest, public testing::WithParamInterface<const char*> {};

// Lines each C library might read its own way: rounding at the edges of float and double,
// infinities, NaNs and hex, a sign with no number, lines longer than a read, CRLF endings.
TEST_P(CrossBuildRampDigest, ParsesToTheSameBitsOnWindows) {
    const std::string path = std::string("tests/app/win32/ramps/") + GetParam() + ".txt";
    const DigestRun onLinux = runOnLinux({"--verbose", "--no-field", path});
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
    ASSERT_EQ(countLabel(onLinux, "texel"), 32u);

    const DigestRun onWindows = runOnWindows({"--verbose", "--no-field", path});
    ASSERT_EQ(onWindows.exitCode, 0) << onWindows.output;
    EXPECT_EQ(firstDifference(onLinux, onWindows), "");
}

INSTANTIATE_TEST_SUITE_P(RampFiles, CrossBuildRampDigest,
                         testing::Values("numbers", "words", "signs", "long_lines", "crlf", "no_final_newline"),
                         [](const testing::TestParamInfo<const char*>& file) { return std::string(file.param); });

// A FIFO (which would block an open for reading until a writer came) or a directory in a ramp
// file's place is refused at once, in one line, as the demo takes them for no ramp.
TEST(LinuxDigest, RefusesARampThatIsNoRegularFile) {
    tess_test::ScratchDirectory scratch("tess-digest");
    ASSERT_TRUE(scratch.ok());
    const std::string fifo = (scratch.path() / "fifo.txt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, scratch.path().string()}) {
        SCOPED_TRACE(path);
        const tess_test::ChildRun run = tess_test::runToEnd({TESSALOON_LINUX_DIGEST, "--no-field", path}, {}, kPatience);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "tessaloon-field-digest: cannot open '" + path + "' as a ramp file\n");
    }
}

}  // namespace
