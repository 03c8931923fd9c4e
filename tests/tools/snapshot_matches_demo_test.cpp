// The tool's frame N against the demo's way of reaching it: every frame drawn in turn, here in
// this process with the shared frame code, and read back; and against the real demo's window
// under Xvfb.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/scene.h"
#include "app/viewer_controls.h"
#include "app/egl/egl_context.h"
#include "field/metaballs.h"
#include "render/camera.h"
#include "render/fixed/fixed_renderer.h"
#include "render/shading_ramp.h"
#include "render/walk/surface_walk.h"
#include "tests/render/reference_walk.h"
#include "tests/support/png_reader.h"
#include "snapshot_run.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/demo_scene.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"

namespace {

const std::string kSourceDir = TESSALOON_SOURCE_DIR;

// Rows top first, tightly packed, as a PNG holds them.
std::vector<unsigned char> readFramePixels(int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3u;
    std::vector<unsigned char> bottomUp(rowBytes * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<unsigned char> topDown(bottomUp.size());
    for (int row = 0; row < height; ++row)
        std::memcpy(topDown.data() + static_cast<std::size_t>(row) * rowBytes,
                    bottomUp.data() + static_cast<std::size_t>(height - 1 - row) * rowBytes, rowBytes);
    return topDown;
}

// Frames 1 and 3 from the tool equal the first and third frames of a run that draws
// frames 1, 2 and 3 one after the other: the tool neither miscounts nor depends on
// skipping the drawing of the frames before.
TEST(SnapshotMatchesDemo, FramesEqualThoseOfARunDrawingEveryFrame) {
    constexpr int kWidth = 160, kHeight = 80;
    const tess_test::ScratchDirectory scratch("tessaloon-snapshot-demo");
    ASSERT_TRUE(scratch.ok());
    const std::string dir = scratch.path().string();

    std::vector<std::vector<unsigned char>> fromTool;
    for (const char* frame : {"1", "3"}) {
        const std::string output = dir + "/frame" + frame + ".png";
        const tess_test::ChildRun run =
            runSnapshotTool({"--frame", frame, "--size", "160x80", "--output", output}, kSourceDir);
        ASSERT_EQ(0, run.exitCode) << run.errors;
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(readRgbPng(output, image, error)) << error;
        fromTool.push_back(image.rgb);
    }

    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(kSourceDir.c_str()));  // the ramp is read relative to it
    EglContext gl;
    ASSERT_TRUE(gl.open(kWidth, kHeight)) << gl.error();
    std::vector<std::vector<unsigned char>> drawn;
    {
        SceneView view;
        view.resize(kWidth, kHeight);
        const std::unique_ptr<Scene> scene = tess_test::startDemoScene(view);
        ASSERT_NE(scene, nullptr);
        for (int frame = 1; frame <= 3; ++frame) {
            scene->drawFrame();
            drawn.push_back(readFramePixels(kWidth, kHeight));
        }
    }
    ASSERT_EQ(0, chdir(previous));

    EXPECT_TRUE(fromTool[0] == drawn[0]) << "frame 1 differs";
    EXPECT_TRUE(fromTool[1] == drawn[2]) << "frame 3 differs";
    EXPECT_TRUE(drawn[0] != drawn[2]) << "the run did not move";
}

// With the scene's options, the tool's frame N is still the demo's N-th: the field laid out at
// the cells and balls, the threshold, the turned camera, and at half speed the steps the
// demo's loop takes (ViewerControls::stepsFor, a step every second frame from the first).
TEST(SnapshotMatchesDemo, WithTheSceneOptionsFramesEqualTheDemosAtThoseSettings) {
    constexpr int kWidth = 160, kHeight = 80;
    const tess_test::ScratchDirectory scratch("tessaloon-snapshot-scene");
    ASSERT_TRUE(scratch.ok());
    const std::vector<std::string> scene = {"--balls", "7", "--cells", "24", "--threshold", "0.875", "--speed", "0.5",
                                            "--camera", "30,20,1"};
    const std::string output = scratch.path().string() + "/frames.png";
    std::vector<std::string> arguments = {"--sheet", "1,2,5", "--size", "160x80", "--output", output};
    arguments.insert(arguments.end(), scene.begin(), scene.end());
    const tess_test::ChildRun run = runSnapshotTool(arguments, kSourceDir);
    ASSERT_EQ(0, run.exitCode) << run.errors;
    DecodedImage sheet;
    std::string error;
    ASSERT_TRUE(readRgbPng(output, sheet, error)) << error;

    std::vector<const char*> argv = {"tessaloon"};
    for (const std::string& word : scene) argv.push_back(word.c_str());
    const CommandLine demo = parseCommandLine(static_cast<int>(argv.size()), argv.data(), nullptr);
    ASSERT_EQ(demo.action, CommandAction::kRun) << demo.error;

    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(kSourceDir.c_str()));
    EglContext gl;
    ASSERT_TRUE(gl.open(kWidth, kHeight)) << gl.error();
    std::vector<std::vector<unsigned char>> drawn;
    {
        SceneView view;
        view.resize(kWidth, kHeight);
        const std::unique_ptr<Scene> started = Scene::start(view, RendererKind::kFixedFunction,
                                                            readShadingRampFile(kShadingRampPath), GLFlavour{},
                                                            demo.options.scene);
        ASSERT_NE(started, nullptr);
        ViewerControls controls(demo.options.scene);
        for (int frame = 1; frame <= 5; ++frame) {
            started->drawFrame(static_cast<int>(controls.stepsFor(1)));
            drawn.push_back(readFramePixels(kWidth, kHeight));
        }
    }
    ASSERT_EQ(0, chdir(previous));

