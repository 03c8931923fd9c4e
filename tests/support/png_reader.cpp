// PNG decoding through libpng's simplified reading interface.
#include "tests/support/png_reader.h"

#include <png.h>

#include <cstring>

namespace {

// Works in libpng's two steps: the first reads the header and reports the file's own format, the
// second decodes the pixels. A failure before the second leaves image untouched.
bool readPng(const std::string& path, bool rgbOnly, DecodedImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = png.message;
        return false;
    }
    // The tool's promise is plain 8-bit RGB; anything else would be converted silently below.
    if (rgbOnly && png.format != PNG_FORMAT_RGB) {
        error = "not 8-bit RGB (format " + std::to_string(png.format) + ")";
        png_image_free(&png);
        return false;
    }
    // Asks libpng to convert to this format. It must be set before PNG_IMAGE_SIZE, which computes
    // the buffer from it: 4 x 2 pixels take 24 bytes.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    // With no background colour given, libpng composes transparent pixels onto what the buffer
    // holds, so the zero fill above is what makes them black. Stride 0 means rows packed without
    // padding.
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace

bool readRgbPng(const std::string& path, DecodedImage& image, std::string& error) {
    return readPng(path, true, image, error);
}

bool readPngAsRgb(const std::string& path, DecodedImage& image, std::string& error) {
    return readPng(path, false, image, error);
}
