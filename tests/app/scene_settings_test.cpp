// The scene's parameters as every front end reads them (the options, the address, the panel,
// the sliders, the registry): tables of the values taken and refused, the text they are
// written back as, what the title says of them, and the demo's options that carry them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/scene_settings.h"

namespace {

using P = SceneParameter;

struct Taken {
    P parameter;
    const char* text;
    const char* writtenBack;  // sceneParameterText of what was read
};

void PrintTo(const Taken& c, std::ostream* out) { *out << sceneParameterName(c.parameter) << " '" << c.text << "'"; }

// Each range's ends, leading zeros, a decimal comma, the thousandths' rounding (a half up),
// trailing zeros dropped, and fractions of no exact binary form read back to the same float.
TEST(SceneParameters, TakeValuesInTheirRangesAndWriteThemBackToTheSameBits) {
    const Taken cases[] = {
        {P::kBalls, "1", "1"},           {P::kBalls, "64", "64"},          {P::kBalls, "016", "16"},
        {P::kCells, "8", "8"},           {P::kCells, "256", "256"},        {P::kThreshold, "0.25", "0.25"},
        {P::kThreshold, "4", "4"},       {P::kThreshold, "1.125", "1.125"}, {P::kThreshold, "0.3", "0.3"},
        {P::kThreshold, "1,5", "1.5"},   {P::kThreshold, "2.50", "2.5"},   {P::kSpeed, "0.1", "0.1"},
        {P::kSpeed, "10", "10"},         {P::kSpeed, "1.0", "1"},          {P::kSpeed, "0.3333", "0.333"},
        {P::kSpeed, "0.1235", "0.124"},  {P::kSpeed, "0.12349", "0.123"},  {P::kSpeed, "0.0995", "0.1"},
        {P::kSpeed, "2,5", "2.5"},       {P::kCamera, "0,0,0", "0,0,0"},   {P::kCamera, "359,-80,8", "359,-80,8"},
        {P::kCamera, "10,80,-4", "10,80,-4"},
    };
    for (const Taken& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        SceneSettings settings;
        ASSERT_EQ(readSceneParameter(c.parameter, c.text, settings), nullptr);
        const std::string written = sceneParameterText(c.parameter, settings);
        EXPECT_EQ(written, c.writtenBack);
        SceneSettings again;
        ASSERT_EQ(readSceneParameter(c.parameter, written, again), nullptr);
        EXPECT_EQ(std::memcmp(&again.field.threshold, &settings.field.threshold, sizeof(float)), 0);
        EXPECT_EQ(again.speed, settings.speed);
        EXPECT_TRUE(again.camera == settings.camera);
    }
}

struct Refused {
    P parameter;
    const char* text;
};

void PrintTo(const Refused& c, std::ostream* out) { *out << sceneParameterName(c.parameter) << " '" << c.text << "'"; }

// Beyond the ends, signs, spaces, exponents, hexadecimal, words, half-written fractions and
// numbers too large to hold: refused with the range's words, the settings untouched.
TEST(SceneParameters, RefuseAnythingElseInTheWordsOfTheirRange) {
    const Refused cases[] = {
        {P::kBalls, "0"},         {P::kBalls, "65"},         {P::kBalls, ""},          {P::kBalls, "-1"},
        {P::kBalls, "+3"},        {P::kBalls, " 4"},         {P::kBalls, "4 "},        {P::kBalls, "3.0"},
        {P::kBalls, "1e1"},       {P::kBalls, "0x10"},       {P::kBalls, "99999999999999999999999"},
        {P::kCells, "7"},         {P::kCells, "257"},        {P::kThreshold, "0.24"},  {P::kThreshold, "4.01"},
        {P::kThreshold, "-1"},    {P::kThreshold, "inf"},    {P::kThreshold, "nan"},   {P::kThreshold, "1e0"},
        {P::kThreshold, ".5"},    {P::kThreshold, "5."},     {P::kThreshold, "1..2"},  {P::kThreshold, "1.2.3"},
        {P::kThreshold, ""},      {P::kSpeed, "0.09"},       {P::kSpeed, "10.001"},    {P::kSpeed, "0"},
        {P::kSpeed, "fast"},      {P::kSpeed, "1/2"},        {P::kCamera, "360,0,0"},  {P::kCamera, "0,81,0"},
        {P::kCamera, "0,0,9"},    {P::kCamera, "0,0,-5"},    {P::kCamera, "-1,0,0"},   {P::kCamera, "1,2"},
        {P::kCamera, "1,2,3,4"},  {P::kCamera, "1, 2, 3"},   {P::kCamera, ""},
    };
    const char* const rules[] = {"expected a whole number from 1 to 64", "expected a whole number from 8 to 256",
                                 "expected a number from 0.25 to 4", "expected a number from 0.1 to 10",
                                 "expected YAW,PITCH,ZOOM: yaw 0 to 359 degrees, pitch -80 to 80, zoom steps -4 to 8"};
    for (const Refused& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        SceneSettings settings;
        const char* refusal = readSceneParameter(c.parameter, c.text, settings);
        ASSERT_NE(refusal, nullptr);
        EXPECT_STREQ(refusal, rules[static_cast<int>(c.parameter)]);
        for (const P parameter : kSceneParameters) EXPECT_TRUE(sceneParameterIsDefault(parameter, settings));
    }
}

std::string described(const SceneSettings& settings) {
    std::string text;
    describeSceneParameters(settings, text);
    return text;
}

// The title's words: nothing at the defaults, then what differs, in one order.
TEST(SceneParameters, AreDescribedOnlyWhereTheyDifferFromTheDefaults) {
    SceneSettings settings;
    EXPECT_EQ(described(settings), "");
    settings.field.balls = 1;
    EXPECT_EQ(described(settings), "1 ball");
    settings.field.balls = 16;
    settings.field.cells = 128;
    settings.field.threshold = 1.125f;
    settings.speed = 500;
    settings.camera = CameraOrbit{30, -10, 2};
    EXPECT_EQ(described(settings), "16 balls, 128 cells, threshold 1.125, speed 0.5, camera 30,-10,2");
    settings = SceneSettings{};
    settings.speed = 2000;
    EXPECT_EQ(described(settings), "speed 2");
}

struct OptionsCase {
    const char* name;
    std::vector<const char*> arguments;
    const char* error;  // the refusal's whole line; nullptr for a run
};

// The demo's options of the parameters: refused in one line naming the option as written
// and quoting the value, as every other option is.
TEST(SceneOptions, AreRefusedInOneLineAsTheOtherOptionsAre) {
    const OptionsCase cases[] = {
        {"Balls", {"--balls", "0"}, "bad value '0' for --balls: expected a whole number from 1 to 64"},
        {"CellsOneDash", {"-cells=7"}, "bad value '7' for -cells: expected a whole number from 8 to 256"},
        {"Threshold", {"--threshold", "1e0"}, "bad value '1e0' for --threshold: expected a number from 0.25 to 4"},
        {"SpeedControlBytes", {"--speed=1\n"}, "bad value '1\\n' for --speed: expected a number from 0.1 to 10"},
        {"Camera", {"--camera", "0,90,0"},
         "bad value '0,90,0' for --camera: expected YAW,PITCH,ZOOM: yaw 0 to 359 degrees, pitch -80 to 80, zoom "
         "steps -4 to 8"},
        {"NoValue", {"--speed"}, "--speed needs a value"},
        {"Twice", {"--balls", "3", "--balls", "4"}, "--balls given twice"},
        {"EmptyRamp", {"--ramp="}, "--ramp needs a file name"},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv = {"tessaloon"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine result = parseCommandLine(static_cast<int>(argv.size()), argv.data(), nullptr);
        EXPECT_EQ(result.action, CommandAction::kRefuse);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(SceneOptions, CarryTheSceneItStartsFrom) {
    const char* const argv[] = {"tessaloon", "--balls", "16", "--cells=128", "--threshold", "1.5", "-speed", "0.5",
                                "--camera", "30,-10,2", "--ramp", "ramps/other.txt"};
    const CommandLine result = parseCommandLine(12, argv, nullptr);
    ASSERT_EQ(result.action, CommandAction::kRun) << result.error;
    const SceneSettings& scene = result.options.scene;
    EXPECT_EQ(scene.field.balls, 16);
    EXPECT_EQ(scene.field.cells, 128);
    EXPECT_EQ(scene.field.threshold, 1.5f);
    EXPECT_EQ(scene.speed, 500);
    EXPECT_TRUE(scene.camera == (CameraOrbit{30, -10, 2}));
    EXPECT_EQ(scene.rampPath, "ramps/other.txt");

    // Without them, the scene is the program's own, also in a hack's window.
    const char* const plain[] = {"tessaloon", "--root"};
    const SceneSettings defaults = parseCommandLine(2, plain, "0x2a").options.scene;
    for (const P parameter : kSceneParameters) EXPECT_TRUE(sceneParameterIsDefault(parameter, defaults));
    EXPECT_EQ(defaults.rampPath, "");
}

}  // namespace
