// PNG encoding through libpng, its bytes handed to an OutputFile as they come.
#include "tools/snapshot/png_file.h"

#include <png.h>

#include <cstdio>

#include "tools/snapshot/output_file.h"

namespace {

struct PngTarget {
    OutputFile* output = nullptr;
    char message[256] = {};
};

void onPngError(png_structp png, png_const_charp message) {
    auto* target = static_cast<PngTarget*>(png_get_error_ptr(png));
    std::snprintf(target->message, sizeof target->message, "%s", message);
    png_longjmp(png, 1);
}

// libpng's warnings would be stray lines on standard error; none can affect the file.
void onPngWarning(png_structp, png_const_charp) {}

// A failed write is kept by the output and reported at its commit; the rest of the encoding
// then costs nothing but time.
void onPngWrite(png_structp png, png_bytep data, png_size_t size) {
    static_cast<PngTarget*>(png_get_io_ptr(png))->output->write(data, size);
}

void onPngFlush(png_structp) {}

}  // namespace

// Only plain locals are live across setjmp here, so the long jump skips no destructor.
bool writePng(const RgbImage& image, OutputFile& output, std::string& error) {
    PngTarget target;
    target.output = &output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, onPngError, onPngWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot encode the PNG: out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = std::string("cannot encode the PNG: ") + target.message;
        return false;
    }
    png_set_write_fn(png, &target, onPngWrite, onPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 3u;
    for (int row = 0; row < image.height; ++row) {
        png_write_row(png, image.pixels.data() + static_cast<std::size_t>(row) * stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
