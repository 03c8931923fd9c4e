// Ten animation cycles drawn headless as the demo draws them: resident memory stays flat after
// the first cycle, and the program's code allocates nothing once the first frame is drawn.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/demo_identity.h"
#include "app/scene.h"
#include "app/egl/egl_context.h"
#include "field/metaballs.h"
#include "tests/support/allocation_interposer.h"
#include "tests/support/demo_scene.h"

namespace {

constexpr int kWidth = kDemoWindowWidth;
constexpr int kHeight = kDemoWindowHeight;
// The slower ball angle steps one degree a frame, so the animation repeats every 360 frames.
constexpr int kFramesPerCycle = 360;
constexpr int kCycles = 10;
constexpr long kAllowedGrowthBytes = 1024 * 1024;

// Resident set size from /proc/self/statm, read with plain system calls so that sampling it
// allocates nothing while the counter runs. The heap's free pages are handed back first, so
// the figure is what the process holds rather than what glibc keeps of blocks already freed.
long residentBytes() {
    malloc_trim(0);
    const int fd = ::open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return -1;
    char text[128] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0) return -1;
    // "size resident shared ...", in pages.
    char* rest = nullptr;
    std::strtol(text, &rest, 10);
    const long pages = std::strtol(rest, nullptr, 10);
    return pages * ::sysconf(_SC_PAGESIZE);
}

// Pixels that are not the clear colour: a soak that drew nothing would prove nothing.
long pixelsCovered() {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    long covered = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] < 150) ++covered;  // the clear colour is 0.7 grey, about 179
    }
    return covered;
}

double mebibytes(long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

TEST(Soak, TenAnimationCyclesKeepMemoryFlatAndAllocateNothingPerFrame) {
    // llvmpipe rasterises on worker threads by default, each holding scenes of its own whose
    // number in flight (tens of MiB) depends on scheduling. Rasterising on this thread, as the
    // one-threaded demo does its own work, leaves only what the frames themselves keep.
    ::setenv("LP_NUM_THREADS", "0", 1);
    EglContext gl;
    ASSERT_TRUE(gl.open(kWidth, kHeight)) << gl.error();
    SceneView view;
    view.resize(kWidth, kHeight);
    const std::unique_ptr<Scene> scene = tess_test::startDemoScene(view);
    ASSERT_NE(scene, nullptr);
    const long atStart = residentBytes();

    // The first frame may make whatever is made lazily; from the second on, nothing.
    scene->drawFrame();
    glFinish();
    std::array<long, kCycles> atCycleEnd{};
    tess_test::startCounting();
    for (int frame = 2; frame <= kFramesPerCycle * kCycles; ++frame) {
        scene->drawFrame();
        glFinish();  // what presenting does to a window: the frame is really drawn
        if (frame % kFramesPerCycle == 0) atCycleEnd[frame / kFramesPerCycle - 1] = residentBytes();
    }
    tess_test::allocateOneBlock();  // the control: counting works here
    const tess_test::AllocationCounts counts = tess_test::stopCounting();

    const long covered = pixelsCovered();
    const long afterWarmUp = atCycleEnd.front();
    const long peak = *std::max_element(atCycleEnd.begin(), atCycleEnd.end());
    std::printf("soak: %d frames; resident %.2f MiB after start-up, %.2f MiB after the first cycle, "
                "%.2f MiB at most after it, %.2f MiB at the end\n",
                kFramesPerCycle * kCycles, mebibytes(atStart), mebibytes(afterWarmUp), mebibytes(peak),
                mebibytes(atCycleEnd.back()));
    std::printf("soak: allocations after the first frame: %ld by the program, %ld in the whole "
                "process (the GL driver's own); %ld pixels covered in the last frame\n",
                counts.program - 1, counts.all - 1, covered);

    EXPECT_GT(covered, 0);
    ASSERT_GT(afterWarmUp, 0);
    EXPECT_LT(peak - afterWarmUp, kAllowedGrowthBytes);
    EXPECT_EQ(counts.program, 1) << "one is the control's";
}

}  // namespace
