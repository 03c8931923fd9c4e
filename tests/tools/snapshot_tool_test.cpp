// End-to-end tests of tessaloon-snapshot: the real binary draws with Mesa off-screen,
// and its PNGs are decoded here and checked pixel by pixel.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gif_reader.h"
#include "tests/support/png_reader.h"
#include "snapshot_run.h"
#include "tests/support/other_user.h"
#include "tests/support/scratch_directory.h"

namespace {

const std::string kSourceDir = TESSALOON_SOURCE_DIR;
using tess_test::readFile;

class SnapshotTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Names in the scratch directory (one level), sorted.
    std::vector<std::string> entries(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sub.empty() ? dir_ : path(sub)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    tess_test::ChildRun snapshot(const std::vector<std::string>& arguments, const std::string& workingDirectory = kSourceDir,
                                 const std::vector<std::pair<std::string, std::string>>& environment = {}) const {
        return runSnapshotTool(arguments, workingDirectory, environment);
    }

    // Runs the tool with arguments plus --output name and decodes what it wrote.
    void render(std::vector<std::string> arguments, const std::string& name, DecodedImage& image) const {
        arguments.push_back("--output");
        arguments.push_back(path(name));
        const tess_test::ChildRun run = snapshot(arguments);
        ASSERT_TRUE(run.exited);
        ASSERT_EQ(0, run.exitCode) << run.errors;
        EXPECT_EQ("", run.errors);
        std::string error;
        ASSERT_TRUE(readRgbPng(path(name), image, error)) << error;
    }

    tess_test::ScratchDirectory scratch_{"tessaloon-snapshot-test"};
    const std::string dir_ = scratch_.path().string();  // empty when it could not be made
};

// A clear failure: an ordinary exit that is not 0, nothing on standard output and one
// line on standard error that names the tool and carries the expected words.
void expectCleanFailure(const tess_test::ChildRun& run, const std::string& expected) {
    EXPECT_TRUE(run.exited) << "the tool died of a signal";
    EXPECT_NE(0, run.exitCode);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(0u, run.errors.rfind("tessaloon-snapshot: ", 0)) << run.errors;
    EXPECT_EQ(1, std::count(run.errors.begin(), run.errors.end(), '\n')) << run.errors;
    EXPECT_FALSE(run.errors.empty() || run.errors.back() != '\n') << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find(expected)) << "expected \"" << expected << "\" in: " << run.errors;
}

// ---------------------------------------------------------------------------------------
// Determinism

TEST_F(SnapshotTool, FramesAreRepeatableDistinctAndPeriodic) {
    DecodedImage first, again, second, afterOnePeriod;
    ASSERT_NO_FATAL_FAILURE(render({"--frame", "1", "--size", "200x100"}, "first.png", first));
    ASSERT_NO_FATAL_FAILURE(render({"--frame", "1", "--size", "200x100"}, "again.png", again));
    ASSERT_NO_FATAL_FAILURE(render({"--frame", "2", "--size", "200x100"}, "second.png", second));
    ASSERT_NO_FATAL_FAILURE(render({"--frame", "361", "--size", "200x100"}, "period.png", afterOnePeriod));

    EXPECT_TRUE(first.rgb == again.rgb) << "the same frame drawn twice differs";
    EXPECT_TRUE(first.rgb != second.rgb) << "frames 1 and 2 are the same picture";
    EXPECT_TRUE(first.rgb == afterOnePeriod.rgb) << "frame 361 is not frame 1 again";
    // Beyond the pixels, the file itself carries nothing that changes from run to run.
    EXPECT_EQ(readFile(path("first.png")), readFile(path("again.png")));
}

// ---------------------------------------------------------------------------------------
// What the pixels may be

// The 8-bit levels of the ramp texels that can show (0 ... 14: the shading coordinate
// never exceeds 0.45), read straight from the ramp file.
std::vector<int> visibleRampLevels() {
    std::ifstream in(kSourceDir + "/data/shader.txt");
    std::vector<int> levels;
    std::string line;
    while (levels.size() < 15 && std::getline(in, line)) {
        levels.push_back(static_cast<int>(std::lround(std::strtod(line.c_str(), nullptr) * 255.0)));
    }
    return levels;
}

constexpr double kBackgroundLevel = 0.7 * 255.0;  // the clear colour, 178.5 before rounding

struct FrameCase {
    int frame;
    int width;
    int height;
};

void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << "frame " << c.frame << " at " << c.width << "x" << c.height;
}

std::string frameCaseName(const ::testing::TestParamInfo<FrameCase>& param) {
    const FrameCase& c = param.param;
    return "Frame" + std::to_string(c.frame) + "At" + std::to_string(c.width) + "x" + std::to_string(c.height);
}

class SnapshotPixels : public SnapshotTool, public ::testing::WithParamInterface<FrameCase> {};

