// Writes the program's icon, three overlapping toon-shaded discs with black outlines, as the
// 32 x 32, 16-colour Windows icon and as a 32 x 32 PNG of the same picture.
//
//   tessaloon-make-icon tessaloon.ico tessaloon-32.png
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/common/program_io.h"

namespace {

constexpr int kIconSize = 32;
constexpr int kPaletteSize = 16;

// The picture, top row first. '.' is transparent, '#' the black outline, and a hex digit
// d the grey 17 * d of the palette (the discs use the toon bands 6, 8, a, c and e).
constexpr const char* kPicture[kIconSize] = {
    "................................",
    "................................",
    "................................",
    "...................#####........",
    "......#########..#########......",
    ".....###eccaa#####eeccaaa##.....",
    "....##eeeccaaa8##eeeccaaa8##....",
    "...##eeecccaaa88##ecccaaa88##...",
    "...##eeccccaaa88##cccaaa888##...",
    "..##ccccccaaaa886##caaaa8886#...",
    "..##cccccaaaa8886##aaaa88866#...",
    "..##cccaaaaa88866##aaa888666#...",
    "..##aaaaaaa888866##aa8888666#...",
    "..##aaaaaa8888#####88888666##...",
    "..##aaaa8888#########866666##...",
    "...##88888###eecccaa###666##....",
    "...##88888##eeeccaaa8##66##.....",
    "....##666##eeecccaaa88####......",
    ".....###6#ceecccaaaa886#........",
    "......####ccccccaaa8886##.......",
    "........##ccccaaaaa8886##.......",
    "........##aaaaaaaa88866##.......",
    "........##aaaaaa8888666##.......",
    "........##aaaaa88886666##.......",
    ".........#8888888866666#........",
    ".........##88888866666##........",
    "..........##886666666##.........",
    "..........###6666666###.........",
    "............#########...........",
    "..............#####.............",
    "................................",
    "................................",
};

struct Pixel {
    int paletteIndex = 0;  // black where transparent, as the icon format wants under its mask
    bool transparent = true;
};

int greyOf(int paletteIndex) { return 17 * paletteIndex; }

// False (with a message) when the picture holds a character it does not define.
bool readPicture(std::vector<Pixel>& pixels) {
    pixels.assign(kIconSize * kIconSize, Pixel{});
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const char c = kPicture[y][x];
            Pixel& pixel = pixels[static_cast<std::size_t>(y * kIconSize + x)];
            if (c == '.') continue;
            pixel.transparent = false;
            if (c == '#') {
                pixel.paletteIndex = 0;
            } else if (c >= '1' && c <= '9') {
                pixel.paletteIndex = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                pixel.paletteIndex = c - 'a' + 10;
            } else {
                std::fprintf(stderr, "tessaloon-make-icon: unknown picture character '%c'\n", c);
                return false;
            }
        }
    }
    return true;
}

void putU8(std::vector<unsigned char>& out, unsigned value) { out.push_back(static_cast<unsigned char>(value & 0xffu)); }
void putU16(std::vector<unsigned char>& out, unsigned value) {
    putU8(out, value);
    putU8(out, value >> 8);
}
void putU32(std::vector<unsigned char>& out, std::uint32_t value) {
    putU16(out, value & 0xffffu);
    putU16(out, value >> 16);
}

// An icon file of one image: the directory, then a BMP without its file header whose height
// counts the colour rows and the transparency-mask rows together, both stored bottom-up.
std::vector<unsigned char> encodeIcon(const std::vector<Pixel>& pixels) {
    constexpr unsigned kHeaderSize = 40;
    constexpr unsigned kPaletteBytes = kPaletteSize * 4;
    constexpr unsigned kColourRowBytes = kIconSize / 2;  // 4 bits a pixel, already a multiple of 4
    constexpr unsigned kMaskRowBytes = kIconSize / 8;    // 1 bit a pixel, already a multiple of 4
    constexpr unsigned kBitsBytes = (kColourRowBytes + kMaskRowBytes) * kIconSize;
    constexpr unsigned kImageBytes = kHeaderSize + kPaletteBytes + kBitsBytes;
    constexpr unsigned kDirectoryBytes = 6 + 16;

    std::vector<unsigned char> out;
    putU16(out, 0);  // reserved
    putU16(out, 1);  // an icon, not a cursor
    putU16(out, 1);  // one image
    putU8(out, kIconSize);
    putU8(out, kIconSize);
    putU8(out, kPaletteSize);
    putU8(out, 0);
    putU16(out, 1);  // planes
    putU16(out, 4);  // bits per pixel
    putU32(out, kImageBytes);
    putU32(out, kDirectoryBytes);

    putU32(out, kHeaderSize);
    putU32(out, kIconSize);
    putU32(out, 2 * kIconSize);
    putU16(out, 1);
    putU16(out, 4);
    putU32(out, 0);  // uncompressed
    putU32(out, kBitsBytes);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0);  // every colour of the 4-bit palette
    putU32(out, 0);
    for (int i = 0; i < kPaletteSize; ++i) {
        const unsigned grey = static_cast<unsigned>(greyOf(i));
        putU8(out, grey);  // blue, green, red, unused
        putU8(out, grey);
        putU8(out, grey);
        putU8(out, 0);
    }
    for (int y = kIconSize - 1; y >= 0; --y) {
        for (int x = 0; x < kIconSize; x += 2) {
            const Pixel& left = pixels[static_cast<std::size_t>(y * kIconSize + x)];
            const Pixel& right = pixels[static_cast<std::size_t>(y * kIconSize + x + 1)];
            putU8(out, static_cast<unsigned>(left.paletteIndex << 4 | right.paletteIndex));
        }
    }
    for (int y = kIconSize - 1; y >= 0; --y) {
        for (int x = 0; x < kIconSize; x += 8) {
            unsigned bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (pixels[static_cast<std::size_t>(y * kIconSize + x + bit)].transparent) bits |= 0x80u >> bit;
            }
            putU8(out, bits);
        }
    }
    return out;
}

bool writeFile(const char* path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "tessaloon-make-icon: cannot write %s\n", quotedValue(path).c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) std::fprintf(stderr, "tessaloon-make-icon: cannot write %s\n", quotedValue(path).c_str());
    return written && closed;
}

// RGBA, so the desktop sees the same transparency the icon's mask gives.
bool writePng(const char* path, const std::vector<Pixel>& pixels) {
    std::vector<unsigned char> rgba;
    rgba.reserve(pixels.size() * 4);
    for (const Pixel& pixel : pixels) {
        const unsigned grey = pixel.transparent ? 0u : static_cast<unsigned>(greyOf(pixel.paletteIndex));
        putU8(rgba, grey);
        putU8(rgba, grey);
        putU8(rgba, grey);
        putU8(rgba, pixel.transparent ? 0u : 255u);
    }

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = kIconSize;
    image.height = kIconSize;
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "tessaloon-make-icon: cannot write %s: %s\n", quotedValue(path).c_str(), image.message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!keepStandardDescriptorsOpen()) return 1;
    if (argc != 3) {
        std::fputs("usage: tessaloon-make-icon ICON-FILE PNG-FILE\n", stderr);
        return 2;
    }
    std::vector<Pixel> pixels;
    if (!readPicture(pixels)) return 1;
    if (!writeFile(argv[1], encodeIcon(pixels))) return 1;
    if (!writePng(argv[2], pixels)) return 1;
    return 0;
}
