// What the ramp parser makes of every kind of file text, read through a real text-mode stream.
#include "render/shading_ramp.h"
#include "tests/math/float_bits.h"
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bit-exact, so that -0 and +0 differ and a NaN is the plain quiet NaN of its sign (every C
// library's strtod then gives the same bits).
bool sameLevel(float actual, float expected) { return floatBits(actual) == floatBits(expected); }

// Every texel must be grey (r = g = b) and the expected level; texels past the list are +0.
void expectLevels(const ShadingRamp& ramp, const std::vector<float>& levels) {
    ASSERT_LE(levels.size(), static_cast<std::size_t>(kShadingRampSize));
    for (int i = 0; i < kShadingRampSize; ++i) {
        const float expected = i < static_cast<int>(levels.size()) ? levels[i] : 0.0f;
        const RampTexel& texel = ramp.texels[i];
        EXPECT_TRUE(sameLevel(texel.r, expected) && sameLevel(texel.g, expected) &&
                    sameLevel(texel.b, expected))
            << "texel " << i << " is (" << texel.r << ", " << texel.g << ", " << texel.b
            << "), expected " << expected;
    }
}

class RampFile : public ::testing::Test {
protected:
    // Writes the bytes, then reads them back the way the program opens the ramp: text mode.
    ShadingRamp readBytes(const std::string& bytes) {
        std::FILE* file = std::fopen(dir_.write("shader.txt", bytes).string().c_str(), "r");
        if (file == nullptr) {
            ADD_FAILURE() << "cannot open the scratch file";
            return ShadingRamp{};
        }
        ShadingRamp ramp = readShadingRamp(file);
        std::fclose(file);
        return ramp;
    }

    tess_test::ScratchDirectory dir_{"tess-ramp"};
};

// A string literal with all its bytes, embedded NULs included.
template <std::size_t N>
std::string withNuls(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::string numberedLines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::to_string(i + 1) + "\n";
    return out;
}

std::vector<float> numberedLevels(int count) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<float>(i + 1));
    return out;
}

// 600 characters: "0.5" at the start, "3.75" straddling the cut after character 254, and "-2e-1"
// right at the start of the third piece (characters 509 ... 600 and the newline).
std::string sixHundredCharacterLine() {
    std::string line(600, ' ');
    line.replace(0, 3, "0.5");
    line.replace(252, 4, "3.75");
    line.replace(508, 5, "-2e-1");
    return line + "\n";
}

struct ParseCase {
    const char* name;
    std::string bytes;
    std::vector<float> levels;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"OneLine", "0.5\n", {0.5f}},
    // Texel 2 onwards stays 0: a stale copy of the last line must not be stored again.
    {"FewerThan32Lines", "0.5\n0.25\n", {0.5f, 0.25f}},
    {"NoFinalNewline", "0.5\n0.25", {0.5f, 0.25f}},
    {"OnlyANewline", "\n", {0.0f}},
    {"Exactly32Lines", numberedLines(32), numberedLevels(32)},
    {"LinesAfterThe32ndAreIgnored", numberedLines(32) + "99\n100\n", numberedLevels(32)},
    {"LeadingBlanks", "   0.5\n\t\t0.25\n \v\f 0.125\n   \n", {0.5f, 0.25f, 0.125f, 0.0f}},
    {"Signs", "+0.5\n-0.25\n-0\n+-1\n- 1\n", {0.5f, -0.25f, -0.0f, 0.0f, 0.0f}},
    // No number after the sign: +0 on every build (MinGW's strtod alone would say -0).
    {"SignWithoutANumberIsPositiveZero", "-\n-x\n--1\n-e5\n-.\n", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"Exponents", "1e-1\n2.5E+1\n-3e0\n1e\n1e+\n5e-1x\n",
     {static_cast<float>(0.1), 25.0f, -3.0f, 1.0f, 1.0f, 0.5f}},
    {"BareFractionAndBarePoint", ".5\n5.\n.\n", {0.5f, 5.0f, 0.0f}},
    {"HexadecimalAsStrtodReadsIt", "0x10\n0x1p-2\n", {16.0f, 0.25f}},
    {"TextAfterTheNumber", "0.25 abc\n0.25abc\n1,5\n", {0.25f, 0.25f, 1.0f}},
    {"LineStartingWithALetter", "abc 0.25\nx1\n0.75\n", {0.0f, 0.0f, 0.75f}},
    {"CrLfLineEnds", "0.5\r\n0.25\r\n", {0.5f, 0.25f}},
    {"LoneCarriageReturnDoesNotEndALine", "0.5\r0.25\n", {0.5f}},
    {"NulByteInsideALine", withNuls("0.5\0" "9\n\0" "0.75\n0.25\n"), {0.5f, 0.0f, 0.25f}},
    {"NanAndInfinity", "nan\n-nan\ninf\n-inf\nINFINITY\nNaN(12)\ninfix\n",
     {kNaN, -kNaN, kInf, -kInf, kInf, kNaN, kInf}},
    {"NanSignAfterSpacesAndNoPayload", " -nan\n\t+NAN\n nan(0xfffffffffffff)\n-nan(0xfffffffffffff)\n",
     {-kNaN, kNaN, kNaN, -kNaN}},
    {"BeyondFloatRange", "1e39\n-1e39\n1e999\n1e-50\n1e-40\n",
     {kInf, -kInf, kInf, 0.0f, static_cast<float>(1e-40)}},
    {"OutOfRangeLevelsAreKept", "-1\n2\n255\n", {-1.0f, 2.0f, 255.0f}},
    // fgets hands a line over in pieces of at most 254 characters, each a line of its own.
    {"LineOf600CharactersIsThreePieces", sixHundredCharacterLine() + "0.125\n",
     {0.5f, 75.0f, static_cast<float>(-0.2), 0.125f}},
    {"LineOf253CharactersIsOnePiece", "0.5" + std::string(250, ' ') + "\n0.75\n", {0.5f, 0.75f}},
    {"LineOf254CharactersLeavesItsNewlineAsAnEmptyPiece", "0.5" + std::string(251, ' ') + "\n0.75\n",
     {0.5f, 0.0f, 0.75f}},
    {"WholePieceOfDigitsOverflowsFloat", "1" + std::string(599, '0') + "\n", {kInf, 0.0f, 0.0f}},
};