// Every pixel is grey; the corners are background; each pixel is background, a visible
// ramp level, or close to an outline's black core (the smoothed lines blend at their
// rims); and there is surface of the lit band and black outline to be seen.
TEST_P(SnapshotPixels, AreBackgroundRampGreysOrOutline) {
    const FrameCase& c = GetParam();
    const std::vector<int> ramp = visibleRampLevels();
    ASSERT_EQ(15u, ramp.size()) << "data/shader.txt has fewer than 15 lines";

    DecodedImage image;
    ASSERT_NO_FATAL_FAILURE(render({"--frame", std::to_string(c.frame), "--size",
                                    std::to_string(c.width) + "x" + std::to_string(c.height)},
                                   "frame.png", image));
    ASSERT_EQ(c.width, image.width);
    ASSERT_EQ(c.height, image.height);

    auto isBackground = [](int level) { return std::fabs(level - kBackgroundLevel) <= 1.5; };
    auto isRamp = [&ramp](int level) {
        return std::any_of(ramp.begin(), ramp.end(), [level](int r) { return std::abs(level - r) <= 1; });
    };

    for (const auto& [x, y] : {std::pair{0, 0}, {c.width - 1, 0}, {0, c.height - 1}, {c.width - 1, c.height - 1}}) {
        EXPECT_TRUE(isBackground(image.level(x, y, 0))) << "corner " << x << "," << y << " is "
                                                         << int(image.level(x, y, 0));
    }

    // Distance to the nearest black pixel, checked in a small window.
    constexpr int kRim = 3;
    auto nearBlack = [&image](int x, int y) {
        for (int dy = -kRim; dy <= kRim; ++dy)
            for (int dx = -kRim; dx <= kRim; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && py >= 0 && px < image.width && py < image.height && image.level(px, py, 0) == 0)
                    return true;
            }
        return false;
    };

    int blackPixels = 0, litPixels = 0, strayPixels = 0, colouredPixels = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int level = image.level(x, y, 0);
            if (image.level(x, y, 1) != level || image.level(x, y, 2) != level) ++colouredPixels;
            if (level == 0) ++blackPixels;
            if (std::abs(level - ramp[14]) <= 1 && !isBackground(level)) ++litPixels;
            if (!isBackground(level) && !isRamp(level) && !nearBlack(x, y)) {
                if (strayPixels++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " has level " << level;
            }
        }
    }
    EXPECT_EQ(0, colouredPixels);
    EXPECT_EQ(0, strayPixels);
    EXPECT_GT(blackPixels, 0) << "no outline";
    EXPECT_GT(litPixels, 0) << "no surface facing the viewer";
}

// Odd widths need tightly packed read-back rows (3 x width bytes is no multiple of 4).
INSTANTIATE_TEST_SUITE_P(Frames, SnapshotPixels,
                         ::testing::Values(FrameCase{1, 600, 300}, FrameCase{90, 301, 157},
                                           FrameCase{200, 600, 300}),
                         frameCaseName);

// In frame 1 one ball sits well above the other two (y = 5 cos 2 - 2 cos 1, about 3),
// so the drawn surface lies mostly in the upper half: the rows are not upside down.
TEST_F(SnapshotTool, UpInTheSceneIsUpInTheFile) {
    DecodedImage image;
    ASSERT_NO_FATAL_FAILURE(render({"--frame", "1", "--size", "300x300"}, "up.png", image));
    double rowSum = 0.0;
    long count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (std::fabs(image.level(x, y, 0) - kBackgroundLevel) > 1.5) {
                rowSum += y;
                ++count;
            }
    ASSERT_GT(count, 0);
    EXPECT_LT(rowSum / static_cast<double>(count), image.height / 2.0 - 10.0);
}

// ---------------------------------------------------------------------------------------
// Contact sheets

// Five frames make two rows of four; each tile is the frame drawn alone, white gutters
// and the unused tile place around them. Frames 1 and 2 also check that drawing a
// frame leaves nothing behind in the GL state that changes the next one.
TEST_F(SnapshotTool, SheetTilesAreTheSingleFramesInOrder) {
    const std::vector<int> frames = {1, 2, 40, 361, 400};
    constexpr int kWidth = 121, kHeight = 61, kGutter = 4;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);

    DecodedImage sheet;
    ASSERT_NO_FATAL_FAILURE(render({"--sheet", "1,2,40,361,400", "--size", size}, "sheet.png", sheet));
    ASSERT_EQ(4 * kWidth + 3 * kGutter, sheet.width);
    ASSERT_EQ(2 * kHeight + kGutter, sheet.height);

    std::vector<bool> inTile(static_cast<std::size_t>(sheet.width * sheet.height), false);
    for (std::size_t index = 0; index < frames.size(); ++index) {
        DecodedImage single;
        ASSERT_NO_FATAL_FAILURE(render({"--frame", std::to_string(frames[index]), "--size", size},
                                       "frame" + std::to_string(frames[index]) + ".png", single));
        const int left = static_cast<int>(index % 4) * (kWidth + kGutter);
        const int top = static_cast<int>(index / 4) * (kHeight + kGutter);
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                inTile[static_cast<std::size_t>((top + y) * sheet.width + left + x)] = true;
                for (int ch = 0; ch < 3; ++ch)
                    if (sheet.level(left + x, top + y, ch) != single.level(x, y, ch)) ++differing;
            }
        EXPECT_EQ(0, differing) << "tile " << index << " is not frame " << frames[index];
    }

    int notWhite = 0;
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x)
            if (!inTile[static_cast<std::size_t>(y * sheet.width + x)])
                for (int ch = 0; ch < 3; ++ch)
                    if (sheet.level(x, y, ch) != 255) ++notWhite;
    EXPECT_EQ(0, notWhite) << "gutters and the empty tile place are not white";
}

