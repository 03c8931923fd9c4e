// The web renderer's camera against the desktop's: the matrices GL holds after the frame's
// resize handler and camera, bit for bit, so that the ramp coordinates computed from them are
// the desktop's too.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "app/egl/egl_context.h"
#include "app/scene.h"
#include "field/metaballs.h"
#include "render/camera.h"
#include "render/fixed/fixed_renderer.h"
#include "render/gl.h"

namespace {

void expectSameBits(const CameraMatrices& camera, const float (&projection)[16], const float (&modelView)[16]) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(std::memcmp(&camera.projection[i], &projection[i], sizeof(float)), 0)
            << "projection[" << i << "] " << camera.projection[i] << " vs " << projection[i];
        EXPECT_EQ(std::memcmp(&camera.modelView[i], &modelView[i], sizeof(float)), 0)
            << "modelView[" << i << "] " << camera.modelView[i] << " vs " << modelView[i];
    }
}

TEST(CameraMatrices, AreTheMatricesTheDesktopFrameGivesGL) {
    EglContext gl;
    ASSERT_TRUE(gl.open(64, 64)) << gl.error();
    // The demo's window, a dense screen's, a snapshot sheet's, a sliver, and no height at all.
    const std::vector<std::pair<int, int>> sizes = {{600, 300}, {1200, 600}, {300, 150}, {1, 1}, {641, 0}};
    SceneView view;
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        view.resize(width, height);
        loadCamera();
        float projection[16] = {};
        float modelView[16] = {};
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        expectSameBits(desktopCameraMatrices(width, height), projection, modelView);
    }
}

// A camera the viewer turned: the fixed-function renderer's gluLookAt of it against the
// computed matrices. Straight ahead with a pitch (exact zeros in the frame, whose signs GL's
// product settles), every quarter turn, odd angles, both pitch limits, both zoom limits.
TEST(CameraMatrices, AreWhatGLMakesOfATurnedCamera) {
    EglContext gl;
    ASSERT_TRUE(gl.open(64, 64)) << gl.error();
    SineTable sines;
    buildSineTable(sines);
    const CameraOrbit orbits[] = {{0, 30, 0},   {0, -30, 0},  {90, 0, 0},   {180, 0, 0},  {270, 0, 0},
                                  {37, 11, 3},  {359, -1, 0}, {123, 80, -4}, {200, -80, 8}, {1, 0, 0},
                                  {45, 45, 1},  {300, -17, -2}};
    SceneView view;
    view.resize(600, 300);
    for (const CameraOrbit& orbit : orbits) {
        SCOPED_TRACE("yaw " + std::to_string(orbit.yawDegrees) + " pitch " + std::to_string(orbit.pitchDegrees) +
                     " zoom " + std::to_string(orbit.zoomSteps));
        const Camera camera = orbitCamera(orbit, sines);
        loadCamera(camera);
        float projection[16] = {};
        float modelView[16] = {};
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        expectSameBits(desktopCameraMatrices(600, 300, camera), projection, modelView);
    }
}

// The untouched orbit is the default camera's own numbers, not a turn by nothing; a full turn
// of yaw is the same camera.
TEST(CameraOrbit, UntouchedIsTheDefaultCameraExactly) {
    SineTable sines;
    buildSineTable(sines);
    EXPECT_TRUE(orbitCamera(CameraOrbit{}, sines) == Camera{});
    EXPECT_TRUE(orbitCamera(CameraOrbit{360, 0, 0}, sines) == Camera{});
    EXPECT_FALSE(orbitCamera(CameraOrbit{0, 1, 0}, sines) == Camera{});
    const CameraOrbit clamped = clampedOrbit(CameraOrbit{-90, 95, 20});
    EXPECT_EQ(clamped.yawDegrees, 270);
    EXPECT_EQ(clamped.pitchDegrees, kMostCameraPitchDegrees);
    EXPECT_EQ(clamped.zoomSteps, kFarthestCameraZoom);
}

}  // namespace
