// The fixed-function renderer (fixed_renderer.h): its start, resize, frame and stop, and
// the GL state, projection, camera and ramp texture they set.
#include "render/fixed/fixed_renderer.h"

#include "render/gl.h"  // before <GL/glu.h>, which needs what it brings on Windows

#include <GL/glu.h>

#include "render/camera.h"
#include "render/renderer.h"
#include "render/toon_look.h"

bool FixedFunctionRenderer::start(const ShadingRamp& ramp, const GLFlavour&) {
    initGLState();
    deleteShadingRamp(rampTexture_);
    rampTexture_ = uploadShadingRamp(ramp);
    return true;
}

void FixedFunctionRenderer::resize(int width, int height, double) { setFixedProjection(width, height); }

void FixedFunctionRenderer::beginFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadCamera();
}

void FixedFunctionRenderer::drawSurface(const CubeGrid& grid, const SurfaceClassification& below) {
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, rampTexture_);
    grid.drawSurface(below);
}

void FixedFunctionRenderer::stop() { deleteShadingRamp(rampTexture_); }

void initGLState() {
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    glClearColor(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, kBackgroundAlpha);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);

    glShadeModel(GL_SMOOTH);
    // Culling keeps GL's own defaults (back faces culled, counter-clockwise in front): the
    // surface's outside is its counter-clockwise side, and the outline pass flips the culled
    // face itself and puts it back.
    glEnable(GL_CULL_FACE);
    // The ramp texture alone shades the surface.
    glDisable(GL_LIGHTING);

    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_LINE_SMOOTH);
}

void setFixedProjection(int width, int height) {
    // A minimised or zero-height client area would make the aspect ratio infinite.
    if (height == 0) {
        height = 1;
    }
    glViewport(0, 0, width, height);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kCameraFieldOfViewDegrees, static_cast<double>(width) / static_cast<double>(height),
                   kCameraNear, kCameraFar);

    // Frames only ever touch the model-view matrix from here on.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void loadCamera() {
    glLoadIdentity();
    gluLookAt(kCameraEye.x, kCameraEye.y, kCameraEye.z, kCameraCentre.x, kCameraCentre.y, kCameraCentre.z,
              kCameraUp.x, kCameraUp.y, kCameraUp.z);
}

unsigned int uploadShadingRamp(const ShadingRamp& ramp) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_1D, texture);
    // Nearest filtering is what makes the bands hard-edged; the wrap mode stays at its default.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    static_assert(sizeof(RampTexel) == 3 * sizeof(float), "texels must pack as GL_RGB floats");
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, kShadingRampSize, 0, GL_RGB, GL_FLOAT, ramp.texels);
    return texture;
}

void deleteShadingRamp(unsigned int& texture) {
    if (texture == 0) return;
    const GLuint name = texture;
    glDeleteTextures(1, &name);
    texture = 0;
}
