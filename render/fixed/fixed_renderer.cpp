// The fixed-function renderer (fixed_renderer.h): its start, resize, frame and stop, and
// the GL state, projection, camera and ramp texture they set.
#include "render/fixed/fixed_renderer.h"

#include "render/gl.h"  // before <GL/glu.h>, which needs what it brings on Windows

#include <GL/glu.h>

#include <cstdio>
#include <cstring>

#include "render/camera.h"
#include "render/gl_version.h"
#include "render/renderer.h"
#include "render/toon_look.h"

namespace {

// OpenGL 3.0's and 3.2's names for what a context is, which a GL 1.1 header (Windows') lacks.
constexpr GLenum kContextFlags = 0x821E;
constexpr GLint kForwardCompatibleBit = 0x1;
constexpr GLenum kContextProfileMask = 0x9126;
constexpr GLint kCompatibilityProfileBit = 0x2;

const char* contextVersion() { return reinterpret_cast<const char*>(glGetString(GL_VERSION)); }

}  // namespace

bool fixedFunctionPipelineOffered() {
    const char* version = contextVersion();
    int major = 0;
    int minor = 0;
    // No context current (a Windows window whose context could not be had, which draws
    // nothing) or no version to read: nothing to refuse.
    if (!parseGLVersion(version, major, minor)) return true;
    if (std::strncmp(version, "OpenGL ES", 9) == 0) return false;
    if (major < 3) return true;
    bool offered = true;
    if (major == 3 && minor == 0) {
        // Only a forward-compatible 3.0 context drops the old pipeline.
        GLint flags = 0;
        glGetIntegerv(kContextFlags, &flags);
        offered = (flags & kForwardCompatibleBit) == 0;
    } else if (major == 3 && minor == 1) {
        // 3.1 has no profiles: the old pipeline is there exactly with GL_ARB_compatibility
        // (and without it the extension string itself is gone).
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        offered = namesWord(extensions, "GL_ARB_compatibility");
    } else {
        GLint profile = 0;
        glGetIntegerv(kContextProfileMask, &profile);
        offered = (profile & kCompatibilityProfileBit) != 0;
    }
    // What the asking raised (a name the context does not know) is not the first frame's.
    for (int kind = 0; kind < 8 && glGetError() != GL_NO_ERROR; ++kind) {
    }
    return offered;
}

bool FixedFunctionRenderer::start(const ShadingRamp& ramp, const GLFlavour& flavour) {
    if (!fixedFunctionPipelineOffered()) {
        int major = 0;
        int minor = 0;
        parseGLVersion(contextVersion(), major, minor);
        std::fprintf(stderr,
                     "%s: cannot start the fixed-function renderer: the context's OpenGL %d.%d has no fixed-function "
                     "pipeline, which only a compatibility profile or a version before 3.2 has\n",
                     flavour.program, major, minor);
        return false;
    }
    initGLState();
    deleteShadingRamp(rampTexture_);
    rampTexture_ = uploadShadingRamp(ramp);
    return true;
}

void FixedFunctionRenderer::resize(int width, int height, double) { setFixedProjection(width, height); }

void FixedFunctionRenderer::beginFrame(const Camera& camera) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadCamera(camera);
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

void loadCamera(const Camera& camera) {
    glLoadIdentity();
    const CameraVector& e = camera.eye;
    const CameraVector& c = camera.centre;
    const CameraVector& u = camera.up;
    gluLookAt(e.x, e.y, e.z, c.x, c.y, c.z, u.x, u.y, u.z);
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
