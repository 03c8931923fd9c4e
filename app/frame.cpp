// The frame as every front end draws it: the window's GL state, its resize handler, the
// scene's start-up data and one frame's drawing. Nothing here knows which platform it runs on.
#include "app/frame.h"

#include "render/gl.h"  // before <GL/glu.h>, which needs what it brings on Windows

#include <GL/glu.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "app/demo_identity.h"
#include "field/metaballs.h"
#include "render/shading_ramp.h"

#ifdef TESSALOON_GL_CHECK
namespace {

const char* glErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";  // newer than Windows' GL 1.1 header
    default: return "of an unknown kind";
    }
}

// The errors GL has recorded since it was last asked, named on one line; any state mistake
// stops the program, so that no run drawing frames (a test that reads no output least of all)
// passes one by. GL_OUT_OF_MEMORY is no state mistake: the driver raises it when the buffers of
// the window it draws into vanish under a frame (another program destroying the window a
// screensaver hack draws into, before its destruction reaches us), so it is taken and let pass.
void stopOnGLErrors() {
    // With no context current (the frames after a window's close) there is nothing to ask.
    if (glGetString(GL_VERSION) == nullptr) return;
    char names[512] = "";
    std::size_t length = 0;
    // GL keeps one flag per kind of error, fewer than eight; the bound only guards against a
    // GL that never answers "no error".
    for (int kind = 0; kind < 8; ++kind) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        if (error == GL_OUT_OF_MEMORY) continue;
        const int written = std::snprintf(names + length, sizeof names - length, "%s%s (0x%04X)",
                                          length == 0 ? "" : ", ", glErrorName(error), error);
        length += static_cast<std::size_t>(written);
    }
    if (length == 0) return;
    std::fprintf(stderr, "tessaloon: OpenGL error %s after drawing a frame\n", names);
    std::abort();
}

}  // namespace
#endif

void handleResize(int width, int height) {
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

void initGLState() {
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    glClearColor(0.7f, 0.7f, 0.7f, 0.0f);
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

bool startScene(int fieldThreads) {
    initGLState();
    buildSineTable();
    loadShadingRamp();
    if (!initMetaballs()) {
        std::fputs("tessaloon: cannot allocate the cube grid storage\n", stderr);
        return false;
    }
    startMetaballThreads(fieldThreads);
    return true;
}

void stopScene() {
    unloadShadingRamp();
    releaseMetaballs();
}

void loadCamera() {
    glLoadIdentity();
    gluLookAt(kCameraEye.x, kCameraEye.y, kCameraEye.z, kCameraCentre.x, kCameraCentre.y, kCameraCentre.z,
              kCameraUp.x, kCameraUp.y, kCameraUp.z);
}

void drawFrame(int steps) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadCamera();
    updateMetaballField(steps);

    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, shadingRampTexture());
    gCubeGrid.drawSurface(gSurfaceClassification);
#ifdef TESSALOON_GL_CHECK
    stopOnGLErrors();
#endif
}
