// The snapshot tool's command line: which frames, at what size, into which file,
// and how several frames are tiled into one contact sheet.
#pragma once

#include <string>
#include <vector>

#include "app/demo_identity.h"
#include "app/scene_settings.h"

// The motion repeats every 360 frames, so ten periods is more than any real use needs,
// while every frame still costs one full field update: 3600 keeps the worst run short.
constexpr int kMaxFrame = 3600;
// Per side of one frame; the off-screen surface and the read-back buffer are this big.
constexpr int kMaxFrameSide = 4096;
constexpr int kDefaultFrameWidth = kDemoWindowWidth;
constexpr int kDefaultFrameHeight = kDemoWindowHeight;

constexpr int kMaxSheetFrames = 16;
constexpr int kSheetColumns = 4;     // tiles per row, at most
constexpr int kSheetGutter = 4;      // pixels between neighbouring tiles
constexpr unsigned char kSheetGutterLevel = 255;  // white, to set the grey tiles apart
// The sheet is held whole in memory before it is written (at most 192 MiB at this side).
constexpr int kMaxSheetSide = 8192;

struct SnapshotOptions {
    std::vector<int> frames;  // strictly increasing, 1 ... kMaxFrame; one entry unless a sheet
    int width = kDefaultFrameWidth;
    int height = kDefaultFrameHeight;
    std::string output;     // the PNG; empty when the animation is asked for
    std::string animation;  // the GIF of the whole cycle; frames is then empty
    int fieldThreads = 0;   // the field update's threads; 0 for the program's default
    bool shaders = false;   // --renderer shaders: the shader renderer in place of the fixed one
    // --balls, --cells, --threshold, --speed, --camera and --ramp, as the demo reads them;
    // fieldThreads is the one above.
    SceneSettings scene;
    bool help = false;
    bool version = false;  // --version: the tool's name and version, and nothing drawn
};

// What the tool ends with on a usage error, as the demo does.
constexpr int kSnapshotUsageCode = 2;

// Reads argv[1 ...] by the demo's rules (app/common/command_line.h): the whole line, options
// in any order, --help or --version answering only a line without a fault. On a usage error
// returns false and sets error to one line without a trailing newline (the tool then ends
// with kSnapshotUsageCode); options is then unspecified.
bool parseSnapshotOptions(int argc, const char* const* argv, SnapshotOptions& options, std::string& error);

// The usage text --help prints, ending in a newline.
std::string snapshotUsage();

struct SheetLayout {
    int columns = 0;
    int rows = 0;
    int width = 0;   // whole image, pixels
    int height = 0;
};

// Tiles of tileWidth x tileHeight, kSheetColumns to a row, kSheetGutter apart.
// One frame gives a sheet that is exactly that frame.
SheetLayout layoutSheet(int frameCount, int tileWidth, int tileHeight);
// Top-left pixel of tile index (row-major, in frame order).
int sheetTileLeft(const SheetLayout& layout, int index, int tileWidth);
int sheetTileTop(const SheetLayout& layout, int index, int tileHeight);
