// The web renderer's camera against the desktop's: the matrices GL holds after the frame's
// resize handler and camera, bit for bit, so that the ramp coordinates computed from them are
// the desktop's too.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "app/egl/egl_context.h"
#include "app/scene.h"
#include "render/camera.h"
#include "render/fixed/fixed_renderer.h"
#include "render/gl.h"

namespace {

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
        const CameraMatrices camera = desktopCameraMatrices(width, height);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(std::memcmp(&camera.projection[i], &projection[i], sizeof(float)), 0)
                << "projection[" << i << "] " << camera.projection[i] << " vs " << projection[i];
            EXPECT_EQ(std::memcmp(&camera.modelView[i], &modelView[i], sizeof(float)), 0)
                << "modelView[" << i << "] " << camera.modelView[i] << " vs " << modelView[i];
        }
    }
}

}  // namespace
