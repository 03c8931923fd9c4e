// Every program (the demo, the snapshot and digest tools) with its standard streams taken from
// it: started with descriptor 0, 1 or 2 closed, no file or connection it opens takes the
// number; with standard output closed or full, what it had to print is a failure said in one
// line, exit 1; and a value an error line echoes stays one line of plain text.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using tess_test::ChildOptions;
using tess_test::ChildRun;
using tess_test::DemoOnXvfb;

// Bounds on waiting for another process under a loaded machine; never a measure of speed.
constexpr auto kPatience = 60s;

// Each program runs from the source tree, where data/shader.txt is, its errors kept apart.
ChildOptions inSourceTree() {
    ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    options.separateErrors = true;
    return options;
}

// What the descriptor of a running process leads to.
std::string descriptorTarget(pid_t pid, int descriptor) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length < 0 ? "(closed)" : std::string(target, static_cast<std::size_t>(length));
}

// Whether the process's main thread waits in the open of a FIFO for its other end: the kernel
// names where it sleeps; where it names nothing, the call it is in must be an open.
bool waitsForTheFifosOtherEnd(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string where;
    std::ifstream(proc + "/wchan") >> where;
    if (where != "0" && !where.empty()) return where == "wait_for_partner";
    long call = -1;
    std::ifstream(proc + "/syscall") >> call;
    return call == SYS_openat || call == SYS_open;
}

bool isOneLineOfText(const std::string& said) {
    for (std::size_t i = 0; i < said.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(said[i]);
        if ((byte < 0x20 || byte == 0x7F) && !(byte == '\n' && i + 1 == said.size())) return false;
    }
    return !said.empty() && said.back() == '\n';
}

// ---------------------------------------------------------------------------------------
// Standard output closed (>&-) or full (>/dev/full): the answer to --help, the version, the
// digests, the picture all fail to arrive, and the program says so and ends with 1.

enum class Output { kClosed, kFull };

struct WriteCase {
    std::string name;
    const char* binary;
    std::vector<std::string> arguments;
    Output output;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.name; }
void PrintTo(Output output, std::ostream* out) { *out << (output == Output::kClosed ? ">&-" : ">/dev/full"); }

ChildOptions withOutput(Output output) {
    ChildOptions options = inSourceTree();
    if (output == Output::kClosed) {
        options.closedDescriptors = {STDOUT_FILENO};
    } else {
        options.standardOutputPath = "/dev/full";
    }
    return options;
}

std::string programName(const std::string& binary) { return binary.substr(binary.rfind('/') + 1); }

// The one line, naming the program and the stream and why.
std::string failedWriteLine(const std::string& binary, Output output) {
    return programName(binary) + ": cannot write standard output: " +
           (output == Output::kClosed ? "Bad file descriptor" : "No space left on device") + "\n";
}

class FailedWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(FailedWrite, IsOneLineAndExitOne) {
    const WriteCase& c = GetParam();
    std::vector<std::string> argv = {c.binary};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ChildRun run = tess_test::runToEnd(argv, withOutput(c.output), kPatience);
    EXPECT_TRUE(run.exited) << run.errors;
    EXPECT_EQ(1, run.exitCode) << run.errors;
    EXPECT_EQ(failedWriteLine(c.binary, c.output), run.errors);
}