class ParseTable : public RampFile, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseTable, GivesTheLevelsOfTheLinesRead) {
    const ParseCase& c = GetParam();
    ASSERT_TRUE(dir_.ok());
    expectLevels(readBytes(c.bytes), c.levels);
}

INSTANTIATE_TEST_SUITE_P(ShadingRampText, ParseTable, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& tested) { return tested.param.name; });

TEST_F(RampFile, PiecesOfALongLineFillTheLast32Texels) {
    // 31 pieces of blanks, then "1": the 32nd texel comes from the last line, the "2" is never read.
    std::vector<float> levels(31, 0.0f);
    levels.push_back(1.0f);
    expectLevels(readBytes(std::string(254 * 31, ' ') + "1\n2\n"), levels);
}

TEST_F(RampFile, StopsReadingRightAfterThe32ndLine) {
    const std::string first32 = numberedLines(32);
    std::FILE* file = std::fopen(dir_.write("shader.txt", first32 + "33\n34\n").string().c_str(), "r");
    ASSERT_NE(file, nullptr);
    const ShadingRamp ramp = readShadingRamp(file);
    // The 33rd line is still unread: the stream stands at its first character.
    EXPECT_EQ(std::ftell(file), static_cast<long>(first32.size()));
    char rest[8] = {};
    EXPECT_NE(std::fgets(rest, sizeof rest, file), nullptr);
    EXPECT_STREQ(rest, "33\n");
    std::fclose(file);
    expectLevels(ramp, numberedLevels(32));
}

using ShadingRampRounding = RampFile;

TEST_F(ShadingRampRounding, RoundsTheDoubleToFloatOnce) {
    // Just above the midpoint of 1 and the next float, but within half a double step of it:
    // as a double it is the midpoint exactly, which then rounds to the even float, 1. Reading
    // it straight into a float (strtof) would give the float above.
    const char* text = "1.0000000596046447753906251";
    ASSERT_NE(std::strtof(text, nullptr), 1.0f);
    ASSERT_TRUE(dir_.ok());
    expectLevels(readBytes(std::string(text) + "\n"), {1.0f});
}

TEST(ShadingRampFailures, NoStreamGivesAnAllZeroRamp) { expectLevels(readShadingRamp(nullptr), {}); }

TEST(ShadingRampFailures, AStreamWhoseFirstReadFailsGivesAnAllZeroRamp) {
    // A directory opens for reading here, but every read of it fails.
    tess_test::ScratchDirectory dir("tess-ramp");
    ASSERT_TRUE(dir.ok());
    std::FILE* file = std::fopen(dir.path().string().c_str(), "r");
    if (file == nullptr) GTEST_SKIP() << "this C library does not open directories as streams";
    const ShadingRamp ramp = readShadingRamp(file);
    EXPECT_TRUE(std::ferror(file));
    std::fclose(file);
    expectLevels(ramp, {});
}