    // The sheet's tiles, 4 px apart, in frame order.
    const int tiles[] = {1, 2, 5};
    const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * 3u;
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE("frame " + std::to_string(tiles[t]));
        std::vector<unsigned char> tile;
        for (int row = 0; row < kHeight; ++row) {
            const unsigned char* at = sheet.rgb.data() + static_cast<std::size_t>(row) * sheet.width * 3u +
                                      static_cast<std::size_t>(t) * (kWidth + 4) * 3u;
            tile.insert(tile.end(), at, at + rowBytes);
        }
        EXPECT_TRUE(tile == drawn[static_cast<std::size_t>(tiles[t] - 1)]);
    }
    EXPECT_TRUE(drawn[0] == drawn[1]) << "frame 2 took a step at half speed";
    EXPECT_TRUE(drawn[1] != drawn[4]) << "the run did not move";
}

// The per-cube stream as written out plainly: each crossed cube's filled triangles (t0, t2, t1,
// each vertex shaded from its eye-space normal), then its back faces as black lines.
struct PlainStream {
    void operator()(const CrossedCube& cube) const {
        glEnable(GL_TEXTURE_1D);
        float modelView[16] = {};
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        glColor3f(1.0f, 1.0f, 1.0f);
        glBegin(GL_TRIANGLES);
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            for (const int e : {t[0], t[2], t[1]}) {
                glTexCoord1f(shadingCoordinate(modelView, cube.edges[e].normal));
                glVertex3fv(&cube.edges[e].position.x);
            }
        }
        glEnd();
        glDisable(GL_TEXTURE_1D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glPolygonMode(GL_BACK, GL_LINE);
        glLineWidth(10.1f);
        glCullFace(GL_FRONT);
        glDepthFunc(GL_LEQUAL);
        glColor3f(0.0f, 0.0f, 0.0f);
        glBegin(GL_TRIANGLES);
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            for (const int e : {t[0], t[2], t[1]}) glVertex3fv(&cube.edges[e].position.x);
        }
        glEnd();
        glDepthFunc(GL_LESS);
        glCullFace(GL_BACK);
        glPolygonMode(GL_BACK, GL_FILL);
        glDisable(GL_BLEND);
    }
};

// A surface the grid's boundary cuts open (a low threshold), which the animation at the
// program's own threshold never is, seen where the cut shows: the front face (z = 10) from the
// default camera, the top (y = 10) from above, the bottom from below. The tool's picture is the one the plain walk
// through every cube's corner references draws with the plain stream, pixel for pixel, so a
// walk that loses a row or a cube at the lattice's edge shows in a picture too.
TEST(SnapshotMatchesDemo, ASurfaceTheGridCutsOpenIsTheOneThePlainWalkDraws) {
    constexpr int kWidth = 300, kHeight = 150;
    constexpr float kLowThreshold = 0.25f;
    struct View {
        int frame;
        CameraOrbit orbit;
        const char* option;
    };
    for (const View& view : {View{31, CameraOrbit{}, "0,0,0"}, View{181, CameraOrbit{0, 80, 0}, "0,80,0"},
                             View{91, CameraOrbit{0, -80, 0}, "0,-80,0"}}) {
        SCOPED_TRACE(std::string("frame ") + std::to_string(view.frame) + " camera " + view.option);
        const tess_test::ScratchDirectory scratch("tessaloon-snapshot-open");
        ASSERT_TRUE(scratch.ok());
        const std::string output = scratch.path().string() + "/frame.png";
        const tess_test::ChildRun run =
            runSnapshotTool({"--frame", std::to_string(view.frame), "--threshold", "0.25", "--camera", view.option,
                             "--size", "300x150", "--output", output},
                            kSourceDir);
        ASSERT_EQ(0, run.exitCode) << run.errors;
        DecodedImage picture;
        std::string error;
        ASSERT_TRUE(readRgbPng(output, picture, error)) << error;

        EglContext gl;
        ASSERT_TRUE(gl.open(kWidth, kHeight)) << gl.error();
        const auto field = std::make_unique<MetaballField>();
        buildSineTable(field->sines);
        FieldSettings settings;
        settings.threshold = kLowThreshold;
        ASSERT_TRUE(initMetaballs(*field, settings));
        for (int frame = 1; frame <= view.frame; ++frame) updateMetaballField(*field);
        setFixedProjection(kWidth, kHeight);
        initGLState();
        unsigned int ramp = uploadShadingRamp(readShadingRampFile((kSourceDir + "/data/shader.txt").c_str()));
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        loadCamera(orbitCamera(view.orbit, field->sines));
        glEnable(GL_TEXTURE_1D);
        glBindTexture(GL_TEXTURE_1D, ramp);
        glColor3f(1.0f, 1.0f, 1.0f);
        EdgeVertex edges[kCubeEdgeCount] = {};
        PlainStream stream;
        extractSurfaceByCorners(field->grid, kLowThreshold, edges, stream);
        const std::vector<unsigned char> drawn = readFramePixels(kWidth, kHeight);
        deleteShadingRamp(ramp);
        releaseMetaballs(*field);

        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != picture.rgb[i];
        EXPECT_EQ(differing, 0u) << "of " << drawn.size() << " channel values";
    }
}