std::vector<WriteCase> writeCases() {
    struct Mode {
        const char* name;
        const char* binary;
        std::vector<std::string> arguments;
    };
    const std::vector<Mode> modes = {
        {"DemoHelp", TESSALOON_BINARY, {"--help"}},
        {"DemoVersion", TESSALOON_BINARY, {"--version"}},
        {"DigestHelp", TESSALOON_DIGEST_BINARY, {"--help"}},
        {"DigestVersion", TESSALOON_DIGEST_BINARY, {"--version"}},
        {"Digests", TESSALOON_DIGEST_BINARY, {}},
        {"RampDigests", TESSALOON_DIGEST_BINARY, {"--no-field", "data/shader.txt"}},
        {"SnapshotHelp", TESSALOON_SNAPSHOT_BINARY, {"--help"}},
        {"SnapshotVersion", TESSALOON_SNAPSHOT_BINARY, {"--version"}},
        {"SnapshotPicture", TESSALOON_SNAPSHOT_BINARY, {"--size", "16x8", "--output", "-"}},
        {"SnapshotAnimation", TESSALOON_SNAPSHOT_BINARY, {"--size", "16x8", "--animation", "-"}},
    };
    std::vector<WriteCase> cases;
    for (const Mode& mode : modes) {
        cases.push_back({std::string(mode.name) + "ToClosed", mode.binary, mode.arguments, Output::kClosed});
        cases.push_back({std::string(mode.name) + "ToFull", mode.binary, mode.arguments, Output::kFull});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, FailedWrite, testing::ValuesIn(writeCases()),
                         [](const testing::TestParamInfo<WriteCase>& p) { return p.param.name; });

// The snapshot tool tries its output before it draws anything: with no GL to be had at all,
// an output that cannot be written is still what it says, at once.
TEST(SnapshotOutput, UnwritableOutputIsKnownBeforeTheDrawing) {
    struct Target {
        std::string path;
        Output output;
        std::string line;
    };
    const std::string program = programName(TESSALOON_SNAPSHOT_BINARY);
    const std::vector<Target> targets = {
        {"-", Output::kClosed, failedWriteLine(TESSALOON_SNAPSHOT_BINARY, Output::kClosed)},
        {"-", Output::kFull, failedWriteLine(TESSALOON_SNAPSHOT_BINARY, Output::kFull)},
        {"/dev/full", Output::kClosed, program + ": cannot write '/dev/full': No space left on device\n"},
    };
    for (const Target& target : targets) {
        for (const char* kind : {"--output", "--animation"}) {
            ChildOptions options = withOutput(target.output);
            // glvnd finds no EGL driver: any drawing would fail with a line of its own.
            options.setEnvironment.emplace_back("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl.json");
            const ChildRun run =
                tess_test::runToEnd({TESSALOON_SNAPSHOT_BINARY, "--size", "16x8", kind, target.path}, options, kPatience);
            EXPECT_EQ(1, run.exitCode) << kind << " " << target.path;
            EXPECT_EQ(target.line, run.errors) << kind << " " << target.path;
        }
    }
}

// The demo's --fps report to a closed or full standard output: the run ends as asked, then
// says its report went nowhere and ends with 1. (Closed, the X connection took its number
// and the first report went into it, and the demo hung.)
class DemoFrameRateReport : public testing::TestWithParam<Output> {};

TEST_P(DemoFrameRateReport, ThatWentNowhereEndsWithOne) {
    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start({TESSALOON_BINARY, "--fps"}, withOutput(GetParam())));
    // Past the first report, five seconds of frames in.
    std::this_thread::sleep_for(6500ms);
    ASSERT_TRUE(tess_test::sendCloseRequest(demo.display(), demo.window()));
    const std::optional<int> code = demo.program().waitForExit(kPatience);
    ASSERT_TRUE(code.has_value()) << "still running; it said:\n" << demo.program().errors();
    EXPECT_EQ(1, *code);
    EXPECT_EQ(failedWriteLine(TESSALOON_BINARY, GetParam()), demo.program().errors());
}

INSTANTIATE_TEST_SUITE_P(Outputs, DemoFrameRateReport, testing::Values(Output::kClosed, Output::kFull),
                         [](const testing::TestParamInfo<Output>& p) {
                             return std::string(p.param == Output::kClosed ? "Closed" : "Full");
                         });

// The report into a pipe whose reader went away once the demo had started: the same one line at
// the end, where the demo used to die of SIGPIPE at the first report without a word.
TEST(DemoFrameRateReportIntoAPipe, WhoseReaderWentAwayEndsWithOne) {
    const tess_test::ScratchDirectory scratch("tess-pipe");
    ASSERT_TRUE(scratch.ok());
    const std::string fifo = (scratch.path() / "report").string();
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A reader for the demo's open to go through, of the test's alone.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ChildOptions options = inSourceTree();
    options.standardOutputPath = fifo;
    DemoOnXvfb demo(kPatience);
    const bool started = demo.start({TESSALOON_BINARY, "--fps"}, options);
    close(reader);
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(6500ms);  // past the first report
    ASSERT_TRUE(tess_test::sendCloseRequest(demo.display(), demo.window()));
    const std::optional<int> code = demo.program().waitForExit(kPatience);
    ASSERT_TRUE(code.has_value()) << "still running; it said:\n" << demo.program().errors();
    EXPECT_EQ(1, *code);
    EXPECT_EQ("tessaloon: cannot write standard output: Broken pipe\n", demo.program().errors());
}

// ---------------------------------------------------------------------------------------
// Started with one of descriptors 0, 1 and 2 closed, a program finds it open on /dev/null: the
// X connection, the ramp, the output and the GL driver's files all take numbers of their own.

class ClosedDescriptor : public testing::TestWithParam<int> {};

std::string descriptorName(const testing::TestParamInfo<int>& p) {
    return std::string(p.param == 0 ? "Input" : p.param == 1 ? "Output" : "Errors");
}

// The demo's X connection, opened first of all, used to take the closed number. With standard
// error closed, a window destroyed from outside ends the run with its (unheard) line and 1.
TEST_P(ClosedDescriptor, DemoKeepsItForDevNull) {
    const int closed = GetParam();
    ChildOptions options = inSourceTree();
    options.closedDescriptors = {closed};
    DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.start({TESSALOON_BINARY}, options));
    EXPECT_EQ("/dev/null", descriptorTarget(demo.program().pid(), closed));
    if (closed == STDERR_FILENO) {
        XDestroyWindow(demo.display(), demo.window());
        XSync(demo.display(), False);
        EXPECT_EQ(std::optional<int>(1), demo.program().waitForExit(kPatience));
        EXPECT_EQ("", demo.program().output());
    } else {
        EXPECT_TRUE(demo.closeEndsWith(0));
        EXPECT_EQ("", demo.program().errors());
    }
}