// ---------------------------------------------------------------------------------------
// Bad input: one line, a failing exit and no file

struct BadInput {
    const char* name;
    std::vector<std::string> arguments;  // "OUT" stands for the output path
    const char* message;
};

void PrintTo(const BadInput& c, std::ostream* out) {
    for (const std::string& argument : c.arguments) *out << "'" << argument << "' ";
}

std::string badInputName(const ::testing::TestParamInfo<BadInput>& param) { return param.param.name; }

class SnapshotBadInput : public SnapshotTool, public ::testing::WithParamInterface<BadInput> {};

TEST_P(SnapshotBadInput, IsRefusedAndWritesNothing) {
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "OUT") argument = path("out.png");
        if (argument == "--output=OUT") argument = "--output=" + path("out.png");
    }
    const tess_test::ChildRun run = snapshot(arguments);
    expectCleanFailure(run, GetParam().message);
    EXPECT_EQ(2, run.exitCode) << "a usage error ends the tool as it ends the demo";
    EXPECT_TRUE(entries().empty()) << "left behind: " << entries().front();
}

std::vector<std::string> withOutput(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--output", "OUT"});
    return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SnapshotBadInput,
    ::testing::Values(BadInput{"Zero", withOutput({"--frame", "0"}), "bad frame number '0'"},
                      BadInput{"Negative", withOutput({"--frame", "-3"}), "bad frame number '-3'"},
                      BadInput{"NotANumber", withOutput({"--frame", "abc"}), "bad frame number 'abc'"},
                      BadInput{"TrailingJunk", withOutput({"--frame", "12abc"}), "bad frame number '12abc'"},
                      BadInput{"Fraction", withOutput({"--frame", "1.5"}), "bad frame number '1.5'"},
                      BadInput{"Signed", withOutput({"--frame", "+5"}), "bad frame number '+5'"},
                      BadInput{"LeadingSpace", withOutput({"--frame", " 5"}), "bad frame number ' 5'"},
                      BadInput{"Empty", withOutput({"--frame="}), "bad frame number ''"},
                      BadInput{"JustAboveTheLimit", withOutput({"--frame", "3601"}), "from 1 to 3600"},
                      BadInput{"BeyondAnyInteger", withOutput({"--frame", "99999999999999999999999"}),
                               "bad frame number '99999999999999999999999'"}),
    badInputName);

INSTANTIATE_TEST_SUITE_P(
    Sizes, SnapshotBadInput,
    ::testing::Values(BadInput{"ZeroWidth", withOutput({"--size", "0x100"}), "bad size '0x100'"},
                      BadInput{"ZeroHeight", withOutput({"--size", "100x0"}), "bad size '100x0'"},
                      BadInput{"Negative", withOutput({"--size", "-5x100"}), "bad size '-5x100'"},
                      BadInput{"Junk", withOutput({"--size", "axb"}), "bad size 'axb'"},
                      BadInput{"OneNumber", withOutput({"--size", "100"}), "bad size '100'"},
                      BadInput{"NoHeight", withOutput({"--size", "100x"}), "bad size '100x'"},
                      BadInput{"ThreeParts", withOutput({"--size", "100x100x3"}), "bad size '100x100x3'"},
                      BadInput{"CapitalX", withOutput({"--size", "100X100"}), "bad size '100X100'"},
                      BadInput{"TooWide", withOutput({"--size", "4097x100"}), "from 1 to 4096"},
                      BadInput{"TooHigh", withOutput({"--size", "100x4097"}), "from 1 to 4096"}),
    badInputName);

INSTANTIATE_TEST_SUITE_P(
    Sheets, SnapshotBadInput,
    ::testing::Values(BadInput{"Empty", withOutput({"--sheet", ""}), "bad frame number '' in --sheet"},
                      BadInput{"EmptyItem", withOutput({"--sheet", "1,,2"}), "bad frame number '' in --sheet"},
                      BadInput{"TrailingComma", withOutput({"--sheet", "1,2,"}), "bad frame number '' in --sheet"},
                      BadInput{"BadItem", withOutput({"--sheet", "1,0,2"}), "bad frame number '0' in --sheet"},
                      BadInput{"Decreasing", withOutput({"--sheet", "5,3"}), "must increase: 3 follows 5"},
                      BadInput{"Repeated", withOutput({"--sheet", "2,2"}), "must increase: 2 follows 2"},
                      BadInput{"SeventeenFrames",
                               withOutput({"--sheet", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}),
                               "too many frames in --sheet"},
                      BadInput{"WiderThanASheetMayBe", withOutput({"--size", "4096x300", "--sheet", "1,2"}),
                               "sheet too large: 8196x300"}),
    badInputName);

