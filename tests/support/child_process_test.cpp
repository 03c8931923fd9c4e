// The child-process runner every test that starts a program relies on: what a child is given
// (arguments, directory, environment, a pipe) and what the test gets back (its streams, its
// end, a bounded wait).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using tess_test::ChildOptions;
using tess_test::ChildProcess;
using tess_test::ChildRun;
using tess_test::runToEnd;

// A bound on every wait; never a measure of speed.
constexpr auto kPatience = 30s;

// The script goes to /bin/sh as one argument, so its redirections, traps and variables are the
// shell's work and not the runner's.
std::vector<std::string> shell(const std::string& script) {
    return {"/bin/sh", "-c", script};
}

// Starts script with the write end of a pipe as the given descriptor.
testing::AssertionResult startWithPipe(ChildProcess& child, const std::string& script, int descriptor = 3) {
    ChildOptions options;
    options.pipeDescriptor = descriptor;
    // A refused start comes back as a failure carrying child.error(), so the caller can either
    // assert the start or expect the refusal.
    if (!child.start(shell(script), options)) return testing::AssertionFailure() << child.error();
    return testing::AssertionSuccess();
}

// One row of the table: what to run, then the ChildRun it must give. The exited field stands
// beside exitCode because a code of 128 or more does not tell by itself whether a signal ended the
// child.
struct RunCase {
    const char* name;
    std::vector<std::string> argv;
    bool separateErrors;
    int exitCode;
    bool exited;
    std::string output;
    std::string errors;
};

// GoogleTest prints a parameter with this operator when its case fails; without it the message
// would show the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const RunCase& c) {
    return out << c.name;
}

class RunToEnd : public testing::TestWithParam<RunCase> {};

// All four results are compared in every case, so an unexpected word from the runner in either
// stream fails a case as surely as a wrong code.
TEST_P(RunToEnd, GivesBackTheStreamsAndHowItEnded) {
    const RunCase& c = GetParam();
    ChildOptions options;
    options.separateErrors = c.separateErrors;
    const ChildRun run = runToEnd(c.argv, options, kPatience);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.exited, c.exited);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
}

// 137 comes up twice: "exit 137" is an ordinary exit, while "kill -KILL" gives 128 + 9 = 137 with
// exited false. The cat reads /dev/null and so ends at once instead of waiting for a terminal. The
// lambda names each case by its name field, which must hold only letters, digits and underscores
// and be unique in the table.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunToEnd,
    testing::Values(
        // name, argv, separate errors, exit code, exited, output, errors
        RunCase{"StreamsInterleaved", shell("echo one; echo two >&2; echo three"), false, 0, true,
                "one\ntwo\nthree\n", ""},
        RunCase{"StreamsApart", shell("echo one; echo two >&2; echo three"), true, 0, true, "one\nthree\n", "two\n"},
        RunCase{"ExitCodePassesThrough", shell("exit 3"), false, 3, true, "", ""},
        RunCase{"AnExitOf137IsAnExit", shell("exit 137"), false, 137, true, "", ""},
        RunCase{"KilledBySignal", shell("kill -KILL $$"), false, 128 + SIGKILL, false, "", ""},
        RunCase{"StandardInputIsEmpty", shell("cat; echo end"), false, 0, true, "end\n", ""},
        RunCase{"CannotBeExecuted", {"/nonexistent/program"}, true, 127, true, "", ""}),
    [](const testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

TEST(ChildProcessStart, SetsTheDirectoryAndTheEnvironmentOfTheChildOnly) {
    const tess_test::ScratchDirectory scratch("tess-child");
    ASSERT_TRUE(scratch.ok());
    ::setenv("TESS_CHILD_KEPT", "kept", 1);
    ::setenv("TESS_CHILD_REMOVED", "there", 1);
    ChildOptions options;
    options.workingDirectory = scratch.path().string();
    // The first value holds an equals sign and a space, to show that only the first "=" parts name
    // from value. The second replaces a variable the test itself has set.
    options.setEnvironment = {{"TESS_CHILD_SET", "a=b c"}, {"TESS_CHILD_KEPT", "replaced"}};
    options.unsetEnvironment = {"TESS_CHILD_REMOVED"};

    // The shell's ${NAME-unset} gives "unset" only for a variable that does not exist; one left
    // behind with an empty value would print nothing there and fail the comparison.
    const ChildRun run = runToEnd(
        shell("pwd; echo \"$TESS_CHILD_SET|$TESS_CHILD_KEPT|${TESS_CHILD_REMOVED-unset}\""), options, kPatience);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, scratch.path().string() + "\na=b c|replaced|unset\n");
    // The test's own variables must still be as they were set above, since the changes belong to
    // the child's copy.
    EXPECT_STREQ(std::getenv("TESS_CHILD_REMOVED"), "there");
    EXPECT_STREQ(std::getenv("TESS_CHILD_KEPT"), "kept");
}

