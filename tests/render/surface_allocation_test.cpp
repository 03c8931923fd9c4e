// drawSurface allocates nothing once it has run: every global operator new of this test
// program is counted while a frame's extraction and drawing run.
#include <gtest/gtest.h>

#include "render/surface.h"
#include "tests/render/animated_field.h"
#include "tests/render/shell_gl.h"
#include "tests/support/allocation_interposer.h"

namespace {

using SurfaceAllocation = ShellGLTest;

TEST_F(SurfaceAllocation, NoneAfterTheFirstFrame) {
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
        EXPECT_EQ(tess_test::stopCounting().operatorNew, 0) << "frame " << frame + 2;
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
