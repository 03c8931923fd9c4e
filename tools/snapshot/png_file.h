// An 8-bit RGB image and its encoding as a PNG.
#pragma once

#include <string>
#include <vector>

class OutputFile;

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // rows top first, 3 bytes a pixel, no padding

    RgbImage() = default;
    RgbImage(int imageWidth, int imageHeight, unsigned char level)
        : width(imageWidth), height(imageHeight),
          pixels(static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight) * 3u, level) {}
};

// Encodes the image as a PNG into output, which is left to be committed. False with error set
// to one line when the encoder fails; a failed write is kept by output, for its commit to report.
bool writePng(const RgbImage& image, OutputFile& output, std::string& error);
