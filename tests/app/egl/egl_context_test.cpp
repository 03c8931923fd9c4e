// The off-screen context every GL test relies on: it opens, draws and reads back.
#include "app/egl/egl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

TEST(EglContext, OpensAContextAndReadsBackTheClearColour) {
    EglContext gl;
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

TEST(EglContext, HasADepthBufferAndTheFixedFunctionPipeline) {
    EglContext gl;
    ASSERT_TRUE(gl.open(4, 4)) << gl.error();
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GE(depthBits, 16);
    // Compatibility profile: fixed-function matrix calls are legal.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(EglContext, ReopensAfterCloseAndRejectsAnEmptySize) {
    EglContext gl;
    EXPECT_FALSE(gl.open(0, 4));
    EXPECT_FALSE(gl.error().empty());
    ASSERT_TRUE(gl.open(2, 2)) << gl.error();
    gl.close();
    gl.close();  // closing twice is harmless
    ASSERT_TRUE(gl.open(3, 3)) << gl.error();
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

TEST(EglContext, ClosingOneContextLeavesAnotherCurrentAndWhole) {
    EglContext kept;
    ASSERT_TRUE(kept.open(4, 4)) << kept.error();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_1D, texture);
    {
        EglContext other;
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

// The shader renderer's request: desktop GL 3.3 on Mesa, which offers it in a compatibility
// profile, with the program's own entry points found by name; the page's: GLES 3.
TEST(EglContext, MakesTheContextEachRequestAsksFor) {
    EglContext gl;
    ASSERT_TRUE(gl.open(4, 4, kShaderContext)) << gl.error();
    EXPECT_EQ(gl.renderer(), RendererKind::kShaders);
    EXPECT_TRUE(glVersionAtLeast(reinterpret_cast<const char*>(glGetString(GL_VERSION)), 3, 3));
    const GLGetProcAddress find = EglContext::getProcAddress();
    EXPECT_NE(find("glCreateShader"), nullptr);
    EXPECT_NE(find("glVertexAttribDivisor"), nullptr);

    ASSERT_TRUE(gl.open(4, 4, kWebGL2Context)) << gl.error();
    EXPECT_EQ(gl.renderer(), RendererKind::kShaders);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::strncmp(version, "OpenGL ES 3", 11), 0) << version;

    ASSERT_TRUE(gl.open(4, 4)) << gl.error();
    EXPECT_EQ(gl.renderer(), RendererKind::kFixedFunction);
}

TEST(GLVersion, ReadsTheVersionAtTheFrontOfTheString) {
    struct Case {
        const char* version;
        bool atLeast33;
    };
    const Case cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", true},
        {"3.3.0 NVIDIA 535.54", true},
        {"3.3", true},
        {"3.2.0", false},
        {"2.1 Mesa 22.3.6", false},
        {"10.0", true},
        {"OpenGL ES 3.0 Mesa 22.3.6", false},  // a version 3.0 is below 3.3 whatever the API
        {"OpenGL ES 3.2 Mesa", false},
        {"1.1.0", false},
        {"", false},
        {"4", false},      // no minor version
        {"x.y", false},
        {"99999999999999.1", false},  // no overflow into a small number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(glVersionAtLeast(c.version, 3, 3), c.atLeast33);
    }
    EXPECT_FALSE(glVersionAtLeast(nullptr, 1, 1));
    EXPECT_TRUE(glVersionAtLeast("OpenGL ES 3.0", 3, 0));
}