INSTANTIATE_TEST_SUITE_P(
    Options, SnapshotBadInput,
    ::testing::Values(BadInput{"Unknown", withOutput({"--frames", "2"}), "unknown option '--frames'"},
                      BadInput{"ShortUnknown", withOutput({"-f", "2"}), "unknown option '-f'"},
                      BadInput{"StrayWord", withOutput({"picture"}), "unexpected argument 'picture'"},
                      BadInput{"MissingValue", withOutput({"--frame"}), "--frame needs a value"},
                      // The next option is no value: it leaves the value missing.
                      BadInput{"ValueMissingBeforeAnOption", {"--renderer", "--output", "OUT"},
                               "--renderer needs a value"},
                      BadInput{"OutputMissingBeforeAnOption", {"--output", "--frame", "3"}, "--output needs a value"},
                      BadInput{"OutputMissingBeforeAnOptionWithOneDash", {"--output", "-size=8x8"},
                               "--output needs a value"},
                      // The whole line is read, an answer's too.
                      BadInput{"StrayAfterVersion", {"--version", "extra"}, "unexpected argument 'extra'"},
                      BadInput{"BadValueBesideHelp", withOutput({"--frame", "0", "--help"}), "bad frame number '0'"},
                      BadInput{"UnknownOptionAfterHelp", {"-h", "--bogus"}, "unknown option '--bogus'"},
                      BadInput{"GivenTwice", withOutput({"--frame", "1", "--frame", "2"}), "--frame given twice"},
                      BadInput{"FrameAndSheet", withOutput({"--frame", "1", "--sheet", "1,2"}),
                               "--frame and --sheet exclude each other"},
                      BadInput{"NoOutput", {"--frame", "1"}, "no output file"},
                      BadInput{"EmptyOutput", {"--output="}, "--output needs a file name"}),
    badInputName);

INSTANTIATE_TEST_SUITE_P(
    Animations, SnapshotBadInput,
    ::testing::Values(BadInput{"WithFrame", {"--animation", "OUT", "--frame", "2"},
                               "--animation and --frame exclude each other"},
                      BadInput{"WithSheet", {"--sheet", "1,2", "--animation", "OUT"},
                               "--animation and --sheet exclude each other"},
                      BadInput{"WithOutput", withOutput({"--animation", "OUT"}),
                               "--animation and --output exclude each other"},
                      BadInput{"GivenTwice", {"--animation", "OUT", "--animation", "OUT"},
                               "--animation given twice"},
                      BadInput{"MissingValue", {"--animation"}, "--animation needs a value"},
                      BadInput{"Empty", {"--animation="}, "--animation needs a file name"},
                      BadInput{"BadSize", {"--animation", "OUT", "--size", "0x10"}, "bad size '0x10'"},
                      BadInput{"TooLarge", {"--size", "100x4097", "--animation", "OUT"}, "from 1 to 4096"}),
    badInputName);

// The scene's options, refused as the demo refuses them; a ramp named that cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Scenes, SnapshotBadInput,
    ::testing::Values(BadInput{"NoBalls", withOutput({"--balls", "0"}),
                               "bad value '0' for --balls: expected a whole number from 1 to 64"},
                      BadInput{"CellsBeyond", withOutput({"--cells=257"}), "bad value '257' for --cells"},
                      BadInput{"ThresholdSigned", withOutput({"--threshold", "+1"}), "bad value '+1' for --threshold"},
                      BadInput{"SpeedTooFast", withOutput({"--speed", "11"}),
                               "bad value '11' for --speed: expected a number from 0.1 to 10"},
                      BadInput{"CameraHalf", withOutput({"--camera", "10,20"}), "bad value '10,20' for --camera"},
                      BadInput{"BallsTwice", withOutput({"--balls", "3", "--balls", "4"}), "--balls given twice"},
                      BadInput{"EmptyRamp", withOutput({"--ramp="}), "--ramp needs a file name"},
                      BadInput{"MissingRamp", withOutput({"--ramp", "no/such/ramp.txt"}),
                               "cannot read the ramp 'no/such/ramp.txt': No such file or directory"},
                      BadInput{"RampADirectory", withOutput({"--ramp", "data"}),
                               "cannot read the ramp 'data': not a regular file"}),
    badInputName);

TEST_F(SnapshotTool, RefusedRunLeavesAnExistingOutputAlone) {
    { std::ofstream(path("out.png")) << "earlier"; }
    expectCleanFailure(snapshot({"--frame", "0", "--output", path("out.png")}), "bad frame number");
    EXPECT_EQ("earlier", readFile(path("out.png")));
}

