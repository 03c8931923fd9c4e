// Parsing of the snapshot tool's options. Numbers are taken strictly: plain decimal
// digits and nothing else, so "12abc", "+3", " 4" and "1e3" are refused, not half-read.
#include "tools/snapshot/snapshot_options.h"

#include <cstring>
#include <utility>

#include "app/common/program_io.h"
#include "field/field_threads.h"  // kMaxFieldThreads
#include "tools/snapshot/animation_file.h"

namespace {

std::string frameRule() { return "expected a whole number from 1 to " + std::to_string(kMaxFrame); }
std::string sizeRule() {
    return "expected WxH, each side a whole number from 1 to " + std::to_string(kMaxFrameSide);
}

// A whole number from 1 to maximum written as decimal digits only; false otherwise,
// including for values too large to hold in an int.
bool parseBoundedNumber(const std::string& text, int maximum, int& value) {
    if (text.empty()) return false;
    long long accumulated = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        accumulated = accumulated * 10 + (ch - '0');
        if (accumulated > maximum) return false;  // stops before any overflow
    }
    if (accumulated < 1) return false;
    value = static_cast<int>(accumulated);
    return true;
}

bool parseFrame(const std::string& text, int& frame, std::string& error) {
    if (parseBoundedNumber(text, kMaxFrame, frame)) return true;
    error = "bad frame number " + quotedValue(text) + ": " + frameRule();
    return false;
}

bool parseSize(const std::string& text, int& width, int& height, std::string& error) {
    const std::string::size_type cross = text.find('x');
    if (cross == std::string::npos ||
        !parseBoundedNumber(text.substr(0, cross), kMaxFrameSide, width) ||
        !parseBoundedNumber(text.substr(cross + 1), kMaxFrameSide, height)) {
        error = "bad size " + quotedValue(text) + ": " + sizeRule();
        return false;
    }
    return true;
}

bool parseSheet(const std::string& text, std::vector<int>& frames, std::string& error) {
    frames.clear();
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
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
            error = "frames in --sheet must increase: " + std::to_string(frame) + " follows " +
                    std::to_string(frames.back());
            return false;
        }
        frames.push_back(frame);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool isHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

}  // namespace

bool parseSnapshotOptions(int argc, const char* const* argv, SnapshotOptions& options, std::string& error) {
    options = SnapshotOptions{};
    // --help or --version anywhere is the answer, whatever else is given; --help first.
    for (int i = 1; i < argc; ++i) {
        options.help = options.help || isHelp(argv[i]);
        options.version = options.version || std::strcmp(argv[i], "--version") == 0;
    }
    if (options.help || options.version) return true;

    bool frameGiven = false, sheetGiven = false, sizeGiven = false, outputGiven = false, animationGiven = false,
         threadsGiven = false, rendererGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasValue = false;
        const std::string::size_type equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            hasValue = true;
        }

        bool* given = nullptr;
        if (name == "--frame") given = &frameGiven;
        else if (name == "--sheet") given = &sheetGiven;
        else if (name == "--size") given = &sizeGiven;
        else if (name == "--output") given = &outputGiven;
        else if (name == "--animation") given = &animationGiven;
        else if (name == "--threads") given = &threadsGiven;
        else if (name == "--renderer") given = &rendererGiven;
        if (given == nullptr) {
            error = "unknown option " + quotedValue(argv[i]) + " (see --help)";
            return false;
        }
        if (*given) {
            error = name + " given twice";
            return false;
        }
        *given = true;
        if (!hasValue) {
            if (i + 1 == argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }

        if (name == "--frame") {
            int frame = 0;
            if (!parseFrame(value, frame, error)) return false;
            options.frames.assign(1, frame);
        } else if (name == "--sheet") {
            if (!parseSheet(value, options.frames, error)) return false;
        } else if (name == "--size") {
            if (!parseSize(value, options.width, options.height, error)) return false;
        } else if (name == "--threads") {
            if (!parseBoundedNumber(value, kMaxFieldThreads, options.fieldThreads)) {
                error = "bad thread count " + quotedValue(value) + ": expected a whole number from 1 to " +
                        std::to_string(kMaxFieldThreads);
                return false;
            }
        } else if (name == "--renderer") {
            if (value != "fixed" && value != "shaders") {
                error = "bad renderer " + quotedValue(value) + ": expected fixed or shaders";
                return false;
            }
            options.shaders = value == "shaders";
        } else {
            if (value.empty()) {
                error = name + " needs a file name";
                return false;
            }
            (name == "--output" ? options.output : options.animation) = value;
        }
    }

    if (animationGiven) {
        // The animation is the whole cycle, so which frames and where they go are settled.
        for (const auto& [other, otherGiven] : {std::pair{"--frame", frameGiven}, {"--sheet", sheetGiven},
                                                {"--output", outputGiven}}) {
            if (otherGiven) {
                error = std::string("--animation and ") + other + " exclude each other";
                return false;
            }
        }
        return true;
    }

    if (frameGiven && sheetGiven) {
        error = "--frame and --sheet exclude each other";
        return false;
    }
    if (!outputGiven) {
        error = "no output file: give --output PATH or --animation PATH";
        return false;
    }
    if (options.frames.empty()) options.frames.assign(1, 1);

    const SheetLayout layout = layoutSheet(static_cast<int>(options.frames.size()), options.width, options.height);
    if (layout.width > kMaxSheetSide || layout.height > kMaxSheetSide) {
        error = "sheet too large: " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                " pixels, at most " + std::to_string(kMaxSheetSide) + " a side";
        return false;
    }
    return true;
}

std::string snapshotUsage() {
    const std::string maxFrame = std::to_string(kMaxFrame);
    const std::string maxSide = std::to_string(kMaxFrameSide);
    return "Usage: tessaloon-snapshot --output PATH [--frame N | --sheet N1,N2,...] [--size WxH] [--threads N]\n"
           "                         [--renderer fixed|shaders]\n"
           "       tessaloon-snapshot --animation PATH [--size WxH] [--threads N] [--renderer fixed|shaders]\n"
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
           "  --help             print this and exit\n"
           "  --version          print the version and exit\n";
}

SheetLayout layoutSheet(int frameCount, int tileWidth, int tileHeight) {
    SheetLayout layout;
    layout.columns = frameCount < kSheetColumns ? frameCount : kSheetColumns;
    layout.rows = (frameCount + kSheetColumns - 1) / kSheetColumns;
    layout.width = layout.columns * tileWidth + (layout.columns - 1) * kSheetGutter;
    layout.height = layout.rows * tileHeight + (layout.rows - 1) * kSheetGutter;
    return layout;
}

int sheetTileLeft(const SheetLayout& layout, int index, int tileWidth) {
    return (index % layout.columns) * (tileWidth + kSheetGutter);
}

int sheetTileTop(const SheetLayout& layout, int index, int tileHeight) {
    return (index / layout.columns) * (tileHeight + kSheetGutter);
}
