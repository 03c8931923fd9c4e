// The snapshot tool's two renderers against each other: the shader renderer's frames show the
// fixed-function renderer's surface, outline and bands, frame by frame and at two sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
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
        return screenshotOf(image);
    }

    tess_test::ScratchDirectory dir_{"tess-renderers"};
};

class SnapshotRenderersFallback : public ::testing::Test {
protected:
    // One frame drawn by renderer with the tool's other options given, as the picture tests
    // read one.
    tess_test::Screenshot drawnBy(const std::string& renderer, const std::vector<std::string>& options) {
        const std::string path = (dir_.path() / (renderer + ".png")).string();
        std::vector<std::string> arguments = {"--renderer", renderer, "--output", path};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const tess_test::ChildRun run = runSnapshotTool(arguments, TESSALOON_SOURCE_DIR);
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.errors;
        DecodedImage image;
        std::string error;
        EXPECT_TRUE(readRgbPng(path, image, error)) << error;
        return screenshotOf(image);
    }
    // The shader renderer's frame shows the toon surface, and the fixed renderer's.
    void expectBothDrawTheSameScene(const std::vector<std::string>& options) {
        const std::set<int> levels =
            tess_test::visibleBandLevels(std::string(TESSALOON_SOURCE_DIR) + "/data/shader.txt");
        const tess_test::Screenshot fixed = drawnBy("fixed", options);
        const tess_test::Screenshot shaders = drawnBy("shaders", options);
        EXPECT_TRUE(tess_test::showsToonSurface(shaders, levels));
        const tess_test::Agreement agreement = tess_test::agreementOf(shaders, fixed);
        EXPECT_GE(agreement.silhouette, 0.99);
        EXPECT_GE(agreement.bands, 0.97);
    }

    tess_test::ScratchDirectory dir_{"tess-fallback"};
};

// Two PNGs that decode to the same picture, exactly.
::testing::AssertionResult samePicture(const std::string& first, const std::string& second) {
    DecodedImage a, b;
    std::string error;
    if (!readRgbPng(first, a, error) || !readRgbPng(second, b, error)) return ::testing::AssertionFailure() << error;
    if (a.width == b.width && a.height == b.height && a.rgb == b.rgb) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << first << " and " << second << " are not the same picture";
}

// What a run wrote to standard error is one line, from start to end.
::testing::AssertionResult oneLine(const std::string& errors, const std::string& start, const std::string& end) {
    const bool one = !errors.empty() && errors.find('\n') == errors.size() - 1;
    if (one && errors.rfind(start, 0) == 0 && errors.size() >= end.size() &&
        errors.compare(errors.size() - end.size(), end.size(), end) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not one line from '" << start << "' to '" << end << "':\n" << errors;
}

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

// From a turned camera, on grids beyond 60 cells and with more balls, the two still
// draw one surface: the shader renderer's front faces and matrices follow the camera as GL's
// do; the default camera's view from behind (a half turn) and from below too.
TEST_F(SnapshotRenderersFallback, FromATurnedCameraBothDrawTheSameScene) {
    ASSERT_TRUE(dir_.ok());
    for (const char* camera : {"30,20,1", "180,-45,-2"}) {
        SCOPED_TRACE(camera);
        expectBothDrawTheSameScene({"--frame", "91", "--camera", camera, "--balls", "7", "--cells", "64"});
    }
}

// A surface the grid's boundary cuts open, at a low threshold: through the cut both renderers
// show the back faces' outlines, as the fixed one outlines every back face, and the same bands.
TEST_F(SnapshotRenderersFallback, ASurfaceTheGridCutsOpenLooksTheSameInBoth) {
    ASSERT_TRUE(dir_.ok());
    for (const char* frame : {"31", "211"}) {
        SCOPED_TRACE(std::string("frame ") + frame);
        expectBothDrawTheSameScene({"--frame", frame, "--threshold", "0.25"});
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
    EXPECT_TRUE(oneLine(run.errors, "tessaloon-snapshot: --renderer shaders needs OpenGL 3.3, and the context offers '2.1 ",
                        "'; drawing with --renderer fixed\n"));
    EXPECT_TRUE(samePicture(fixed, fallback));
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
    EXPECT_TRUE(samePicture(compatibility, core));
}

// A context without the fixed-function pipeline (a core profile): the fixed renderer, asked
// for by default, gives way to the shader renderer where 3.3 is there, in one line, and the
// picture is the shader renderer's; without 3.3 the tool ends with 1 after one line of its own
// and writes nothing.
TEST_F(SnapshotRenderersFallback, FixedOnACoreProfileDrawsTheShaderPictureOrSaysItCannot) {
    ASSERT_TRUE(dir_.ok());
    const std::string shaders = (dir_.path() / "shaders.png").string();
    const std::string fixed = (dir_.path() / "fixed.png").string();
    const std::vector<std::pair<std::string, std::string>> core = {{"MESA_GL_VERSION_OVERRIDE", "3.3FC"}};
    const tess_test::ChildRun shadersRun =
        runSnapshotTool({"--renderer", "shaders", "--frame", "46", "--output", shaders}, TESSALOON_SOURCE_DIR, core);
    ASSERT_TRUE(shadersRun.exited && shadersRun.exitCode == 0) << shadersRun.errors;
    const tess_test::ChildRun run =
        runSnapshotTool({"--frame", "46", "--output", fixed}, TESSALOON_SOURCE_DIR, core);
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.errors;
    EXPECT_TRUE(oneLine(run.errors, "tessaloon-snapshot: --renderer fixed needs OpenGL's fixed-function pipeline",
                        "'; drawing with --renderer shaders\n"));
    EXPECT_TRUE(samePicture(shaders, fixed));

    const std::string refused = (dir_.path() / "refused.png").string();
    const tess_test::ChildRun without33 =
        runSnapshotTool({"--output", refused}, TESSALOON_SOURCE_DIR, {{"MESA_GL_VERSION_OVERRIDE", "3.2FC"}});
    EXPECT_TRUE(without33.exited);
    EXPECT_EQ(without33.exitCode, 1);
    EXPECT_TRUE(oneLine(without33.errors,
                        "tessaloon-snapshot: cannot start the fixed-function renderer: the context's OpenGL 3.2 has "
                        "no fixed-function pipeline",
                        "\n"));
    EXPECT_FALSE(std::filesystem::exists(refused));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SnapshotRenderers, ::testing::Values(FrameSize{600, 300}, FrameSize{1200, 600}),
                         [](const ::testing::TestParamInfo<FrameSize>& sizeInfo) {
                             return std::to_string(sizeInfo.param.width) + "x" + std::to_string(sizeInfo.param.height);
                         });

}  // namespace
