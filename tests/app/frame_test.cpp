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

// What the fixed state does to what is drawn, seen in the pixels rather than read back from
// the state: a nearer face drawn first hides a farther one drawn after it (the depth test,
// less), a clockwise one is not drawn (back faces culled, counter-clockwise in front), and the
// colours are the vertices' own (no lighting), blended across a face (smooth shading). The
// hints may do nothing, so there is nothing of theirs to see.
TEST_F(FrameTest, FixedStateHidesFartherAndBackFacesAndBlendsColours) {
    initGLState();
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // x from left to right at depth z, coloured left and right; counter-clockwise on screen
    // unless turned.
    const auto face = [](float left, float right, float z, const float (&leftColour)[3], const float (&rightColour)[3],
                         bool turned = false) {
        glBegin(GL_QUADS);
        const float corners[4][2] = {{left, -1.0f}, {right, -1.0f}, {right, 1.0f}, {left, 1.0f}};
        for (int i = 0; i < 4; ++i) {
            const int corner = turned ? 3 - i : i;
            glColor3fv(corners[corner][0] == left ? leftColour : rightColour);
            glVertex3f(corners[corner][0], corners[corner][1], z);
        }
        glEnd();
    };
    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1}, black[3] = {0, 0, 0},
                white[3] = {1, 1, 1};
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    face(-1.0f, 0.0f, -0.5f, red, red);
    face(-1.0f, 1.0f, 0.5f, green, green);
    face(-1.0f, 1.0f, -0.9f, blue, blue, true);
    const tess_test::Screenshot depth = readFramebuffer(kWidth, kHeight);
    const auto at = [](const tess_test::Screenshot& shot, int x) {
        return shot.pixels[static_cast<std::size_t>(kHeight / 2 * kWidth + x)];
    };
    EXPECT_TRUE(at(depth, kWidth / 4).r == 255 && at(depth, kWidth / 4).g == 0) << "the nearer face is hidden";
    EXPECT_TRUE(at(depth, 3 * kWidth / 4).g == 255 && at(depth, 3 * kWidth / 4).r == 0) << "the farther face is missing";
    for (const tess_test::Rgb& p : depth.pixels) ASSERT_EQ(p.b, 0) << "the clockwise face was drawn";

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    face(-1.0f, 1.0f, 0.0f, black, white);
    const tess_test::Screenshot blend = readFramebuffer(kWidth, kHeight);
    EXPECT_LT(at(blend, 2).r, 8);
    EXPECT_NEAR(at(blend, kWidth / 2).r, 128, 4);
    EXPECT_GT(at(blend, kWidth - 3).r, 247);
    EXPECT_EQ(at(blend, kWidth / 2).r, at(blend, kWidth / 2).b) << "a colour that is not the vertices'";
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

// What a scene shows after steps steps, and where its balls are then.
struct Shown {
    tess_test::Screenshot picture;
    std::vector<float> positions;  // x, y, z of each ball in use
};

Shown shown(Scene& scene) {
    glFinish();
    Shown result{readFramebuffer(kWidth, kHeight), {}};
    const MetaballField& field = scene.field();
    for (int b = 0; b < field.ballCount; ++b) {
        result.positions.insert(result.positions.end(),
                                {field.balls[b].position.x, field.balls[b].position.y, field.balls[b].position.z});
    }
    return result;
}

Shown freshSceneAfter(const SceneSettings& settings, int steps) {
    SceneView view;
    view.resize(kWidth, kHeight);
    SceneSettings withThreads = settings;
    withThreads.fieldThreads = defaultFieldThreadCount();
    const std::unique_ptr<Scene> scene =
        Scene::start(view, RendererKind::kFixedFunction, readShadingRampFile(kShadingRampPath), GLFlavour{}, withThreads);
    EXPECT_NE(scene, nullptr);
    if (scene == nullptr) return {};
    for (int i = 0; i < steps; ++i) scene->drawFrame();
    return shown(*scene);
}

// The viewer's change of cells, balls and threshold, paused or not: the animation goes on from
// the step it stood on, and every frame is the one a scene laid out so from its start draws
// at that step, back at the defaults too (to the bit), beyond 60 cells (in slabs) as well.
TEST_F(FrameTest, AFieldLaidOutAnewDrawsWhatOneLaidOutSoFromTheStartDraws) {
    SceneSettings changed;
    changed.field.cells = 64;
    changed.field.balls = 7;
    changed.field.threshold = 1.25f;
    const Shown changedAt10 = freshSceneAfter(changed, 10);
    const Shown changedAt13 = freshSceneAfter(changed, 13);
    const Shown defaultAt13 = freshSceneAfter(SceneSettings{}, 13);

    SceneView view;
    view.resize(kWidth, kHeight);
    const std::unique_ptr<Scene> scene = startDemoScene(view);
    ASSERT_NE(scene, nullptr);
    for (int i = 0; i < 10; ++i) scene->drawFrame();
    ASSERT_TRUE(scene->changeField(changed.field));
    scene->drawFrame(0);  // paused: the field laid out anew, not a step taken
    const Shown paused = shown(*scene);
    EXPECT_EQ(paused.positions, changedAt10.positions);
    EXPECT_TRUE(tess_test::samePicture(paused.picture, changedAt10.picture)) << "the change, paused";
    for (int i = 0; i < 3; ++i) scene->drawFrame();
    EXPECT_TRUE(tess_test::samePicture(shown(*scene).picture, changedAt13.picture)) << "three frames on";

    ASSERT_TRUE(scene->changeField(FieldSettings{}));
    scene->drawFrame(0);
    const Shown back = shown(*scene);
    EXPECT_EQ(back.positions, defaultAt13.positions);
    EXPECT_TRUE(tess_test::samePicture(back.picture, defaultAt13.picture)) << "back at the defaults";
}

// A layout that cannot be had leaves the field as it was, with one line.
TEST_F(FrameTest, ALayoutRefusedKeepsTheFieldAsItWas) {
    SceneView view;
    view.resize(kWidth, kHeight);
    const std::unique_ptr<Scene> scene = startDemoScene(view);
    ASSERT_NE(scene, nullptr);
    scene->drawFrame();
    FieldSettings refused;
    refused.cells = 4;  // below the field's range, as no front end would ask
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scene->changeField(refused));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessaloon: cannot lay the field out at 4 cells and 3 balls; it stays at 40 and 3\n");
    EXPECT_EQ(scene->field().settings.cells, 40);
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
