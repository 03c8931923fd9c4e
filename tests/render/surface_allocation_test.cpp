// drawSurface allocates nothing once it has run, and neither does the shader renderer's whole
// frame: every global operator new of this test program is counted while a frame's extraction
// and drawing run, with one request of the test's own in the window to show that counting works.
#include <gtest/gtest.h>

#include "app/egl/egl_context.h"
#include "app/gl_context.h"
#include "app/scene.h"
#include "render/renderer.h"
#include "render/walk/surface_walk.h"
#include "tests/render/animated_field.h"
#include "tests/render/shell_gl.h"
#include "tests/support/allocation_interposer.h"
#include "tests/support/demo_scene.h"

namespace {

using SurfaceAllocation = ShellGLTest;

TEST_F(SurfaceAllocation, NoneAfterTheFirstFrame) {
    if (!tess_test::allocationsCounted()) GTEST_SKIP() << "this build's allocations cannot be counted";
    AnimatedField field;
    auto drawFrame = [&] {
        drawShellFrame(field.grid());
        glFinish();
    };
    field.step();
    drawFrame();

    for (int frame = 0; frame < 20; ++frame) {
        field.step();
        tess_test::startCounting();
        drawFrame();
        tess_test::allocateOneBlock();
        EXPECT_EQ(tess_test::stopCounting().operatorNew, 1) << "frame " << frame + 2 << " (one is the control's)";
    }
}

// The program's frame on the shader renderer: field update, walk, bulk shading, one upload of
// the sent vertices and the outline built from them on the GPU.
TEST(ShaderFrameAllocation, NoneAfterTheFirstFrame) {
    if (!tess_test::allocationsCounted()) GTEST_SKIP() << "this build's allocations cannot be counted";
    EglContext gl;
    ASSERT_TRUE(gl.open(kViewWidth, kViewHeight, kShaderContext)) << gl.error();
    ASSERT_EQ(gl.renderer(), RendererKind::kShaders) << "no OpenGL 3.3 here";
    GLFlavour flavour;
    flavour.getProcAddress = EglContext::getProcAddress();
    SceneView view(RendererKind::kShaders);
    view.resize(kViewWidth, kViewHeight);
    const std::unique_ptr<Scene> scene = tess_test::startDemoScene(view, RendererKind::kShaders, flavour, 1);
    ASSERT_NE(scene, nullptr);
    scene->drawFrame();
    glFinish();

    for (int frame = 0; frame < 20; ++frame) {
        tess_test::startCounting();
        scene->drawFrame();
        glFinish();
        tess_test::allocateOneBlock();
        EXPECT_EQ(tess_test::stopCounting().operatorNew, 1) << "frame " << frame + 2 << " (one is the control's)";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A field laid out anew (the viewer's finer cells and more balls, and back) may allocate at
// the change and while its frames first grow the buffers to the largest surface of the cycle,
// never once the cycle has been drawn (four steps a frame, the second time the same frames),
// on either renderer.
TEST(FieldChangeAllocation, NoneInTheSecondCycleOfTheNewLayout) {
    struct Case {
        RendererKind kind;
        FieldSettings changed;
    };
    FieldSettings finer;  // beyond 60 cells: laid out in slabs
    finer.cells = 80;
    finer.balls = 16;
    FieldSettings coarser;
    coarser.cells = 24;
    coarser.balls = 5;
    for (const Case& c : {Case{RendererKind::kShaders, finer}, Case{RendererKind::kFixedFunction, coarser}}) {
        SCOPED_TRACE(c.kind == RendererKind::kShaders ? "shaders" : "fixed");
        EglContext gl;
        ASSERT_TRUE(gl.open(kViewWidth, kViewHeight, contextRequestFor(c.kind))) << gl.error();
        ASSERT_EQ(gl.renderer(), c.kind) << "no OpenGL 3.3 here";
        GLFlavour flavour;
        flavour.getProcAddress = EglContext::getProcAddress();
        SceneView view(c.kind);
        view.resize(kViewWidth, kViewHeight);
        const std::unique_ptr<Scene> scene = tess_test::startDemoScene(view, c.kind, flavour, 2);
        ASSERT_NE(scene, nullptr);
        scene->drawFrame();
        for (const FieldSettings& settings : {c.changed, FieldSettings{}}) {
            ASSERT_TRUE(scene->changeField(settings));
            constexpr int kStepsAFrame = 4;
            for (int frame = 0; frame < kAnimationCycleSteps / kStepsAFrame; ++frame) scene->drawFrame(kStepsAFrame);
            glFinish();
            tess_test::startCounting();
            for (int frame = 0; frame < kAnimationCycleSteps / kStepsAFrame; ++frame) scene->drawFrame(kStepsAFrame);
            glFinish();
            EXPECT_EQ(tess_test::stopCounting().operatorNew, 0) << settings.cells << " cells";
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST(SurfaceAllocationProbe, CountsAnAllocation) {
    // The probe itself must see an allocation, or the test above proves nothing.
    tess_test::startCounting();
    int* volatile p = new int(1);  // volatile: the pair must not be elided
    delete p;
    EXPECT_EQ(tess_test::stopCounting().operatorNew, 1);
}

}  // namespace
