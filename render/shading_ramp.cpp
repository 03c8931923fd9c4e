// Reads the grey levels of the toon shading from the ramp file and makes them the 1D texture
// the filled pass samples. The reader itself is read_shading_ramp.cpp, shared with the web build.
#include "render/shading_ramp.h"

#include "render/gl.h"

namespace {

unsigned int gShadingRampTexture = 0;

}  // namespace

void loadShadingRamp() {
    ShadingRamp ramp;
    if (std::FILE* file = openShadingRampFile("data/shader.txt")) {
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

void unloadShadingRamp() {
    if (gShadingRampTexture == 0) return;
    const GLuint texture = gShadingRampTexture;
    glDeleteTextures(1, &texture);
    gShadingRampTexture = 0;
}

unsigned int shadingRampTexture() { return gShadingRampTexture; }