// The snapshot tool waits to open a FIFO for writing until a reader comes: by then the ramp has
// been read, and the closed number must still be /dev/null's. The picture then arrives whole.
TEST_P(ClosedDescriptor, SnapshotKeepsItForDevNull) {
    const int closed = GetParam();
    tess_test::ScratchDirectory scratch("tess-streams");
    ASSERT_TRUE(scratch.ok());
    const std::string fifo = (scratch.path() / "picture.png").string();
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ChildOptions options = inSourceTree();
    options.closedDescriptors = {closed};
    tess_test::ChildProcess snapshot;
    ASSERT_TRUE(snapshot.start({TESSALOON_SNAPSHOT_BINARY, "--size", "16x8", "--output", fifo}, options))
        << snapshot.error();
    // Its ramp read and closed, it waits in the FIFO's open: the state is still.
    ASSERT_TRUE(tess_test::waitUntil([&] { return waitsForTheFifosOtherEnd(snapshot.pid()); }, kPatience))
        << "never came to wait for the FIFO's reader; it said:\n" << snapshot.errors();
    EXPECT_EQ("/dev/null", descriptorTarget(snapshot.pid(), closed));

    std::ifstream reader(fifo, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::optional<int>(0), snapshot.waitForExit(kPatience)) << snapshot.errors();
    EXPECT_EQ(0u, png.rfind("\x89PNG\r\n\x1a\n", 0)) << png.size() << " bytes";
}

// The digest's output is the same with input or errors closed; with output closed it is the
// failure above.
TEST_P(ClosedDescriptor, DigestPrintsTheSameOrFails) {
    const int closed = GetParam();
    const ChildRun whole = tess_test::runToEnd({TESSALOON_DIGEST_BINARY}, inSourceTree(), kPatience);
    ASSERT_EQ(0, whole.exitCode) << whole.errors;
    ChildOptions options = inSourceTree();
    options.closedDescriptors = {closed};
    const ChildRun run = tess_test::runToEnd({TESSALOON_DIGEST_BINARY}, options, kPatience);
    if (closed == STDOUT_FILENO) {
        EXPECT_EQ(1, run.exitCode);
        EXPECT_EQ(failedWriteLine(TESSALOON_DIGEST_BINARY, Output::kClosed), run.errors);
    } else {
        EXPECT_EQ(0, run.exitCode) << run.errors;
        EXPECT_EQ(whole.output, run.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptor, testing::Values(0, 1, 2), descriptorName);

// ---------------------------------------------------------------------------------------
// A value an error line echoes, holding a newline, an escape sequence or a C1 control: the line
// is one line of text, the value quoted with its control bytes written as escapes.
TEST(EchoedValue, StaysOneLineOfText) {
    struct Case {
        const char* binary;
        std::vector<std::string> arguments;
        std::string echoed;  // as the line must show it
    };
    const std::vector<Case> cases = {
        {TESSALOON_BINARY, {"--frames", "1\n\x1b[2J"}, "'1\\n\\x1b[2J'"},
        {TESSALOON_BINARY, {"--\x1b]0;title\a"}, "'--\\x1b]0;title\\x07'"},
        {TESSALOON_BINARY, {"--window-id=\xc2\x9b" "31m"}, "'\\xc2\\x9b31m'"},
        {TESSALOON_SNAPSHOT_BINARY, {"--size", "4x\r4"}, "'4x\\r4'"},
        {TESSALOON_SNAPSHOT_BINARY, {"--output", "no\nsuch/"}, "'no\\nsuch/'"},
        {TESSALOON_DIGEST_BINARY, {"--\x1b[31m"}, "'--\\x1b[31m'"},
        {TESSALOON_DIGEST_BINARY, {"--no-field", "no\nsuch\tramp"}, "'no\\nsuch\\tramp'"},
        {TESSALOON_DIGEST_BINARY, {"--threads=3\n"}, "'3\\n'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {c.binary};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ChildRun run = tess_test::runToEnd(argv, inSourceTree(), kPatience);
        EXPECT_NE(0, run.exitCode) << c.echoed;
        EXPECT_TRUE(isOneLineOfText(run.errors)) << run.errors;
        EXPECT_NE(std::string::npos, run.errors.find(c.echoed)) << run.errors;
        EXPECT_EQ(0u, run.errors.rfind(programName(c.binary) + ": ", 0)) << run.errors;
    }
}

}  // namespace