TEST(ChildProcessStart, ArgumentsArriveAsGivenAndAProgramIsFoundOnThePath) {
    // No shell stands between, so "*" is not expanded and the empty argument is not lost. printf
    // repeats its format for each argument left over, which gives three pairs of brackets for
    // three arguments.
    const ChildRun run = runToEnd({"printf", "[%s]", "two words", "", "*"}, {}, kPatience);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "[two words][][*]");
}

TEST(ChildProcessStart, RefusesNothingToRunAndASecondChildWhileOneRuns) {
    ChildProcess child;
    EXPECT_FALSE(child.start({}));
    EXPECT_FALSE(child.error().empty());

    ASSERT_TRUE(child.start(shell("sleep 30"))) << child.error();
    // The sleep far outlasts these lines, so the second start meets a child that is surely still
    // running.
    EXPECT_FALSE(child.start(shell("true")));
    EXPECT_FALSE(child.error().empty());
    // The refusal must leave the first child untouched. The destructor then kills it, so the test
    // does not last the 30 seconds.
    EXPECT_TRUE(child.running());
}

// A wait that ends first: nothing to say how it ended, and the runner says why in the output.
TEST(ChildProcessWait, ABoundedWaitEndsAndTheChildIsKilled) {
    ChildProcess child;
    // With exec the sleep takes the shell's place and is the child itself, so killing the child
    // leaves no sleep behind.
    ASSERT_TRUE(child.start(shell("echo started; exec sleep 30"))) << child.error();
    // A wait that runs out only reports; it does not end the child, as the next line checks.
    // runToEnd below differs in killing the child when its wait ends.
    EXPECT_EQ(child.waitForExit(200ms), std::nullopt);
    EXPECT_TRUE(child.running());

    const ChildRun run = runToEnd(shell("echo started; exec sleep 30"), {}, 200ms);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.exited);
    // rfind from position 0 asks whether the output begins with this text: the child's own words
    // come first and the runner's follow them.
    EXPECT_EQ(run.output.rfind("started\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("still running"), std::string::npos) << run.output;
}

// What a running child has written can be read at any time, and it goes on writing after.
TEST(ChildProcessOutput, ReadWhileItRunsWithoutDisturbingIt) {
    const tess_test::ScratchDirectory scratch("tess-child");
    ASSERT_TRUE(scratch.ok());
    // The child loops until this file exists, which holds it between its two writes for as long as
    // the test needs.
    const std::string go = (scratch.path() / "go").string();
    ChildProcess child;
    ASSERT_TRUE(child.start(shell("echo first; while [ ! -e '" + go + "' ]; do sleep 0.01; done; echo second")))
        << child.error();
    // The first line takes a moment to arrive after start returns, so its arrival is awaited
    // before the text is compared.
    EXPECT_TRUE(tess_test::waitUntil([&] { return !child.output().empty(); }, kPatience));
    EXPECT_EQ(child.output(), "first\n");
    // The temporary stream creates the empty file and closes it at the end of the statement, which
    // releases the child.
    std::ofstream{go};
    ASSERT_EQ(child.waitForExit(kPatience), std::optional<int>(0));
    // Both lines are there in order, so the earlier reads neither used up the first nor moved the
    // place where the child writes.
    EXPECT_EQ(child.output(), "first\nsecond\n");
}

TEST(ChildProcessPipe, TheChildWritesLinesTheTestReads) {
    ChildProcess child;
    // Both lines may be in the pipe before the first read, so each readPipeLine must stop at its
    // newline and leave the rest for the next call.
    ASSERT_TRUE(startWithPipe(child, "echo 42 >&3; echo and more >&3; echo not in the pipe"));
    std::string line;
    ASSERT_TRUE(child.readPipeLine(line, kPatience));
    EXPECT_EQ(line, "42");
    ASSERT_TRUE(child.readPipeLine(line, kPatience));
    EXPECT_EQ(line, "and more");
    // Closed with the child's end: no more lines, and no wait for them.
    EXPECT_FALSE(child.readPipeLine(line, kPatience));
    EXPECT_EQ(child.waitForExit(kPatience), std::optional<int>(0));
    EXPECT_EQ(child.output(), "not in the pipe\n");
}

TEST(ChildProcessPipe, NoLineInTimeAndNoPipeAskedFor) {
    ChildProcess quiet;
    // The sleep inherits descriptor 5 and keeps the pipe open, so the read below ends by its
    // timeout and not because the pipe was closed.
    ASSERT_TRUE(startWithPipe(quiet, "exec sleep 30", 5));
    std::string line;
    EXPECT_FALSE(quiet.readPipeLine(line, 100ms));

    ChildProcess without;
    ASSERT_TRUE(without.start(shell("true"))) << without.error();
    EXPECT_FALSE(without.readPipeLine(line, 100ms));

    EXPECT_FALSE(startWithPipe(without, "true", 2)) << "the pipe would take the place of standard error";
}

// The script must write a line to descriptor 3 once it is ready for the signal, since the test
// sends nothing before that line. The code is what stop returns, both the first time and when
// repeated.
struct StopCase {
    const char* name;
    std::string script;
    int exitCode;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) {
    return out << c.name;
}

class ChildProcessStop : public testing::TestWithParam<StopCase> {};

// The signal first; a child that does not end within the grace is killed.
TEST_P(ChildProcessStop, SignalsThenKills) {
    ChildProcess child;
    // The child says when its trap is set, so that the signal comes after.
    ASSERT_TRUE(startWithPipe(child, GetParam().script));
    std::string ready;
    ASSERT_TRUE(child.readPipeLine(ready, kPatience));
    // The child that ignores SIGTERM uses up the whole 500 ms before it is killed; the other two
    // end well within it.
    EXPECT_EQ(child.stop(SIGTERM, 500ms), std::optional<int>(GetParam().exitCode));
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.stop(SIGTERM, 500ms), std::optional<int>(GetParam().exitCode)) << "harmless to repeat";
}

