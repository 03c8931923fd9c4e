// The field digest tool's command line and ramp files, on its real binary: options read by the
// demo's rules anywhere among the files, usage errors in one line with 2, the null device read
// as an empty file, and every file name echoed quoted, so that none can forge a digest line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace {

const std::string kCorpus = TESSALOON_SOURCE_DIR "/tests/robust/ramp-corpus/";

tess_test::ChildRun digest(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {TESSALOON_DIGEST_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    tess_test::ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    options.separateErrors = true;
    return tess_test::runToEnd(argv, options);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(DigestToolUsage, IsRefusedInOneLineWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string words;
    };
    const Case cases[] = {
        {{"--threads"}, "--threads needs a value"},
        {{"--threads", "--no-field"}, "--threads needs a value"},
        {{"--no-field", "-threads=0"}, "bad value '0' for -threads"},
        {{"--threads", "65"}, "bad value '65' for --threads"},
        {{"--no-field", "--no-field"}, "--no-field given twice"},
        {{"--verbose=yes"}, "--verbose takes no value"},
        {{"data/shader.txt", "--bogus"}, "unknown option '--bogus'"},
        {{"--version", "--bogus"}, "unknown option '--bogus'"},
        {{"-"}, "unknown option '-'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const tess_test::ChildRun run = digest(c.arguments);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors.rfind("tessaloon-field-digest: " + c.words, 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
}

// Options after a file, between files or before them: the same report.
TEST(DigestToolUsage, TakesOptionsAnywhereAmongTheFiles) {
    const std::string shipped = "data/shader.txt";
    const std::string shortRamp = kCorpus + "short.txt";
    const tess_test::ChildRun first = digest({"--verbose", "--no-field", shipped, shortRamp});
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(std::count(first.output.begin(), first.output.end(), '\n'), 2 * 33) << first.output;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{shipped, "--no-field", shortRamp, "-verbose"},
          std::vector<std::string>{shipped, shortRamp, "--no-field", "--verbose"}}) {
        const tess_test::ChildRun again = digest(arguments);
        EXPECT_EQ(again.exitCode, 0) << again.errors;
        EXPECT_EQ(again.output, first.output);
    }
}

// The null device is an empty file, as the ramp reader would read one; anything else that is
// no regular file stays refused (a FIFO or a directory, in the Linux digest tests).
TEST(DigestToolRamps, ReadTheNullDeviceAsAnEmptyFile) {
    const tess_test::ChildRun empty = digest({"--no-field", kCorpus + "empty.txt"});
    const tess_test::ChildRun null = digest({"--no-field", "/dev/null"});
    ASSERT_EQ(empty.exitCode, 0) << empty.errors;
    ASSERT_EQ(null.exitCode, 0) << null.errors;
    EXPECT_EQ(null.errors, "");
    const std::string digest = empty.output.substr(empty.output.rfind(' '));
    EXPECT_EQ(null.output, "ramp '/dev/null'" + digest);
}

// A name that holds a line break and a digest line of its own, and one that holds terminal
// escapes: each report line is still one line, and the names are escaped in it.
TEST(DigestToolRamps, QuoteTheNamesTheyEcho) {
    tess_test::ScratchDirectory scratch("tess-digest-names");
    ASSERT_TRUE(scratch.ok());
    const std::string forged = scratch.path().string() + "/x\nramp 'shader.txt' 0000000000000000";
    const std::string escapes = scratch.path().string() + "/\x1b]0;title\a\xe2\x80\xae";
    for (const std::string& name : {forged, escapes}) std::ofstream(name) << "0.5\n";

    const tess_test::ChildRun run = digest({"--no-field", forged, escapes, scratch.path().string() + "/missing\n"});
    EXPECT_EQ(run.exitCode, 1);  // the missing one
    const std::vector<std::string> lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    const std::string dir = scratch.path().string();
    EXPECT_EQ(lines[0].rfind("ramp '" + dir + "/x\\nramp 'shader.txt' 0000000000000000' ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("ramp '" + dir + "/\\x1b]0;title\\x07\\u202e' ", 0), 0u) << lines[1];
    EXPECT_EQ(run.errors, "tessaloon-field-digest: cannot open '" + dir + "/missing\\n' as a ramp file\n");
}

}  // namespace