// ---------------------------------------------------------------------------------------
// Output and environment

// Each target is refused, and nothing of the attempt may be left in the tree.
TEST_F(SnapshotTool, UnwritableOutputLeavesNothingBehind) {
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0755));
    for (const std::string& target : {path("missing/out.png"), path("sub"), path("sub") + "/"}) {
        SCOPED_TRACE(target);
        expectCleanFailure(snapshot({"--size", "40x20", "--output", target}), "cannot write '" + target + "': ");
        EXPECT_EQ(std::vector<std::string>{"sub"}, entries());
        EXPECT_TRUE(entries("sub").empty());
    }
}

TEST_F(SnapshotTool, ExistingOutputIsReplacedWholeWithTheUsualMode) {
    { std::ofstream(path("out.png")) << "earlier"; }
    DecodedImage image;
    ASSERT_NO_FATAL_FAILURE(render({"--size", "40x20"}, "out.png", image));
    EXPECT_EQ(40, image.width);
    EXPECT_EQ(std::vector<std::string>{"out.png"}, entries());

    // The temporary file was private to its owner; the result must not stay so.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(0, stat(path("out.png").c_str(), &status));
    EXPECT_EQ(static_cast<mode_t>(0666 & ~mask), status.st_mode & 0777);
}

// ---------------------------------------------------------------------------------------
// Where --output leads: a file is replaced whole, a stream is written where it is, anything
// else is refused in one line; a link is followed and stays; no temporary is ever left.

// What one case made before the run and must find after it.
struct OutputScene {
    std::string dir;
    std::string output;       // the --output argument
    std::string pngAt;        // where the picture must be afterwards; empty: nowhere in the tree
    std::vector<std::string> prefix;  // a program the tool runs under, with its arguments
    std::thread reader;       // drains a FIFO into the file pngAt names
    std::atomic<bool> toolEnded{false};
    std::string fifo;
    std::string skip;         // why the case cannot be set up here

    std::string at(const std::string& name) const { return dir + "/" + name; }
};

struct OutputTarget {
    const char* name;
    std::function<void(OutputScene&)> prepare;
    const char* refusal;  // nullptr when the tool must write the picture
    std::function<void(const OutputScene&, const tess_test::ChildRun&)> check;
};

void PrintTo(const OutputTarget& c, std::ostream* out) { *out << c.name; }

