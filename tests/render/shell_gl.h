// A headless Mesa context of the demo window's size in the state the shell draws in: the fixed
// GL state, the projection of its resize handler and its camera, with a test ramp texture bound.
#pragma once

#include <gtest/gtest.h>

#include "app/demo_identity.h"
#include "app/scene.h"
#include "app/egl/egl_context.h"
#include "field/cube_grid.h"
#include "render/fixed/fixed_renderer.h"
#include "render/gl.h"

constexpr int kViewWidth = kDemoWindowWidth;
constexpr int kViewHeight = kDemoWindowHeight;

// Texels 0 ... 14, the only ones the surface can reach, are greys (60 + 8i) / 255 that the
// 8-bit framebuffer holds exactly; texels 15 ... 31 are red, so reaching one shows.
inline int rampGreyLevel(int texel) { return 60 + 8 * texel; }
constexpr int kVisibleTexels = 15;

class ShellGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.open(kViewWidth, kViewHeight)) << gl_.error();
        initGLState();
        setFixedProjection(kViewWidth, kViewHeight);  // as the window's first resize does
        loadCamera();

        float texels[32][3];
        for (int t = 0; t < 32; ++t) {
            const bool visible = t < kVisibleTexels;
            const float grey = static_cast<float>(rampGreyLevel(t)) / 255.0f;
            texels[t][0] = visible ? grey : 1.0f;
            texels[t][1] = visible ? grey : 0.0f;
            texels[t][2] = visible ? grey : 0.0f;
        }
        glGenTextures(1, &ramp_);
        glBindTexture(GL_TEXTURE_1D, ramp_);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 32, 0, GL_RGB, GL_FLOAT, texels);
        glEnable(GL_TEXTURE_1D);
    }

    // The drawing half of the shell's frame, on a grid of the test's own with the test ramp.
    void drawShellFrame(CubeGrid& grid) const {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        loadCamera();
        glEnable(GL_TEXTURE_1D);
        glBindTexture(GL_TEXTURE_1D, ramp_);
        grid.drawSurface(kThreshold);
    }

    EglContext gl_;
    GLuint ramp_ = 0;
};
