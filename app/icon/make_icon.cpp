// Writes the program's icons: the hand-drawn picture (app/icon/icon_picture.h) as the 32 x 32,
// 16-colour Windows icon and as a 32 x 32 PNG, and a frame of the demo as a PNG of any size
// the desktop asks for (app/icon/frame_icon.h), run where data/shader.txt is.
//
//   tessaloon-make-icon tessaloon.ico tessaloon-32.png
//   tessaloon-make-icon --frame SIZE tessaloon-SIZE.png
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/common/program_io.h"
#include "app/icon/frame_icon.h"
#include "app/icon/icon_picture.h"
#include "render/shading_ramp.h"

namespace {

struct Pixel {
    int paletteIndex = 0;  // black where transparent, as the icon format wants under its mask
    bool transparent = true;
};

// False (with a message) when the picture holds a character it does not define.
bool readPicture(std::vector<Pixel>& pixels) {
    pixels.assign(kIconSize * kIconSize, Pixel{});
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const char c = kIconPicture[y][x];
            const int index = iconPaletteIndex(c);
            if (index == kIconUndefined) {
                std::fprintf(stderr, "tessaloon-make-icon: unknown picture character '%c'\n", c);
                return false;
            }
            Pixel& pixel = pixels[static_cast<std::size_t>(y * kIconSize + x)];
            pixel.transparent = index == kIconTransparent;
            pixel.paletteIndex = pixel.transparent ? 0 : index;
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
    constexpr unsigned kPaletteBytes = kIconPaletteSize * 4;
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
    putU8(out, kIconPaletteSize);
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
    for (int i = 0; i < kIconPaletteSize; ++i) {
        const unsigned grey = static_cast<unsigned>(iconGrey(i));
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
RgbaPicture rgbaPicture(const std::vector<Pixel>& pixels) {
    RgbaPicture picture;
    picture.width = kIconSize;
    picture.height = kIconSize;
    for (const Pixel& pixel : pixels) {
        const unsigned grey = pixel.transparent ? 0u : static_cast<unsigned>(iconGrey(pixel.paletteIndex));
        for (int c = 0; c < 3; ++c) picture.rgba.push_back(static_cast<std::uint8_t>(grey));
        picture.rgba.push_back(pixel.transparent ? 0u : 255u);
    }
    return picture;
}

bool writePng(const char* path, const RgbaPicture& picture) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path, 0, picture.rgba.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "tessaloon-make-icon: cannot write %s: %s\n", quotedValue(path).c_str(), image.message);
        return false;
    }
    return true;
}

int usage() {
    std::fputs("usage: tessaloon-make-icon ICON-FILE PNG-FILE\n"
               "       tessaloon-make-icon --frame SIZE PNG-FILE\n",
               stderr);
    return 2;
}

// The frame icon: the ramp must be there, as a picture drawn without it would be all black.
int writeFrameIcon(const char* sizeText, const char* path) {
    char* end = nullptr;
    const long size = std::strtol(sizeText, &end, 10);
    if (end == sizeText || *end != '\0' || size < kFrameIconSmallest || size > kFrameIconLargest) {
        std::fprintf(stderr, "tessaloon-make-icon: --frame takes a size of %d to %d pixels, not %s\n",
                     kFrameIconSmallest, kFrameIconLargest, quotedValue(sizeText).c_str());
        return 2;
    }
    std::FILE* rampFile = openShadingRampFile(kShadingRampPath);
    if (rampFile == nullptr) {
        std::fprintf(stderr, "tessaloon-make-icon: cannot read %s (run it where data/ is)\n", kShadingRampPath);
        return 1;
    }
    const ShadingRamp ramp = readShadingRamp(rampFile);
    std::fclose(rampFile);
    RgbaPicture picture;
    std::string error;
    if (!drawFrameIcon(kFrameIconFrame, static_cast<int>(size), ramp, picture, error)) {
        std::fprintf(stderr, "tessaloon-make-icon: %s\n", error.c_str());
        return 1;
    }
    return writePng(path, picture) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!keepStandardDescriptorsOpen()) return 1;
    if (argc == 4 && std::string(argv[1]) == "--frame") return writeFrameIcon(argv[2], argv[3]);
    if (argc != 3) return usage();
    std::vector<Pixel> pixels;
    if (!readPicture(pixels)) return 1;
    if (!writeFile(argv[1], encodeIcon(pixels))) return 1;
    if (!writePng(argv[2], rgbaPicture(pixels))) return 1;
    return 0;
}
