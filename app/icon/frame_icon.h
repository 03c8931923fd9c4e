// The program's icon at the sizes software centres and docks ask for: a frame of the demo drawn
// off-screen by the shader renderer, the surface cut out of its background and framed square.
// - the frame is the one the demo draws as its frame-th, with the ramp given;
// - the surface fills the square but for a margin of 1/32 of its side, with the outline at
//   1/16 of the side, as the 32-pixel one has it, so that it reads alike at every size;
// - drawn 4 times as large and averaged down, which smooths its edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/shading_ramp.h"

constexpr int kFrameIconFrame = 90;  // the three balls side by side, two of them merging
constexpr int kFrameIconSmallest = 16;
constexpr int kFrameIconLargest = 512;

struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top first, 4 bytes a pixel, alpha not premultiplied
};

// A size x size picture (kFrameIconSmallest to kFrameIconLargest) of the frame; false, with
// error, when no OpenGL 3.3 context can be had off-screen or the surface leaves the view.
bool drawFrameIcon(int frame, int size, const ShadingRamp& ramp, RgbaPicture& picture, std::string& error);
