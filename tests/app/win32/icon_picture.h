// Reading the program's icon back, independently of its generator: the .ico directory, the
// group-icon resource that points into RT_ICON, the BMP-in-ICO image, and the PNG (libpng).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tess_windows_test {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // rows from the top; a transparent pixel is (0, 0, 0, 0)
    const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// One image as an .ico directory or a group-icon resource describes it. The last field is the
// file offset in an .ico file and the RT_ICON id in a group-icon resource.
struct IconEntry {
    int width = 0;
    int height = 0;
    int colourCount = 0;
    int planes = 0;
    int bitsPerPixel = 0;
    std::uint32_t bytes = 0;
    std::uint32_t offsetOrId = 0;
};

struct BitmapHeader {
    int headerSize = 0;
    int width = 0;
    int height = 0;  // colour rows and mask rows together
    int planes = 0;
    int bitsPerPixel = 0;
    std::uint32_t compression = 0;
};

std::vector<std::uint8_t> readFileBytes(const std::string& path);

// The directory of an .ico file (16-byte entries) or of a group-icon resource (14-byte entries).
std::optional<std::vector<IconEntry>> parseIconDirectory(const std::vector<std::uint8_t>& bytes, bool groupResource,
                                                         std::string& error);

// A palette image as .ico files and RT_ICON resources hold it: the bitmap header, the palette,
// the colour rows and the transparency-mask rows, both bottom-up.
std::optional<Picture> decodeIconImage(const std::vector<std::uint8_t>& image, BitmapHeader& header,
                                       std::string& error);

std::optional<Picture> readPng(const std::string& path, std::string& error);

}  // namespace tess_windows_test
