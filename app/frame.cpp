// The frame as every front end draws it: the window's GL state, its resize handler, the
// scene's start-up data and one frame's drawing. Nothing here knows which platform it runs on.
#include "app/frame.h"

#include "render/gl.h"  // before <GL/glu.h>, which needs what it brings on Windows

#include <GL/glu.h>
#include <cstdio>

#include "app/demo_identity.h"
#include "field/metaballs.h"
#include "render/shading_ramp.h"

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

bool startScene() {
    initGLState();
    buildSineTable();
    loadShadingRamp();
    if (!initMetaballs()) {
        std::fputs("tessaloon: cannot allocate the cube grid storage\n", stderr);
        return false;
    }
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

void drawFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadCamera();
    updateMetaballField();

    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, shadingRampTexture());
    gCubeGrid.drawSurface(kThreshold);
}
