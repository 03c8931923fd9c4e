// Decoding PNGs for the tests through libpng, independent of any writer of the project's: the
// snapshot tool's output, which must be plain 8-bit RGB, and a compositor's screenshot, in
// whatever format it was written.
#pragma once

#include <string>
#include <vector>

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // rows top first, 3 bytes a pixel

    unsigned char level(int x, int y, int channel) const {
        return rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3u +
                   static_cast<std::size_t>(channel)];
    }
};

// Reads an 8-bit RGB PNG (no alpha, no palette, as the tool writes). On failure returns
// false and sets error.
bool readRgbPng(const std::string& path, DecodedImage& image, std::string& error);
// Reads a PNG of any format as 8-bit RGB, its alpha, if any, dropped as libpng composes it on
// black. On failure returns false and sets error.
bool readPngAsRgb(const std::string& path, DecodedImage& image, std::string& error);
