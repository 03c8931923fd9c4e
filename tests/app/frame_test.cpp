// The scene shared by every front end, in a headless GL context: the view's resize, the fixed
// GL state and what one drawn frame leaves behind.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "app/demo_identity.h"
#include "app/egl/egl_context.h"
#include "app/scene.h"
#include "field/metaballs.h"
#include "render/fixed/fixed_renderer.h"
#include "render/shading_ramp.h"
#include "tests/support/demo_picture.h"
#include "tests/support/demo_scene.h"

namespace {

using tess_test::startDemoScene;

constexpr int kWidth = kDemoWindowWidth;
constexpr int kHeight = kDemoWindowHeight;

class FrameTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl_.open(kWidth, kHeight)) << gl_.error(); }

    static std::vector<float> matrix(GLenum which) {
        std::vector<float> m(16, NAN);
        glGetFloatv(which, m.data());
        return m;
    }

    static GLuint rampTextureOf(SceneView& view) {
        return dynamic_cast<FixedFunctionRenderer&>(view.renderer()).rampTexture();
    }

    EglContext gl_;
};

struct ResizeCase {
    int width;
    int height;
    int viewportHeight;  // a zero height is taken as 1
};

std::ostream& operator<<(std::ostream& out, const ResizeCase& c) {
    return out << c.width << "x" << c.height;
}

class ResizeTest : public FrameTest, public testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, SetsViewportAndPerspectiveAndLeavesModelViewCurrent) {
    const ResizeCase& c = GetParam();
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1.0f, 2.0f, 3.0f);  // so the identity afterwards is the handler's doing

    SceneView view;
    view.resize(c.width, c.height);

    GLint viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], c.width);
    EXPECT_EQ(viewport[3], c.viewportHeight);

    // gluPerspective(45, aspect, 1, 1000): f = cot(22.5 degrees) on the y axis, f / aspect on x.
    const double f = 1.0 / std::tan(22.5 * 3.141592653589793 / 180.0);
    const double aspect = static_cast<double>(c.width) / static_cast<double>(c.viewportHeight);
    const std::vector<float> p = matrix(GL_PROJECTION_MATRIX);
    for (float element : p) {
        EXPECT_TRUE(std::isfinite(element));
    }
    EXPECT_FLOAT_EQ(p[0], static_cast<float>(f / aspect));
    EXPECT_FLOAT_EQ(p[5], static_cast<float>(f));
    EXPECT_FLOAT_EQ(p[10], static_cast<float>(-1001.0 / 999.0));
    EXPECT_FLOAT_EQ(p[11], -1.0f);
    EXPECT_FLOAT_EQ(p[14], static_cast<float>(-2000.0 / 999.0));

    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), identity);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeTest,
                         testing::Values(ResizeCase{600, 300, 300}, ResizeCase{300, 0, 1}, ResizeCase{1, 1, 1},
                                         ResizeCase{900, 600, 600}));

struct StateCase {
    const char* name;
    GLenum query;
    GLint expected;
};

std::ostream& operator<<(std::ostream& out, const StateCase& c) {
    return out << c.name;
}

class GLStateTest : public FrameTest, public testing::WithParamInterface<StateCase> {};

TEST_P(GLStateTest, IsAsTheSurfaceExpectsIt) {
    initGLState();
    GLint value = -1;
    glGetIntegerv(GetParam().query, &value);
    EXPECT_EQ(value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixed, GLStateTest,
    testing::Values(StateCase{"PerspectiveHint", GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST},
                    StateCase{"DepthTest", GL_DEPTH_TEST, GL_TRUE}, StateCase{"DepthFunc", GL_DEPTH_FUNC, GL_LESS},
                    StateCase{"ShadeModel", GL_SHADE_MODEL, GL_SMOOTH}, StateCase{"Culling", GL_CULL_FACE, GL_TRUE},
                    StateCase{"CullFace", GL_CULL_FACE_MODE, GL_BACK}, StateCase{"FrontFace", GL_FRONT_FACE, GL_CCW},
                    StateCase{"Lighting", GL_LIGHTING, GL_FALSE},
                    StateCase{"LineSmoothHint", GL_LINE_SMOOTH_HINT, GL_NICEST},
                    StateCase{"LineSmooth", GL_LINE_SMOOTH, GL_TRUE}),
    [](const testing::TestParamInfo<StateCase>& p) { return std::string(p.param.name); });

TEST_F(FrameTest, ClearsToTheGreyOfSevenTenthsWithFarDepth) {
    initGLState();
    float colour[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_EQ(colour[0], 0.7f);
    EXPECT_EQ(colour[1], 0.7f);
    EXPECT_EQ(colour[2], 0.7f);
    EXPECT_EQ(colour[3], 0.0f);
    float depth = -1;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1.0f);
}

// The framebuffer as the demo's window would show it, rows from the top.
tess_test::Screenshot readFramebuffer(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    tess_test::Screenshot shot;
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                                          static_cast<std::size_t>(x)) * 3u];
            shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                tess_test::Rgb{p[0], p[1], p[2]};
        }
    }
    return shot;
}