mode_t modeOf(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

std::string linkText(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

mode_t usualMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

void makeFile(const std::string& path, mode_t mode) {
    { std::ofstream(path) << "earlier"; }
    ASSERT_EQ(0, chmod(path.c_str(), mode));
}

void nothing(const OutputScene&, const tess_test::ChildRun&) {}

// Copies what a writer sends through the FIFO into the file copy, until the writer closes it
// or, for a tool that never wrote to it, the tool has ended. Opened without waiting, so the
// tool finds a reader there from the start.
void drainFifo(const std::string& fifo, const std::string& copy, const std::atomic<bool>& toolEnded) {
    const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (in < 0) return;
    std::string bytes;
    for (;;) {
        pollfd ready{in, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) {
            if (toolEnded) break;
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(in, buffer, sizeof buffer);
        if (count > 0) bytes.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EAGAIN) break;  // the writer has closed it
    }
    close(in);
    std::ofstream(copy, std::ios::binary) << bytes;
}

const OutputTarget kOutputTargets[] = {
    {"NewFile", [](OutputScene& s) { s.output = s.pngAt = s.at("new.png"); }, nullptr,
     [](const OutputScene& s, const tess_test::ChildRun&) { EXPECT_EQ(S_IFREG | usualMode(), modeOf(s.pngAt)); }},
    {"ExistingFileKeepsItsMode",
     [](OutputScene& s) {
         s.output = s.pngAt = s.at("old.png");
         makeFile(s.output, 0604);
     },
     nullptr, [](const OutputScene& s, const tess_test::ChildRun&) { EXPECT_EQ(S_IFREG | 0604u, modeOf(s.pngAt)); }},
    {"LinkToAFile",
     [](OutputScene& s) {
         s.pngAt = s.at("real.png");
         makeFile(s.pngAt, 0640);
         s.output = s.at("link.png");
         ASSERT_EQ(0, symlink("real.png", s.output.c_str()));
     },
     nullptr,
     [](const OutputScene& s, const tess_test::ChildRun&) {
         EXPECT_EQ("real.png", linkText(s.output));
         EXPECT_EQ(S_IFREG | 0640u, modeOf(s.pngAt));
     }},
    {"DanglingLinksChained",
     [](OutputScene& s) {
         ASSERT_EQ(0, mkdir(s.at("sub").c_str(), 0755));
         s.output = s.at("first");
         ASSERT_EQ(0, symlink("sub/second", s.output.c_str()));
         ASSERT_EQ(0, symlink("../made.png", s.at("sub/second").c_str()));
         s.pngAt = s.at("made.png");
     },
     nullptr,
     [](const OutputScene& s, const tess_test::ChildRun&) {
         EXPECT_EQ("sub/second", linkText(s.output));
         EXPECT_EQ("../made.png", linkText(s.at("sub/second")));
     }},
    {"LongestName", [](OutputScene& s) { s.output = s.pngAt = s.at(std::string(255, 'n')); }, nullptr, nothing},
    {"StandardOutput", [](OutputScene& s) { s.output = "-"; }, nullptr,
     [](const OutputScene& s, const tess_test::ChildRun& run) {
         EXPECT_FALSE(std::filesystem::exists(s.at("-"))) << "a file named - was written";
         { std::ofstream(s.at("stdout.png"), std::ios::binary) << run.output; }
         DecodedImage image;
         std::string error;
         EXPECT_TRUE(readRgbPng(s.at("stdout.png"), image, error)) << error;
         EXPECT_EQ(40, image.width);
     }},
    // A device of the test's own, the twin of /dev/null: were the tool to replace what it
    // names, nothing outside the scratch directory may be what it replaces.
    {"CharacterDevice",
     [](OutputScene& s) {
         s.output = s.at("null");
         if (mknod(s.output.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
             s.skip = std::string("cannot make a device node: ") + std::strerror(errno);
             return;
         }
         const int probe = open(s.output.c_str(), O_WRONLY);
         if (probe < 0) s.skip = std::string("cannot open a device node here: ") + std::strerror(errno);
         else close(probe);
     },
     nullptr, [](const OutputScene& s, const tess_test::ChildRun&) { EXPECT_TRUE(S_ISCHR(modeOf(s.output))); }},
    {"Fifo",
     [](OutputScene& s) {
         s.fifo = s.output = s.at("fifo");
         s.pngAt = s.at("from-fifo.png");
         ASSERT_EQ(0, mkfifo(s.fifo.c_str(), 0644));
         s.reader = std::thread([&s] { drainFifo(s.fifo, s.pngAt, s.toolEnded); });
     },
     nullptr, [](const OutputScene& s, const tess_test::ChildRun&) { EXPECT_TRUE(S_ISFIFO(modeOf(s.fifo))); }},
    {"Directory", [](OutputScene& s) { s.output = s.dir; }, "is a directory", nothing},
    {"NameEndingInASlash", [](OutputScene& s) { s.output = s.at("new/"); }, "names a directory", nothing},
    {"Socket",
     [](OutputScene& s) {
         s.output = s.at("socket");
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(s.output.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, s.output.c_str(), s.output.size() + 1);
         const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(0, bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
         close(socketFd);
     },
     "is a socket, not a regular file; left as it is",
     [](const OutputScene& s, const tess_test::ChildRun&) { EXPECT_TRUE(S_ISSOCK(modeOf(s.output))); }},
    {"LinkLoop",
     [](OutputScene& s) {
         s.output = s.at("a");
         ASSERT_EQ(0, symlink("b", s.output.c_str()));
         ASSERT_EQ(0, symlink("a", s.at("b").c_str()));
     },
     "Too many levels of symbolic links", nothing},
    {"FileSizeLimit",
     [](OutputScene& s) {
         s.output = s.at("old.png");
         makeFile(s.output, 0644);
         s.prefix = {"/usr/bin/prlimit", "--fsize=1000", "--"};
     },
     "File too large", [](const OutputScene& s, const tess_test::ChildRun&) { EXPECT_EQ("earlier", readFile(s.output)); }},
};

class SnapshotOutputTarget : public SnapshotTool, public ::testing::WithParamInterface<OutputTarget> {};

TEST_P(SnapshotOutputTarget, IsWrittenAsItsKindWants) {
    const OutputTarget& c = GetParam();
    OutputScene scene;
    scene.dir = dir_;
    ASSERT_NO_FATAL_FAILURE(c.prepare(scene));
    if (!scene.skip.empty()) GTEST_SKIP() << scene.skip;
    // Run from the scratch directory, so that even a stray file lands in it.
    std::filesystem::create_directory(path("data"));
    std::filesystem::copy_file(kSourceDir + "/data/shader.txt", path("data/shader.txt"));

    // No cache of the GL driver's may be written under a file-size limit.
    const tess_test::ChildRun run = runSnapshotTool({"--size", "40x20", "--output", scene.output}, dir_,
                                                    {{"MESA_SHADER_CACHE_DISABLE", "true"}}, scene.prefix);
    scene.toolEnded = true;
    if (scene.reader.joinable()) scene.reader.join();

    if (c.refusal == nullptr) {
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(0, run.exitCode);
        EXPECT_EQ("", run.errors);
        if (!scene.pngAt.empty()) {
            DecodedImage image;
            std::string error;
            EXPECT_TRUE(readRgbPng(scene.pngAt, image, error)) << error;
            EXPECT_EQ(40, image.width);
        }
    } else {
        expectCleanFailure(run, "cannot write '" + scene.output + "': " + c.refusal);
    }
    c.check(scene, run);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
        EXPECT_NE(0u, entry.path().filename().string().rfind(".tessaloon-", 0)) << "left behind: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SnapshotOutputTarget, ::testing::ValuesIn(kOutputTargets),
                         [](const ::testing::TestParamInfo<OutputTarget>& param) {
                             return std::string(param.param.name);
                         });

// ---------------------------------------------------------------------------------------
// Ramps that draw the surface black: said in one line, drawn all the same

struct RampCase {
    const char* name;
    std::function<void(const std::string& rampPath)> make;
    bool warned;
};

void PrintTo(const RampCase& c, std::ostream* out) { *out << c.name; }

std::string levels(int zeros, const char* then, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i < zeros ? "0\n" : std::string(then) + "\n";
    return text;
}

void writeText(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The ramp as a program set to UTF-16 would save it: the BOM, then every character two bytes.
std::string utf16(const std::string& text) {
    std::string wide = "\xff\xfe";
    for (char ch : text) {
        wide += ch;
        wide += '\0';
    }
    return wide;
}

const RampCase kBlackRamps[] = {
    {"EmptyFile", [](const std::string& ramp) { writeText(ramp, ""); }, true},
    {"Directory", [](const std::string& ramp) { ASSERT_EQ(0, mkdir(ramp.c_str(), 0755)); }, true},
    // No process writes to it: opening it to read in the ordinary way would wait for ever.
    {"FifoWithoutWriter", [](const std::string& ramp) { ASSERT_EQ(0, mkfifo(ramp.c_str(), 0644)); }, true},
    {"Utf16", [](const std::string& ramp) { writeText(ramp, utf16(readFile(kSourceDir + "/data/shader.txt"))); },
     true},
    {"WordsOnly", [](const std::string& ramp) { writeText(ramp, levels(0, "light", 32)); }, true},
    {"LitOnlyWhereNothingShows", [](const std::string& ramp) { writeText(ramp, levels(15, "1.0", 32)); }, true},
    {"NegativeZeros", [](const std::string& ramp) { writeText(ramp, levels(0, "-0", 32)); }, true},
    {"LastVisibleTexelLit", [](const std::string& ramp) { writeText(ramp, levels(14, "1.0", 32)); }, false},
    {"FirstTexelOnly", [](const std::string& ramp) { writeText(ramp, "0.2\n"); }, false},
};

class SnapshotRamp : public SnapshotTool, public ::testing::WithParamInterface<RampCase> {};

TEST_P(SnapshotRamp, AllBlackIsSaidInOneLineAndDrawn) {
    const RampCase& c = GetParam();
    ASSERT_EQ(0, mkdir(path("data").c_str(), 0755));
    ASSERT_NO_FATAL_FAILURE(c.make(path("data/shader.txt")));
    const tess_test::ChildRun run = snapshot({"--size", "40x20", "--output", path("out.png")}, dir_);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(0, run.exitCode);
    if (c.warned) {
        EXPECT_EQ("tessaloon-snapshot: warning: data/shader.txt gives 0 for every texel the surface shows "
                  "(0 to 14), so the surface is drawn black\n",
                  run.errors);
    } else {
        EXPECT_EQ("", run.errors);
    }
    DecodedImage image;
    std::string error;
    EXPECT_TRUE(readRgbPng(path("out.png"), image, error)) << error;
}

INSTANTIATE_TEST_SUITE_P(Ramps, SnapshotRamp, ::testing::ValuesIn(kBlackRamps),
                         [](const ::testing::TestParamInfo<RampCase>& param) { return std::string(param.param.name); });

TEST_F(SnapshotTool, LargestFrameSideIsDrawn) {
    DecodedImage image;
    ASSERT_NO_FATAL_FAILURE(render({"--size", "4096x8"}, "wide.png", image));
    EXPECT_EQ(4096, image.width);
    EXPECT_EQ(8, image.height);
}

TEST_F(SnapshotTool, WithoutTheRampFileNothingIsDrawn) {
    expectCleanFailure(snapshot({"--output", path("out.png")}, dir_), "cannot read data/shader.txt");
    EXPECT_TRUE(entries().empty());
}

// With no EGL vendor library to be found, the context cannot be had.
TEST_F(SnapshotTool, WithoutOpenGLNothingIsWritten) {
    expectCleanFailure(snapshot({"--output", path("out.png")}, kSourceDir,
                                {{"__EGL_VENDOR_LIBRARY_FILENAMES", path("no-such-vendor.json")},
                                 {"__EGL_VENDOR_LIBRARY_DIRS", path("no-such-dir")}}),
                       "no off-screen OpenGL context: ");
    EXPECT_TRUE(entries().empty());
}

// ---------------------------------------------------------------------------------------
// The whole cycle as an animation

// One cycle at an odd width: 360 frames at the same delay, looping for ever; sampled
// frames are the frames drawn alone (the grey palette loses nothing), and when play
// starts over, frame 1 shows as the demo's frame 361 (its frame 1 again): no frame of
// the cycle is missing or shown twice at the seam.
TEST_F(SnapshotTool, AnimationIsTheCycleFrameForFrameLoopingForEver) {
    const std::string size = "97x49";
    const tess_test::ChildRun run = snapshot({"--animation", path("cycle.gif"), "--size", size});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(0, run.exitCode) << run.errors;
    EXPECT_EQ("", run.errors);
    EXPECT_EQ(std::vector<std::string>{"cycle.gif"}, entries());

    DecodedAnimation animation;
    std::string error;
    ASSERT_TRUE(readGifAnimation(path("cycle.gif"), animation, error)) << error;
    EXPECT_EQ(97, animation.width);
    EXPECT_EQ(49, animation.height);
    ASSERT_EQ(360u, animation.frames.size());
    EXPECT_EQ(0, animation.loopCount) << "does not loop for ever";
    EXPECT_EQ(std::vector<int>(360, 2), animation.delays) << "not 2/100 s a frame";

    for (const int frame : {1, 2, 3, 180, 359, 360, 361}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        DecodedImage single;
        ASSERT_NO_FATAL_FAILURE(render({"--frame", std::to_string(frame), "--size", size}, "single.png", single));
        const DecodedImage& shown =
            frame <= 360 ? animation.frames[static_cast<std::size_t>(frame - 1)] : animation.restart;
        EXPECT_TRUE(shown.rgb == single.rgb);
    }
    EXPECT_TRUE(animation.frames.back().rgb != animation.frames.front().rgb) << "the seam shows a frame twice";
}

TEST_F(SnapshotTool, UnwritableAnimationLeavesNothingBehind) {
    const std::string target = path("missing/cycle.gif");
    expectCleanFailure(snapshot({"--size", "16x8", "--animation", target}), "cannot write '" + target + "': ");
    EXPECT_TRUE(entries().empty());
}

// The animation goes where --output would: here through a link, which stays.
TEST_F(SnapshotTool, AnimationFollowsALinkToItsFile) {
    ASSERT_EQ(0, symlink("cycle.gif", path("link.gif").c_str()));
    const tess_test::ChildRun run = snapshot({"--size", "16x8", "--animation", path("link.gif")});
    EXPECT_EQ(0, run.exitCode) << run.errors;
    EXPECT_EQ("cycle.gif", std::filesystem::read_symlink(path("link.gif")).string());
    DecodedAnimation animation;
    std::string error;
    ASSERT_TRUE(readGifAnimation(path("cycle.gif"), animation, error)) << error;
    EXPECT_EQ(360u, animation.frames.size());
    EXPECT_EQ((std::vector<std::string>{"cycle.gif", "link.gif"}), entries());
}

// In a sticky folder every user may write, a link another user put where the picture is to go
// is not followed to the caller's own file elsewhere, whatever fs.protected_symlinks says (the
// outputs' own tests take the rule case by case).
TEST_F(SnapshotTool, LeavesTheFileAnotherUsersLinkLeadsToAsItWas) {
    std::string whyNot;
    const std::optional<tess_test::OtherUser> other = tess_test::otherUser(whyNot);
    if (!other) GTEST_SKIP() << whyNot;
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
    ASSERT_EQ(0, mkdir(path("shared").c_str(), 0700));
    ASSERT_EQ(0, chmod(path("shared").c_str(), 01777));
    const std::string own = scratch_.write("own.png", "earlier").string();
    const tess_test::ChildRun planted = tess_test::runAsOtherUser(*other, {"ln", "-s", own, path("shared/out.png")});
    ASSERT_EQ(0, planted.exitCode) << planted.output;

    for (const char* kind : {"--output", "--animation"}) {
        SCOPED_TRACE(kind);
        expectCleanFailure(snapshot({"--size", "16x8", kind, path("shared/out.png")}),
                           "cannot write '" + path("shared/out.png") +
                               "': leads through a symbolic link another user made in a sticky folder");
        EXPECT_EQ("earlier", readFile(own));
        EXPECT_EQ((std::vector<std::string>{"out.png"}), entries("shared"));
    }
}

// --help and --version answer among good options, wherever they stand, and draw nothing.
TEST_F(SnapshotTool, HelpAndVersionAnswerAndWriteNothing) {
    const tess_test::ChildRun help = snapshot({"--frame", "3", "--help", "--output", path("out.png")});
    EXPECT_TRUE(help.exited);
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.output.rfind("Usage: tessaloon-snapshot", 0)) << help.output;
    EXPECT_NE(std::string::npos, help.output.find("--version")) << help.output;
    EXPECT_EQ("", help.errors);

    const tess_test::ChildRun version = snapshot({"-size", "8x8", "--output", path("out.png"), "-version"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("tessaloon-snapshot " TESSALOON_VERSION "\n", version.output);
    EXPECT_EQ("", version.errors);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
