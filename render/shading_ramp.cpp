// Reads the grey levels of the toon shading from the ramp file and makes them the 1D texture
// the filled pass samples.
#include "render/shading_ramp.h"

#include "render/gl.h"

#include <cstdlib>

namespace {

// fgets keeps one byte for the terminator, so a line arrives in pieces of at most 254 characters.
constexpr int kLineBufferSize = 255;

unsigned int gShadingRampTexture = 0;

}  // namespace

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
        char* end = nullptr;
        const double parsed = std::strtod(line, &end);
        const float value = end == line ? 0.0f : static_cast<float>(parsed);
        ramp.texels[count] = RampTexel{value, value, value};
        ++count;
    }
    return ramp;
}

void loadShadingRamp() {
    ShadingRamp ramp;
    if (std::FILE* file = std::fopen("data/shader.txt", "r")) {
        ramp = readShadingRamp(file);
        std::fclose(file);
    }

    GLuint texture = 0;
    glGenTextures(1, &texture);
    gShadingRampTexture = texture;
    glBindTexture(GL_TEXTURE_1D, texture);
    // Nearest filtering is what makes the bands hard-edged; the wrap mode stays at its default.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    static_assert(sizeof(RampTexel) == 3 * sizeof(float), "texels must pack as GL_RGB floats");
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, kShadingRampSize, 0, GL_RGB, GL_FLOAT, ramp.texels);
}

unsigned int shadingRampTexture() { return gShadingRampTexture; }
