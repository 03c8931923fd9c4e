// PNG writing through libpng, into a temporary file that is renamed over the target
// only once every byte is on disk.
#include "tools/snapshot/png_file.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct PngFailure {
    char message[256] = {};
    int savedErrno = 0;  // errno as libpng's failing write left it
};

void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->savedErrno = errno;
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

// libpng's warnings would be stray lines on standard error; none can affect the file.
void onPngWarning(png_structp, png_const_charp) {}

// Only plain locals are live across setjmp here, so the long jump skips no destructor.
bool encodePng(std::FILE* file, const RgbImage& image, PngFailure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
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

// The mode a plain fopen would have given: mkstemp makes its file private to the owner.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Writes through encode (which returns the cause of a failure, or "" when done) into a
// temporary file beside path, renamed over path once every byte is on disk.
template <typename Encode>
bool writeFileWhole(const std::string& path, std::string& error, Encode encode) {
    // Same directory as the target, so the rename stays on one file system.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }

    std::string cause;
    std::FILE* file = nullptr;
    if (fchmod(descriptor, newFileMode()) != 0 || (file = fdopen(descriptor, "wb")) == nullptr) {
        cause = std::strerror(errno);
        close(descriptor);
    } else {
        cause = encode(file);
        if (cause.empty() && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
            cause = std::strerror(errno);
        }
        if (std::fclose(file) != 0 && cause.empty()) cause = std::strerror(errno);
        if (cause.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) cause = std::strerror(errno);
    }

    if (!cause.empty()) {
        unlink(temporary.c_str());
        error = "cannot write " + path + ": " + cause;
        return false;
    }
    return true;
}

}  // namespace

bool writePngFile(const RgbImage& image, const std::string& path, std::string& error) {
    return writeFileWhole(path, error, [&image](std::FILE* file) -> std::string {
        PngFailure failure;
        if (encodePng(file, image, failure)) return "";
        return std::ferror(file) && failure.savedErrno != 0 ? std::strerror(failure.savedErrno) : failure.message;
    });
}

bool writeFileBytes(const std::vector<unsigned char>& bytes, const std::string& path, std::string& error) {
    return writeFileWhole(path, error, [&bytes](std::FILE* file) -> std::string {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return "";
        return std::strerror(errno);
    });
}
