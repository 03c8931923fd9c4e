// Decoders for the icon formats the program ships, written from the formats' layouts.
#include "tests/app/win32/icon_picture.h"

#include <png.h>

#include <fstream>
#include <iterator>

namespace tess_windows_test {

namespace {

// Little-endian, low byte first, with no bounds check: the caller must already know that at + 1 is
// within b. parseIconDirectory and decodeIconImage both compare sizes before they read.
std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}

// Two little-endian halves, the low one first, so at + 3 must be within b.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

// Rows of whole 32-bit words, as bitmaps store them.
std::size_t rowBytes(int width, int bitsPerPixel) {
    // Adding 31 before the division rounds up to a whole word: 32 pixels of 4 bits are 128 bits,
    // 159 / 32 = 4 words, 16 bytes.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
}

}  // namespace

// A file that cannot be opened gives an empty vector rather than an error; the parsers then refuse
// it for its size.
std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::vector<IconEntry>> parseIconDirectory(const std::vector<std::uint8_t>& bytes, bool groupResource,
                                                         std::string& error) {
    // The entries differ only in their last field: a 2-byte id in a resource, a 4-byte offset in a
    // file.
    const std::size_t entrySize = groupResource ? 14 : 16;
    if (bytes.size() < 6 || u16(bytes, 0) != 0 || u16(bytes, 2) != 1) {
        error = "not an icon directory";
        return std::nullopt;
    }
    const std::uint32_t count = u16(bytes, 4);
    // One entry needs 22 bytes in an .ico file and 20 in a resource. A count of 0 passes and gives
    // an empty list, not a failure.
    if (bytes.size() < 6 + count * entrySize) {
        error = "icon directory cut short";
        return std::nullopt;
    }
    std::vector<IconEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * entrySize;
        IconEntry entry;
        // A size byte of 0 means 256.
        entry.width = bytes[at] == 0 ? 256 : bytes[at];
        entry.height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        entry.colourCount = bytes[at + 2];
        entry.planes = static_cast<int>(u16(bytes, at + 4));
        entry.bitsPerPixel = static_cast<int>(u16(bytes, at + 6));
        entry.bytes = u32(bytes, at + 8);
        // A 4-byte read here would run 2 bytes past a resource's 14-byte entry. The offset and
        // length are reported as stored, so whoever slices the file by them must check the range.
        entry.offsetOrId = groupResource ? u16(bytes, at + 12) : u32(bytes, at + 12);
        entries.push_back(entry);
    }
    return entries;
}

std::optional<Picture> decodeIconImage(const std::vector<std::uint8_t>& image, BitmapHeader& header,
                                       std::string& error) {
    if (image.size() < 40) {
        error = "image shorter than its bitmap header";
        return std::nullopt;
    }
    // The header is filled in before it is judged, so after a refusal for format the caller can
    // still see what the image claimed.
    header.headerSize = static_cast<int>(u32(image, 0));
    header.width = static_cast<int>(u32(image, 4));
    header.height = static_cast<int>(u32(image, 8));
    header.planes = static_cast<int>(u16(image, 12));
    header.bitsPerPixel = static_cast<int>(u16(image, 14));
    header.compression = u32(image, 16);
    const std::uint32_t coloursUsed = u32(image, 32);
    // The height must be even because it counts colour and mask rows together: a 32-pixel icon
    // says 64.
    if (header.headerSize != 40 || header.compression != 0 || header.width <= 0 || header.height <= 0 ||
        header.height % 2 != 0 || (header.bitsPerPixel != 1 && header.bitsPerPixel != 4 && header.bitsPerPixel != 8)) {
        error = "not an uncompressed palette icon image";
        return std::nullopt;
    }
    const int width = header.width;
    const int height = header.height / 2;
    // A colour count of 0 means the full palette for the depth. For 32 by 32 pixels of 4 bits that
    // is 16 entries, so colours start at 40 + 64 = 104, the mask at 104 + 16 * 32 = 616, and the
    // image ends at 616 + 4 * 32 = 744.
    const std::size_t paletteSize = coloursUsed != 0 ? coloursUsed : (1u << header.bitsPerPixel);
    const std::size_t paletteAt = 40;
    const std::size_t colourAt = paletteAt + 4 * paletteSize;
    const std::size_t colourRow = rowBytes(width, header.bitsPerPixel);
    const std::size_t maskAt = colourAt + colourRow * static_cast<std::size_t>(height);
    const std::size_t maskRow = rowBytes(width, 1);
    if (image.size() < maskAt + maskRow * static_cast<std::size_t>(height)) {
        error = "image shorter than its palette and rows";
        return std::nullopt;
    }

    Picture picture;
    picture.width = width;
    picture.height = height;
    // Each new pixel starts as (0, 0, 0, 0), which is why the loop can skip transparent ones
    // without writing.
    picture.pixels.resize(static_cast<std::size_t>(width * height));
    const unsigned pixelMask = (1u << header.bitsPerPixel) - 1u;
    for (int y = 0; y < height; ++y) {
        const std::size_t stored = static_cast<std::size_t>(height - 1 - y);  // bottom-up
        for (int x = 0; x < width; ++x) {
            const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(header.bitsPerPixel);
            const unsigned byte = image[colourAt + stored * colourRow + bit / 8];
            // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 shifts by 4 and x =
            // 1 by 0. Depths of 1, 4 and 8 divide a byte evenly, so no pixel spans two.
            const unsigned index = (byte >> (8 - header.bitsPerPixel - bit % 8)) & pixelMask;
            const unsigned maskByte = image[maskAt + stored * maskRow + static_cast<std::size_t>(x) / 8];
            const bool transparent = (maskByte >> (7 - x % 8) & 1u) != 0;
            Rgba& out = picture.pixels[static_cast<std::size_t>(y * width + x)];
            if (transparent) continue;
            // A short palette leaves some indices without a colour, such as 12 with 10 entries;
            // without this test the colour rows would be read as palette. Transparent pixels never
            // get here, so their index does not matter.
            if (index >= paletteSize) {
                error = "pixel beyond the palette";
                return std::nullopt;
            }
            const std::size_t entry = paletteAt + 4 * index;  // blue, green, red, unused
            out = Rgba{image[entry + 2], image[entry + 1], image[entry], 255};
        }
    }
    return picture;
}

std::optional<Picture> readPng(const std::string& path, std::string& error) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        return std::nullopt;
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which works from this field.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, which the loop below relies on; no
    // background is needed as the alpha channel is kept.
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        Rgba pixel{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
        if (pixel.a == 0) pixel = Rgba{};  // one spelling of transparency, as the icon has
        picture.pixels.push_back(pixel);
    }
    return picture;
}

}  // namespace tess_windows_test