// The demo itself, in its own window on a private X server, drawing --frames 1171 (one step a
// frame; 1171 is frame 91 of the fourth cycle, a few seconds of frames) and ending. Every
// window of the server is redirected off the screen (Composite) before the demo starts, and
// the demo's window's pixmap named as soon as it is shown: a named pixmap outlives its window,
// so it holds the last frame the window showed. The tool's picture of the same frame, at the
// window's size, is that picture pixel for pixel.
TEST(SnapshotMatchesDemo, TheDemosWindowShowsTheToolsPictureOfTheSameFrame) {
    const std::string frame = "1171";
    tess_test::DemoOnXvfb demo(std::chrono::minutes(2));
    ASSERT_TRUE(demo.startServer());
    Display* display = demo.display();
    int event = 0, error = 0;
    ASSERT_TRUE(XCompositeQueryExtension(display, &event, &error)) << "the server has no Composite";
    XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectManual);
    XSync(display, False);
    tess_test::ChildOptions options;
    options.workingDirectory = kSourceDir;
    ASSERT_TRUE(demo.start({TESSALOON_BINARY, "--frames", frame}, options));
    XWindowAttributes attributes{};
    ASSERT_TRUE(tess_test::waitUntil(
        [&] { return XGetWindowAttributes(display, demo.window(), &attributes) != 0 && attributes.map_state == IsViewable; },
        std::chrono::minutes(2)))
        << "the window was never shown";
    const Pixmap lastPicture = XCompositeNameWindowPixmap(display, demo.window());
    XSync(display, False);
    ASSERT_TRUE(demo.endsWith(0, "its frames"));
    ASSERT_TRUE(demo.program().running() == false);
    tess_test::Screenshot shown;
    {
        XImage* image = XGetImage(display, lastPicture, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr) << "the window's pixmap could not be read";
        shown.width = attributes.width;
        shown.height = attributes.height;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                shown.pixels.push_back(tess_test::Rgb{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                                      static_cast<std::uint8_t>(p)});
            }
        }
        XDestroyImage(image);
        XFreePixmap(display, lastPicture);
    }

    const tess_test::ScratchDirectory scratch("tessaloon-snapshot-window");
    ASSERT_TRUE(scratch.ok());
    const std::string output = scratch.path().string() + "/frame.png";
    const std::string size = std::to_string(shown.width) + "x" + std::to_string(shown.height);
    const tess_test::ChildRun run = runSnapshotTool({"--frame", frame, "--size", size, "--output", output}, kSourceDir);
    ASSERT_EQ(0, run.exitCode) << run.errors;
    DecodedImage tool;
    std::string readError;
    ASSERT_TRUE(readRgbPng(output, tool, readError)) << readError;
    const tess_test::Screenshot drawn = screenshotOf(tool);
    EXPECT_TRUE(tess_test::showsToonSurface(shown, tess_test::visibleBandLevels(kSourceDir + "/data/shader.txt")))
        << "the window's last picture is in " << tess_test::writeFailurePicture(shown, "window.ppm");
    EXPECT_TRUE(tess_test::samePicture(shown, drawn))
        << "the window's last picture is in " << tess_test::writeFailurePicture(shown, "window.ppm")
        << ", the tool's in " << tess_test::writeFailurePicture(drawn, "tool.ppm");
}

}  // namespace
