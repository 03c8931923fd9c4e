// readShadingRamp: the ramp file's text to 32 grey levels. Apart from the renderers' uploads so
// that every front end, the page included, reads a ramp by the same rules.
#include "render/shading_ramp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// fgets keeps one byte for the terminator, so a line arrives in pieces of at most 254 characters.
constexpr int kLineBufferSize = 255;

// -1 when the number strtod reads from text is written with a minus sign, else 1.
double textSign(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    return *text == '-' ? -1.0 : 1.0;
}

// Only a regular file is opened at all: opening a device can act by itself (a terminal would
// become the controlling one of a process that has none, and its ^C would then end the demo),
// and opening a FIFO for reading waits for a writer, possibly for ever. So the name is looked
// at first, and opened without waiting and without taking a terminal in case it changed
// meanwhile, fstat then telling what was opened. Windows has no such files (nor the flags),
// and there text mode is asked for as fopen's "r" asks for it.
#ifdef O_NONBLOCK
constexpr int kNoWaiting = O_NONBLOCK;
#else
constexpr int kNoWaiting = 0;
#endif
#ifdef O_NOCTTY
constexpr int kNoTerminal = O_NOCTTY;
#else
constexpr int kNoTerminal = 0;
#endif
#ifdef O_TEXT
constexpr int kTextMode = O_TEXT;
#else
constexpr int kTextMode = 0;
#endif

// Whether what was opened is the file that was looked at. Windows' C library gives no file
// identity through stat (no inode, and fstat's device is the descriptor): only its kind counts there.
bool sameFile(const struct stat& named, const struct stat& opened) {
#ifdef _WIN32
    static_cast<void>(named);
    static_cast<void>(opened);
    return true;
#else
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
#endif
}

}  // namespace

std::FILE* openShadingRampFile(const char* path) {
    struct stat named {};
    if (stat(path, &named) != 0) return nullptr;
    if (!S_ISREG(named.st_mode)) return nullptr;
    const int descriptor = open(path, O_RDONLY | kNoWaiting | kNoTerminal | kTextMode);
    if (descriptor < 0) return nullptr;
    struct stat opened {};
    std::FILE* file = nullptr;
    // The file that was looked at; a regular file's reads never wait, so the flag may stay.
    if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && sameFile(named, opened)) {
        file = fdopen(descriptor, "r");
    }
    if (file == nullptr) close(descriptor);
    return file;
}

ShadingRamp readShadingRamp(std::FILE* file) {
    ShadingRamp ramp;
    if (file == nullptr) return ramp;

    char line[kLineBufferSize];
    int count = 0;
    // Testing fgets itself rather than feof before it: a final line without a newline still
    // gives its texel, and a read that finds nothing more stores nothing.
    while (count < kShadingRampSize && std::fgets(line, kLineBufferSize, file) != nullptr) {
        // Only the leading number counts, by atof's rules: it stops at the first character
        // that cannot continue the number (so also at an embedded NUL). strtod is what atof
        // is defined as; called directly, MinGW's C99 strtod serves the Windows build instead
        // of msvcrt's atof, so both builds read "inf", "nan" and hex alike and round the same.
        // The double is rounded to the stored float here, once; beyond float range that is an
        // IEEE infinity, which the ramp keeps, as it keeps every value unvalidated.
        // A line with no number gives +0 on every build: MinGW's strtod would keep the sign
        // of a lone "-" and answer -0 where glibc answers +0.
        // A NaN is the plain quiet NaN with the sign the text writes: musl's strtod (the web
        // build's) gives "-nan" no sign where glibc and MinGW keep it.
        char* end = nullptr;
        double parsed = std::strtod(line, &end);
        if (std::isnan(parsed)) parsed = std::copysign(std::numeric_limits<double>::quiet_NaN(), textSign(line));
        const float value = end == line ? 0.0f : static_cast<float>(parsed);
        ramp.texels[count] = RampTexel{value, value, value};
        ++count;
    }
    return ramp;
}

ShadingRamp readShadingRampFile(const char* path) {
    ShadingRamp ramp;
    if (std::FILE* file = openShadingRampFile(path)) {
        ramp = readShadingRamp(file);
        std::fclose(file);
    }
    return ramp;
}

bool readNamedShadingRampFile(const char* path, ShadingRamp& ramp, std::string& why) {
    std::FILE* file = openShadingRampFile(path);
    const int openError = errno;
    if (file == nullptr) {
        struct stat status {};
        const bool somethingElse = stat(path, &status) == 0 && !S_ISREG(status.st_mode);
        why = somethingElse ? "not a regular file" : std::strerror(openError);
        return false;
    }
    ramp = readShadingRamp(file);
    std::fclose(file);
    return true;
}
