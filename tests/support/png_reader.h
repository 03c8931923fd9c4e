// Decoding of the snapshot tool's PNG output for the tests, independent of the tool's writer.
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
