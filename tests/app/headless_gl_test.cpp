// The off-screen context every GL test relies on: it opens, draws and reads back.
#include "app/headless_gl.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(HeadlessGL, OpensAContextAndReadsBackTheClearColour) {
    HeadlessGL gl;
    ASSERT_TRUE(gl.open(8, 4)) << gl.error();

    const GLubyte* renderer = glGetString(GL_RENDERER);
    ASSERT_NE(renderer, nullptr);
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(renderer)), 0u);

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    unsigned char pixels[8 * 4 * 4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int i = 0; i < 8 * 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixels[4 * i + 0], 255);
        EXPECT_EQ(pixels[4 * i + 1], 0);
        EXPECT_EQ(pixels[4 * i + 2], 0);
        EXPECT_EQ(pixels[4 * i + 3], 255);
    }
}

TEST(HeadlessGL, HasADepthBufferAndTheFixedFunctionPipeline) {
    HeadlessGL gl;
    ASSERT_TRUE(gl.open(4, 4)) << gl.error();
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GE(depthBits, 16);
    // Compatibility profile: fixed-function matrix calls are legal.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(HeadlessGL, ReopensAfterCloseAndRejectsAnEmptySize) {
    HeadlessGL gl;
    EXPECT_FALSE(gl.open(0, 4));
    EXPECT_FALSE(gl.error().empty());
    ASSERT_TRUE(gl.open(2, 2)) << gl.error();
    gl.close();
    gl.close();  // closing twice is harmless
    ASSERT_TRUE(gl.open(3, 3)) << gl.error();
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

TEST(HeadlessGL, ClosingOneContextLeavesAnotherCurrentAndWhole) {
    HeadlessGL kept;
    ASSERT_TRUE(kept.open(4, 4)) << kept.error();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_1D, texture);
    {
        HeadlessGL other;
        ASSERT_TRUE(other.open(4, 4)) << other.error();
    }
    // The other context was current when it closed; the kept one is made current again and
    // must still hold its texture and draw: the display they share stays initialised.
    ASSERT_TRUE(kept.makeCurrent());
    EXPECT_EQ(glIsTexture(texture), GL_TRUE);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
