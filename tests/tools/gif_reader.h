// Decoding of the snapshot tool's animated GIFs for the tests, through giflib, independent
// of the tool's writer: every frame composited as a viewer shows it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/png_reader.h"

struct DecodedAnimation {
    int width = 0;
    int height = 0;
    std::vector<DecodedImage> frames;  // the picture shown after each frame, in order
    // What shows when play starts over: the first frame drawn over what the last left.
    DecodedImage restart;
    std::vector<int> delays;  // per frame, hundredths of a second
    int loopCount = -1;       // from the looping block; 0 is for ever, -1 when there is none
};

// On failure returns false and sets error.
bool readGifAnimation(const std::string& path, DecodedAnimation& animation, std::string& error);
