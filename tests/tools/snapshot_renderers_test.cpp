// The snapshot tool's two renderers against each other: the shader renderer's frames show the
// fixed-function renderer's surface, outline and bands, frame by frame and at two sizes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/png_reader.h"
#include "tests/tools/snapshot_run.h"

namespace {

struct FrameSize {
    int width;
    int height;
};

class SnapshotRenderers : public ::testing::TestWithParam<FrameSize> {
protected:
    // Frame n drawn by renderer at the test's size, as the picture tests read one.
    tess_test::Screenshot snapshot(const std::string& renderer, int n) {
        const FrameSize size = GetParam();
        const std::string path = (dir_.path() / (renderer + "-" + std::to_string(n) + ".png")).string();
        const tess_test::ChildRun run = runSnapshotTool(
            {"--renderer", renderer, "--frame", std::to_string(n), "--size",
             std::to_string(size.width) + "x" + std::to_string(size.height), "--output", path},
            TESSALOON_SOURCE_DIR);
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.output << run.errors;
        EXPECT_EQ(run.errors, "");
        DecodedImage image;
        std::string error;
        EXPECT_TRUE(readRgbPng(path, image, error)) << error;
        tess_test::Screenshot shot;
        shot.width = image.width;
        shot.height = image.height;
        for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
            shot.pixels.push_back(tess_test::Rgb{image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]});
        }
        return shot;
    }

    tess_test::ScratchDirectory dir_{"tess-renderers"};
};

class SnapshotRenderersFallback : public ::testing::Test {
protected:
    tess_test::ScratchDirectory dir_{"tess-fallback"};
};

TEST_P(SnapshotRenderers, ShowTheSameSurfaceOutlineAndBands) {
    ASSERT_TRUE(dir_.ok());
    const std::set<int> levels = tess_test::visibleBandLevels(std::string(TESSALOON_SOURCE_DIR) + "/data/shader.txt");
    for (int n : {1, 46, 91, 136, 250}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const tess_test::Screenshot fixed = snapshot("fixed", n);
        const tess_test::Screenshot shaders = snapshot("shaders", n);
        ASSERT_EQ(shaders.width, GetParam().width);
        ASSERT_EQ(shaders.height, GetParam().height);
        EXPECT_TRUE(tess_test::showsToonSurface(shaders, levels));
        const tess_test::Agreement agreement = tess_test::agreementOf(shaders, fixed);
        EXPECT_GE(agreement.silhouette, 0.99);
        EXPECT_GE(agreement.bands, 0.97);
    }
}

// Where OpenGL 3.3 cannot be had, the shader renderer gives way to the fixed one: one line
// says so, and the picture is the fixed renderer's, exactly.
TEST_F(SnapshotRenderersFallback, ShadersWithoutOpenGL33DrawTheFixedPicture) {
    ASSERT_TRUE(dir_.ok());
    const std::string fixed = (dir_.path() / "fixed.png").string();
    const std::string fallback = (dir_.path() / "fallback.png").string();
    const tess_test::ChildRun fixedRun =
        runSnapshotTool({"--renderer", "fixed", "--frame", "91", "--output", fixed}, TESSALOON_SOURCE_DIR);
    ASSERT_TRUE(fixedRun.exited && fixedRun.exitCode == 0) << fixedRun.errors;
    const tess_test::ChildRun run = runSnapshotTool({"--renderer", "shaders", "--frame", "91", "--output", fallback},
                                                    TESSALOON_SOURCE_DIR, {{"MESA_GL_VERSION_OVERRIDE", "2.1"}});
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.errors;
    EXPECT_EQ(run.errors,
              "tessaloon-snapshot: no OpenGL 3.3 context to be had; drawing with the fixed-function renderer\n");
    DecodedImage a, b;
    std::string error;
    ASSERT_TRUE(readRgbPng(fixed, a, error)) << error;
    ASSERT_TRUE(readRgbPng(fallback, b, error)) << error;
    EXPECT_TRUE(a.width == b.width && a.height == b.height && a.rgb == b.rgb);
}

// On a core-profile context (Mesa made to give one for every request, as drivers that offer
// 3.3 only in a core profile do) the shader renderer draws what it draws on a compatibility
// one, exactly: it uses nothing the core profile leaves out.
TEST_F(SnapshotRenderersFallback, ShadersOnACoreProfileDrawTheCompatibilityPicture) {
    ASSERT_TRUE(dir_.ok());
    const std::string compatibility = (dir_.path() / "compatibility.png").string();
    const std::string core = (dir_.path() / "core.png").string();
    const tess_test::ChildRun compatibilityRun = runSnapshotTool(
        {"--renderer", "shaders", "--frame", "136", "--output", compatibility}, TESSALOON_SOURCE_DIR);
    ASSERT_TRUE(compatibilityRun.exited && compatibilityRun.exitCode == 0) << compatibilityRun.errors;
    const tess_test::ChildRun run = runSnapshotTool({"--renderer", "shaders", "--frame", "136", "--output", core},
                                                    TESSALOON_SOURCE_DIR, {{"MESA_GL_VERSION_OVERRIDE", "3.3FC"}});
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    DecodedImage a, b;
    std::string error;
    ASSERT_TRUE(readRgbPng(compatibility, a, error)) << error;
    ASSERT_TRUE(readRgbPng(core, b, error)) << error;
    EXPECT_TRUE(a.width == b.width && a.height == b.height && a.rgb == b.rgb);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SnapshotRenderers, ::testing::Values(FrameSize{600, 300}, FrameSize{1200, 600}),
                         [](const ::testing::TestParamInfo<FrameSize>& sizeInfo) {
                             return std::to_string(sizeInfo.param.width) + "x" + std::to_string(sizeInfo.param.height);
                         });

}  // namespace
