// Parses bytes as a ramp file and compares each texel with the leading number of
// the piece of text it comes from.
#include "ramp_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/shading_ramp.h"

namespace {

constexpr std::size_t kPieceLength = 254;  // characters per read: a 255-byte buffer

// One read of the parser: at most kPieceLength characters, ending early just after a
// newline. Returns how many of the input's bytes the piece takes.
std::size_t nextPiece(const std::uint8_t* data, std::size_t size, char (&piece)[kPieceLength + 1]) {
    std::size_t length = 0;
    while (length < size && length < kPieceLength) {
        const char c = static_cast<char>(data[length]);
        piece[length++] = c;
        if (c == '\n') break;
    }
    piece[length] = '\0';
    return length;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool isGrey(const RampTexel& t, float level) {
    return sameBits(t.r, level) && sameBits(t.g, level) && sameBits(t.b, level);
}

std::string wrongTexel(const char* what, int texel) {
    return std::string(what) + " at texel " + std::to_string(texel);
}

}  // namespace

std::string checkRampParse(const std::uint8_t* data, std::size_t size) {
    // glibc's fmemopen of zero bytes fails its first read without raising end-of-file,
    // which no real file does; /dev/null is the empty file as fopen gives it.
    std::FILE* file = size == 0 ? std::fopen("/dev/null", "r")
                                : fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (file == nullptr) return "the bytes cannot be opened as a stream";
    const ShadingRamp ramp = readShadingRamp(file);
    std::fclose(file);

    int pieces = 0;
    std::size_t offset = 0;
    char piece[kPieceLength + 1];
    while (pieces < kShadingRampSize && offset < size) {
        offset += nextPiece(data + offset, size - offset, piece);
        if (!isGrey(ramp.texels[pieces], static_cast<float>(std::atof(piece))))
            return wrongTexel("not the leading number of its line", pieces);
        ++pieces;
    }
    // The read that meets the end of the file may store the last line once more;
    // nothing after that is ever written.
    for (int i = pieces; i < kShadingRampSize; ++i) {
        const bool repeat = i == pieces && pieces > 0 && isGrey(ramp.texels[i], ramp.texels[i - 1].r);
        if (!repeat && !isGrey(ramp.texels[i], 0.0f))
            return wrongTexel("not 0 though the file does not supply it", i);
    }
    return {};
}