// The codes tell the three ends apart: 128 + 15 = 143 for SIGTERM itself, 7 from the trap's own
// exit, 128 + 9 = 137 for the kill. The loops sleep only 0.05 s at a time because a shell runs its
// trap after the command in the foreground ends, and that must fit within the grace.
INSTANTIATE_TEST_SUITE_P(Children, ChildProcessStop,
                         testing::Values(StopCase{"EndsOnTheSignal", "echo ready >&3; exec sleep 30", 128 + SIGTERM},
                                         StopCase{"CleansUpAndExits",
                                                  "trap 'exit 7' TERM; echo ready >&3; while :; do sleep 0.05; done", 7},
                                         StopCase{"IgnoresTheSignal",
                                                  "trap '' TERM; echo ready >&3; while :; do sleep 0.05; done",
                                                  128 + SIGKILL}),
                         [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

TEST(ChildProcessWait, NothingStartedNothingToWaitForOrStop) {
    ChildProcess child;
    // Before any start the process id is -1, which kill() takes to mean every process the user may
    // signal, so stop must return without sending anything.
    EXPECT_EQ(child.stop(SIGTERM, 10ms), std::nullopt);
    EXPECT_EQ(child.waitForExit(10ms), std::nullopt);
}

TEST(ChildProcessStart, AnEndedChildMayBeStartedAgainWithFreshOutput) {
    ChildProcess child;
    ASSERT_TRUE(child.start(shell("echo first; exit 4"))) << child.error();
    // The end has to be collected first, because a start is refused while a child is running.
    ASSERT_EQ(child.waitForExit(kPatience), std::optional<int>(4));
    ASSERT_TRUE(child.start(shell("echo second"))) << child.error();
    // The code is the second child's; the 4 of the first must not linger.
    EXPECT_EQ(child.waitForExit(kPatience), std::optional<int>(0));
    EXPECT_EQ(child.output(), "second\n");
}

// Whatever the child started ends with it, before the runner says it has ended: a process
// left running when the child exits, or when the child is stopped, even one that ignores the
// signal (a browser its driver left behind, the commands of sh -c or of prlimit).
struct GroupCase {
    const char* name;
    std::string script;  // says the pid of what it started, on descriptor 3
    bool stopped;        // ended by stop(); else it exits by itself
};

std::ostream& operator<<(std::ostream& out, const GroupCase& c) {
    return out << c.name;
}

// Gone, or a zombie nobody has reaped yet: no longer running either way.
bool processEnded(const std::string& pid) {
    const std::optional<tess_test::ProcessStatus> status = tess_test::processStatus(std::stoi(pid));
    return !status || status->state == 'Z' || status->state == 'X';
}

class ChildProcessGroup : public testing::TestWithParam<GroupCase> {};

TEST_P(ChildProcessGroup, EndsWhatTheChildStarted) {
    const GroupCase& c = GetParam();
    ChildProcess child;
    ASSERT_TRUE(startWithPipe(child, c.script));
    std::string started;
    ASSERT_TRUE(child.readPipeLine(started, kPatience));
    ASSERT_FALSE(processEnded(started)) << "the child's own process " << started << " did not start";
    if (c.stopped) {
        child.stop(SIGTERM, 500ms);
    } else {
        ASSERT_EQ(child.waitForExit(kPatience), std::optional<int>(0));
    }
    EXPECT_TRUE(processEnded(started)) << "process " << started << " outlived the child";
}

INSTANTIATE_TEST_SUITE_P(
    Children, ChildProcessGroup,
    testing::Values(GroupCase{"LeftRunningWhenItExits", "sleep 300 & echo $! >&3; exit 0", false},
                    GroupCase{"RunningWhenItIsStopped", "sleep 300 & echo $! >&3; wait", true},
                    GroupCase{"IgnoringTheSignalWhenItIsStopped", "trap '' TERM; sleep 300 & echo $! >&3; wait", true}),
    [](const testing::TestParamInfo<GroupCase>& p) { return std::string(p.param.name); });

}  // namespace