// A stream that delivers some text and then fails, as a disk or network read can.
struct FailingSource {
    std::string text;
    std::size_t offset = 0;
};

ssize_t readThenFail(void* cookie, char* buffer, std::size_t size) {
    auto* source = static_cast<FailingSource*>(cookie);
    if (source->offset == source->text.size()) return -1;
    const std::size_t count = std::min(size, source->text.size() - source->offset);
    std::memcpy(buffer, source->text.data() + source->offset, count);
    source->offset += count;
    return static_cast<ssize_t>(count);
}

struct FailureCase {
    const char* name;
    std::string textBeforeTheFailure;
    std::vector<float> levels;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class FailingRead : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailingRead, StoresOnlyTheLinesReadInFull) {
    FailingSource source{GetParam().textBeforeTheFailure};
    cookie_io_functions_t functions{};
    functions.read = readThenFail;
    std::FILE* file = fopencookie(&source, "r", functions);
    ASSERT_NE(file, nullptr);
    // Unbuffered, so the failure meets the read of the line it interrupts.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const ShadingRamp ramp = readShadingRamp(file);
    EXPECT_TRUE(std::ferror(file));
    std::fclose(file);
    expectLevels(ramp, GetParam().levels);
}

const FailureCase kFailureCases[] = {
    {"AtOnce", "", {}},
    {"BetweenLines", "0.5\n0.25\n", {0.5f, 0.25f}},
    {"InsideALine", "0.5\n0.25", {0.5f}},
};

INSTANTIATE_TEST_SUITE_P(ShadingRampText, FailingRead, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& tested) { return tested.param.name; });

// What is opened as the ramp file: a regular file only. Anything else in its place gives no
// stream and is never opened at all, as a process with no controlling terminal (the demo
// started by setsid) shows: a terminal there would have become its own, and a ^C on it would
// end the demo. Each case runs in a child of its own session.
struct NotAFile {
    const char* name;
    // Makes the thing at a path of the scratch directory, or says why it cannot.
    std::function<std::string(const std::string& path)> make;
};

void PrintTo(const NotAFile& c, std::ostream* out) { *out << c.name; }

class RampFileInPlace : public ::testing::TestWithParam<NotAFile> {};

TEST_P(RampFileInPlace, IsNeverOpenedAndNoTerminalIsTaken) {
    tess_test::ScratchDirectory dir("tess-ramp-place");
    ASSERT_TRUE(dir.ok());
    const std::string path = (dir.path() / "shader.txt").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setsid() < 0) _exit(101);
        const std::string made = GetParam().make(path);
        if (!made.empty()) _exit(102);
        if (openShadingRampFile(path.c_str()) != nullptr) _exit(103);
        const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY);
        _exit(terminal >= 0 ? 104 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(102, WEXITSTATUS(status)) << "could not be made here";
    EXPECT_NE(103, WEXITSTATUS(status)) << "opened as a ramp file";
    EXPECT_NE(104, WEXITSTATUS(status)) << "became the controlling terminal";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// Links to what is made in the child, as a planted file would be.
std::string linkTo(const std::string& thing, const std::string& path) {
    return symlink(thing.c_str(), path.c_str()) == 0 ? "" : std::strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(
    NotRegular, RampFileInPlace,
    ::testing::Values(
        NotAFile{"Terminal",
                 [](const std::string& path) -> std::string {
                     const int master = posix_openpt(O_RDWR | O_NOCTTY);
                     if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
                     return linkTo(ptsname(master), path);  // the master stays open for the child's life
                 }},
        NotAFile{"Fifo",
                 [](const std::string& path) -> std::string {
                     return mkfifo(path.c_str(), 0600) == 0 ? "" : std::strerror(errno);
                 }},
        NotAFile{"Directory",
                 [](const std::string& path) -> std::string {
                     return mkdir(path.c_str(), 0700) == 0 ? "" : std::strerror(errno);
                 }}),
    [](const ::testing::TestParamInfo<NotAFile>& tested) { return std::string(tested.param.name); });

TEST(RampFileInPlace, ARegularFileThroughALinkIsOpened) {
    tess_test::ScratchDirectory dir("tess-ramp-place");
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.write("ramp.txt", "0.5\n").string();
    const std::string path = (dir.path() / "shader.txt").string();
    ASSERT_EQ("", linkTo(file, path));
    std::FILE* opened = openShadingRampFile(path.c_str());
    ASSERT_NE(nullptr, opened);
    expectLevels(readShadingRamp(opened), {0.5f});
    std::fclose(opened);
}

}  // namespace
