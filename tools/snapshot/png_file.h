// An 8-bit RGB image and its writing as a PNG file that appears whole or not at all.
#pragma once

#include <string>
#include <vector>

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // rows top first, 3 bytes a pixel, no padding

    RgbImage() = default;
    RgbImage(int imageWidth, int imageHeight, unsigned char level)
        : width(imageWidth), height(imageHeight),
          pixels(static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight) * 3u, level) {}
};

// Encodes the image into a temporary file beside path and renames it into place, so a
// reader of path sees the old file or the complete new one. On failure the temporary is
// removed, path is untouched, and error is one line naming path and the cause.
bool writePngFile(const RgbImage& image, const std::string& path, std::string& error);

// The same for bytes already encoded.
bool writeFileBytes(const std::vector<unsigned char>& bytes, const std::string& path, std::string& error);
