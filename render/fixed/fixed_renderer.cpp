// The fixed-function renderer: OpenGL 1.1's pipeline, the GLU camera and the per-cube stream
// of CubeGrid::drawSurface (render/fixed/fixed_surface.cpp), exactly as the demo has always drawn.
// Where it differs from its sibling (render/shaders/shader_renderer.cpp): GL keeps the matrices
// (gluPerspective, gluLookAt) and the ramp is a 1D texture of float texels; every crossed cube
// is sent at once in immediate mode, its filled triangles and then its back faces as
// 10.1-pixel smoothed lines, so a frame is thousands of small batches where the shader
// renderer's is a few draw calls.
#include "render/fixed/fixed_renderer.h"

#include "render/gl.h"  // before <GL/glu.h>, which needs what it brings on Windows

#include <GL/glu.h>

#include "render/camera.h"
#include "render/renderer.h"
#include "render/toon_look.h"

namespace {

unsigned int gShadingRampTexture = 0;

bool startFixed(const ShadingRamp& ramp, const GLFlavour&) {
    initGLState();
    uploadShadingRamp(ramp);
    return true;
}

void resizeFixed(int width, int height, double) { setFixedProjection(width, height); }

void beginFixedFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadCamera();
}

void drawFixedSurface(const CubeGrid& grid, const SurfaceClassification& below) {
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, shadingRampTexture());
    grid.drawSurface(below);
}

// The per-cube stream classifies every cube from its corners' values.
constexpr Renderer kFixedFunctionRenderer = {"fixed", startFixed, resizeFixed, beginFixedFrame, drawFixedSurface,
                                             unloadShadingRamp, FieldDetail::kEveryVertex};

}  // namespace

const Renderer& fixedFunctionRenderer() { return kFixedFunctionRenderer; }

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

void uploadShadingRamp(const ShadingRamp& ramp) {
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