TEST_F(FrameTest, DrawsAnOutlinedSurfaceOnGreyWithoutTouchingTheProjection) {
    SceneView view;
    view.resize(kWidth, kHeight);
    const std::unique_ptr<Scene> scene = startDemoScene(view);
    ASSERT_NE(scene, nullptr);
    const std::vector<float> projection = matrix(GL_PROJECTION_MATRIX);
    const int angleBefore = scene->field().animation.angleA;

    scene->drawFrame();
    glFinish();

    EXPECT_EQ(scene->field().animation.angleA, (angleBefore + 1) % 360) << "one frame, one animation step";
    EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), projection);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    // Grey in all four corners; in the middle half both black outline and shaded surface.
    EXPECT_TRUE(tess_test::showsOutlinedSurface(readFramebuffer(kWidth, kHeight)));
}

// What the scene's start made is given back at its end (the grid with the field it held), a
// second stop of the renderer finds nothing left to give, and a scene starts again in the same
// view as from the beginning.
TEST_F(FrameTest, TheScenesEndGivesBackTheRampAndASceneStartsAgain) {
    SceneView view;
    view.resize(kWidth, kHeight);
    std::unique_ptr<Scene> scene = startDemoScene(view);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(view.scene(), scene.get());
    scene->drawFrame();
    const GLuint ramp = rampTextureOf(view);
    ASSERT_TRUE(glIsTexture(ramp));

    scene.reset();
    EXPECT_FALSE(glIsTexture(ramp));
    EXPECT_EQ(rampTextureOf(view), 0u);
    EXPECT_EQ(view.scene(), nullptr);
    view.renderer().stop();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    scene = startDemoScene(view);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->field().animation.angleA, 0) << "a new scene starts at the first state";
    scene->drawFrame();
    glFinish();
    EXPECT_TRUE(tess_test::showsOutlinedSurface(readFramebuffer(kWidth, kHeight)));
}

#ifdef TESSALOON_GL_CHECK
struct GLMistake {
    const char* name;
    void (*make)();
    const char* line;  // what standard error shows, as a regular expression
};

std::ostream& operator<<(std::ostream& out, const GLMistake& c) {
    return out << c.name;
}

class GLCheckTest : public FrameTest, public testing::WithParamInterface<GLMistake> {};

// A state mistake made before the frame or inside it is named once the frame is drawn, and
// the program stops there.
TEST_P(GLCheckTest, NamesTheErrorOnOneLineAndStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child opens a context of its own
    SceneView view;
    view.resize(kWidth, kHeight);
    const std::unique_ptr<Scene> scene = startDemoScene(view);
    ASSERT_NE(scene, nullptr);
    EXPECT_DEATH(
        {
            GetParam().make();
            scene->drawFrame();
        },
        GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, GLCheckTest,
    testing::Values(GLMistake{"InvalidEnum", [] { glMatrixMode(GL_TEXTURE_1D); },
                              "^tessaloon: OpenGL error GL_INVALID_ENUM \\(0x0500\\) after drawing a frame\n$"},
                    GLMistake{"StackUnderflow", [] { glPopMatrix(); },
                              "^tessaloon: OpenGL error GL_STACK_UNDERFLOW \\(0x0504\\) after drawing a frame\n$"}),
    [](const testing::TestParamInfo<GLMistake>& p) { return std::string(p.param.name); });

// Frames without a mistake, and those drawn with no context current (after a window's close),
// go on silently.
TEST_F(FrameTest, TheGLCheckPassesCleanFramesAndFramesWithoutAContext) {
    SceneView view;
    view.resize(kWidth, kHeight);
    std::unique_ptr<Scene> scene = startDemoScene(view);
    ASSERT_NE(scene, nullptr);
    testing::internal::CaptureStderr();
    scene->drawFrame();
    scene->drawFrame();
    gl_.close();
    scene->drawFrame();
    scene.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
#else
TEST(GLCheck, IsNotBuiltIn) {
    GTEST_SKIP() << "configure with -DTESSALOON_GL_CHECK=ON to test the frame's GL error check";
}
#endif

}  // namespace
