// Parsing of the snapshot tool's options, by the rules the demo reads its own by
// (app/common/command_line.h). Numbers are taken strictly: plain decimal digits and nothing
// else, so "12abc", "+3", " 4" and "1e3" are refused, not half-read.
#include "tools/snapshot/snapshot_options.h"

#include <cstdint>
#include <utility>

#include "app/common/command_line.h"
#include "app/common/program_io.h"
#include "field/field_threads.h"  // kMaxFieldThreads
#include "tools/snapshot/animation_file.h"

namespace {

// The rule texts are kept apart from the checks so that parseFrame and parseSheet end their
// refusals with the same words, and the limit shown is the one enforced: "expected a whole number
// from 1 to 3600".
std::string frameRule() { return "expected a whole number from 1 to " + std::to_string(kMaxFrame); }
std::string sizeRule() {
    return "expected WxH, each side a whole number from 1 to " + std::to_string(kMaxFrameSide);
}

// A whole number from 1 to maximum written as decimal digits only; false otherwise,
// including for values too large to hold in an int.
bool parseBoundedNumber(const std::string& text, int maximum, int& value) {
    // Read in 64 bits and narrowed only after the range check: a number that passed is at most
    // maximum, itself an int, so the cast loses nothing. On refusal value keeps what it held.
    std::uint64_t number = 0;
    if (!parseWholeNumber(text, 10, static_cast<std::uint64_t>(maximum), number)) return false;
    value = static_cast<int>(number);
    return true;
}

// Writes frame only on success; on refusal error quotes the text as given and adds the rule.
bool parseFrame(const std::string& text, int& frame, std::string& error) {
    if (parseBoundedNumber(text, kMaxFrame, frame)) return true;
    error = "bad frame number " + quotedValue(text) + ": " + frameRule();
    return false;
}

// Splits at the first 'x', lower case only: "640x480" gives 640 and 480, while "640x480x2" leaves
// "480x2" for the height, which is refused because it is not all digits. When only the height is
// bad, width has already been overwritten, so a caller must not use either after false.
bool parseSize(const std::string& text, int& width, int& height, std::string& error) {
    const std::string::size_type cross = text.find('x');
    // The npos test has to come first. Without it "640" would pass as 640x640, since substr(0,
    // npos) is the whole text and npos + 1 wraps round to 0.
    if (cross == std::string::npos ||
        !parseBoundedNumber(text.substr(0, cross), kMaxFrameSide, width) ||
        !parseBoundedNumber(text.substr(cross + 1), kMaxFrameSide, height)) {
        error = "bad size " + quotedValue(text) + ": " + sizeRule();
        return false;
    }
    return true;
}

// Reads the comma-separated list item by item into frames, stopping at the first bad one. The list
// is emptied first, so a repeated --sheet replaces the earlier one instead of adding to it. On
// false frames may hold the items read so far; on true it holds from 1 to kMaxSheetFrames of them.
bool parseSheet(const std::string& text, std::vector<int>& frames, std::string& error) {
    frames.clear();
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = text.find(',', start);
        // After a trailing comma start equals the text's length, which substr accepts: the item is
        // then empty and goes through the same number check as the others.
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Tested before the item is parsed, so a 17th item is refused for the count whatever it
        // holds, and the list never grows past the limit.
        if (static_cast<int>(frames.size()) == kMaxSheetFrames) {
            error = "too many frames in --sheet: at most " + std::to_string(kMaxSheetFrames);
            return false;
        }
        int frame = 0;
        if (!parseBoundedNumber(item, kMaxFrame, frame)) {
            error = "bad frame number " + quotedValue(item) + " in --sheet: " + frameRule();
            return false;
        }
        // Frames are drawn by stepping the animation forward only, and a tile order
        // other than the drawing order would be a second, hidden rule.
        if (!frames.empty() && frame <= frames.back()) {
            // Equal neighbours are refused too: "5,5" reports "5 follows 5", and "10,5" reports "5
            // follows 10".
            error = "frames in --sheet must increase: " + std::to_string(frame) + " follows " +
                    std::to_string(frames.back());
            return false;
        }
        frames.push_back(frame);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// The values double as indexes into kOptions and into the parser's given array, so an enumerator
// and its table row must be added at the same position.
enum class Option { kHelp, kVersion, kFrame, kSheet, kSize, kOutput, kAnimation, kThreads, kRenderer };

// The reader's table, in the order of Option; -h is --help's short form; then the scene's
// options, the parameters by their own names (app/scene_settings.h) and the ramp.
constexpr CommandOption kOptions[] = {
    {"help", false},  {"version", false},   {"frame", true},   {"sheet", true},     {"size", true},
    {"output", true}, {"animation", true},  {"threads", true}, {"renderer", true},  {"h", false},
    {"balls", true},  {"cells", true},      {"threshold", true}, {"speed", true},   {"camera", true},
    {"ramp", true},
};
// These three are positions in kOptions counted from 0: "h" is row 9, "balls" 10 and "ramp" 15. A
// row inserted above any of them moves it, and the constant must move too.
constexpr int kShortHelp = 9;
constexpr int kFirstSceneOption = 10;
constexpr int kRampOption = 15;

// A scene option's value read into scene: false, with the refusal in error, when it is bad.
bool readSceneOption(const CommandArgument& argument, SceneSettings& scene, std::string& error) {
    // The ramp is a file name, not one of the scene parameters, so it is taken here before the
    // lookup by name. The path is only stored at this point.
    if (argument.option == kRampOption) {
        if (argument.value.empty()) {
            error = argument.written + " needs a file name";
            return false;
        }
        scene.rampPath = argument.value;
        return true;
    }
    // kBalls is just a starting value for the lookup to replace. The lookup's outcome is not
    // checked, so the rows from "balls" to "camera" must carry names findSceneParameter knows.
    SceneParameter parameter = SceneParameter::kBalls;
    findSceneParameter(kOptions[argument.option].name, parameter);
    // A null pointer means the value was accepted and stored in scene; otherwise the text returned
    // is the reason, appended to the message.
    if (const char* refusal = readSceneParameter(parameter, argument.value, scene)) {
        error = "bad value " + quotedValue(argument.value) + " for " + argument.written + ": " + refusal;
        return false;
    }
    return true;
}

}  // namespace

// Works in two stages: the loop checks each value by itself and stores it, then the rules between
// options are applied once the whole line is known, so the order of options does not matter to
// them. A repeated option that takes a value overrides its earlier use.
bool parseSnapshotOptions(int argc, const char* const* argv, SnapshotOptions& options, std::string& error) {
    options = SnapshotOptions{};
    // Records which options appeared, apart from their values: --frame and --sheet both fill
    // options.frames, so the fields alone could not show that both were given.
    bool given[sizeof kOptions / sizeof kOptions[0]] = {};
    CommandLineReader reader(argc, argv, kOptions, sizeof kOptions / sizeof kOptions[0], false);
    for (CommandArgument argument; reader.next(argument);) {
        given[argument.option] = true;
        // Scene options leave the loop body here, so the cast to Option below sees only rows 0 to
        // 8, once "h" has been mapped to kHelp.
        if (argument.option >= kFirstSceneOption) {
            if (!readSceneOption(argument, options.scene, error)) return false;
            continue;
        }
        const std::string& name = argument.written;
        const std::string& value = argument.value;
        switch (argument.option == kShortHelp ? Option::kHelp : static_cast<Option>(argument.option)) {
        case Option::kHelp:
        case Option::kVersion:
            // The first of them asked for is the answer.
            if (!options.help && !options.version) {
                (argument.option == static_cast<int>(Option::kVersion) ? options.version : options.help) = true;
            }
            break;
        case Option::kFrame: {
            int frame = 0;
            if (!parseFrame(value, frame, error)) return false;
            options.frames.assign(1, frame);
            break;
        }
        case Option::kSheet:
            if (!parseSheet(value, options.frames, error)) return false;
            break;
        case Option::kSize:
            if (!parseSize(value, options.width, options.height, error)) return false;
            break;
        case Option::kThreads:
            if (!parseBoundedNumber(value, kMaxFieldThreads, options.fieldThreads)) {
                error = "bad thread count " + quotedValue(value) + ": expected a whole number from 1 to " +
                        std::to_string(kMaxFieldThreads);
                return false;
            }
            break;
        case Option::kRenderer:
            if (value != "fixed" && value != "shaders") {
                error = "bad renderer " + quotedValue(value) + ": expected fixed or shaders";
                return false;
            }
            // Assigned both ways, so a later "--renderer fixed" undoes an earlier "--renderer
            // shaders".
            options.shaders = value == "shaders";
            break;
        case Option::kOutput:
        case Option::kAnimation:
            if (value.empty()) {
                error = name + " needs a file name";
                return false;
            }
            (argument.option == static_cast<int>(Option::kOutput) ? options.output : options.animation) = value;
            break;
        }
    }
    // The loop ends both at the end of the line and at a fault of the reader's, and only error()
    // tells them apart. This must precede the checks below, since given may be incomplete after a
    // fault.
    if (!reader.error().empty()) {
        error = reader.error();
        return false;
    }

    const auto isGiven = [&](Option option) { return given[static_cast<int>(option)]; };
    if (isGiven(Option::kAnimation)) {
        // The animation is the whole cycle, so which frames and where they go are settled.
        for (const auto& [other, otherOption] :
             {std::pair{"--frame", Option::kFrame}, {"--sheet", Option::kSheet}, {"--output", Option::kOutput}}) {
            // The first match in this list is reported, not the first on the command line: with
            // --sheet and --frame both beside --animation, the message names --frame.
            if (isGiven(otherOption)) {
                error = std::string("--animation and ") + other + " exclude each other";
                return false;
            }
        }
    } else if (isGiven(Option::kFrame) && isGiven(Option::kSheet)) {
        error = "--frame and --sheet exclude each other";
        return false;
    }
    // A line without a fault that asks for an answer needs nothing more.
    if (options.help || options.version || isGiven(Option::kAnimation)) return true;

    if (!isGiven(Option::kOutput)) {
        error = "no output file: give --output PATH or --animation PATH";
        return false;
    }
    // Reached only for a PNG, so the default of frame 1 never fills frames for an animation.
    if (options.frames.empty()) options.frames.assign(1, 1);

    // A single frame always passes, its side being at most 4096, but two frames 4096 wide do not:
    // 2 * 4096 + 4 = 8196, over 8192.
    const SheetLayout layout = layoutSheet(static_cast<int>(options.frames.size()), options.width, options.height);
    if (layout.width > kMaxSheetSide || layout.height > kMaxSheetSide) {
        error = "sheet too large: " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                " pixels, at most " + std::to_string(kMaxSheetSide) + " a side";
        return false;
    }
    return true;
}

// Limits and defaults come from the constants, but the 360-frame period, the 50 frames a second
// and the default of at most 8 threads are written into the text and must be edited by hand if
// they change.
std::string snapshotUsage() {
    const std::string maxFrame = std::to_string(kMaxFrame);
    const std::string maxSide = std::to_string(kMaxFrameSide);
    return "Usage: tessaloon-snapshot --output PATH [--frame N | --sheet N1,N2,...] [--size WxH] [--threads N]\n"
           "                         [--renderer fixed|shaders] [SCENE OPTION]...\n"
           "       tessaloon-snapshot --animation PATH [--size WxH] [--threads N] [--renderer fixed|shaders]\n"
           "                         [SCENE OPTION]...\n"
           "Draws frames of the Tessaloon animation off-screen, exactly as the demo's window\n"
           "shows them, and writes them as one PNG, or the whole cycle as a looping GIF.\n"
           "Run it from the directory holding data/shader.txt: the shading ramp is read from\n"
           "there, as the demo reads it.\n"
           "\n"
           "  --output PATH      the PNG to write, - for standard output; a file appears whole\n"
           "                     or not at all, a link is followed (in a sticky folder all may\n"
           "                     write, only yours or the folder owner's), a device or FIFO is\n"
           "                     written to\n"
           "  --frame N          the N-th frame the demo draws, 1 to " + maxFrame + " (default 1);\n"
           "                     the motion repeats every 360 frames\n"
           "  --sheet N1,N2,...  a contact sheet of up to " + std::to_string(kMaxSheetFrames) +
           " frames, in increasing order,\n"
           "                     " + std::to_string(kSheetColumns) + " to a row\n"
           "  --animation PATH   the GIF to write: frames 1 to " + std::to_string(kAnimationFrames) +
           ", the whole cycle, looping\n"
           "                     for ever at 50 frames a second; it appears whole or not at all\n"
           "  --size WxH         pixels of each frame, 1 to " + maxSide + " a side (default " +
           std::to_string(kDefaultFrameWidth) + "x" + std::to_string(kDefaultFrameHeight) + ");\n"
           "                     a sheet may be at most " + std::to_string(kMaxSheetSide) + " pixels a side\n"
           "  --threads N        share the field update among N threads, 1 to " + std::to_string(kMaxFieldThreads) +
           "\n"
           "                     (default: one per processor it may use, at most 8); the\n"
           "                     pictures are the same at any count\n"
           "  --renderer R       fixed (the default): the demo's fixed-function OpenGL stream;\n"
           "                     shaders: the shader renderer on OpenGL 3.3, falling back to\n"
           "                     fixed, with a line on standard error, where 3.3 cannot be had\n"
           "  --balls N, --cells N, --threshold X, --speed X, --camera Y,P,Z, --ramp FILE\n"
           "                     the scene as the demo's same options draw it (tessaloon --help);\n"
           "                     frame N at a speed is the demo's N-th frame at that speed\n"
           "  --help             print this and exit\n"
           "  --version          print the version and exit\n";
}

// Gutters lie only between tiles, so there is one fewer than tiles each way. Six frames of 320x240
// take 4 columns and (6 + 3) / 4 = 2 rows: 4 * 320 + 3 * 4 = 1292 wide, 2 * 240 + 4 = 484 high.
// frameCount must be at least 1, or columns is 0 and the tile functions below divide by it.
SheetLayout layoutSheet(int frameCount, int tileWidth, int tileHeight) {
    SheetLayout layout;
    layout.columns = frameCount < kSheetColumns ? frameCount : kSheetColumns;
    layout.rows = (frameCount + kSheetColumns - 1) / kSheetColumns;
    layout.width = layout.columns * tileWidth + (layout.columns - 1) * kSheetGutter;
    layout.height = layout.rows * tileHeight + (layout.rows - 1) * kSheetGutter;
    return layout;
}

// In that six-frame sheet, tile 5 is in column 5 % 4 = 1 and starts at 324. tileWidth must be the
// one the layout was made with.
int sheetTileLeft(const SheetLayout& layout, int index, int tileWidth) {
    return (index % layout.columns) * (tileWidth + kSheetGutter);
}

// The row comes from dividing by columns, not rows: tile 5 is in row 5 / 4 = 1, so its top is at
// 244 and its bottom edge at 484, the sheet's height.
int sheetTileTop(const SheetLayout& layout, int index, int tileHeight) {
    return (index / layout.columns) * (tileHeight + kSheetGutter);
}
