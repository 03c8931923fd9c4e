// The demo's two renderers end to end, each test under an Xvfb of its own: the shader renderer
// in the demo's window, which renderer each way of starting the demo draws with, and the
// fixed-function one that --renderer shaders falls back to where OpenGL 3.3 cannot be had
// (Mesa told to offer less than it has).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/demo_identity.h"
#include "tests/app/demo_binary.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/x_window.h"

namespace tess_app_test {
namespace {

using tess_test::ChildOptions;
using tess_test::Screenshot;

const std::set<int>& bandLevels() {
    static const std::set<int> levels = tess_test::visibleBandLevels(TESSALOON_SOURCE_DIR "/data/shader.txt");
    return levels;
}

// The whole toon picture: grey corners, the outline, and bands of the ramp's greys.
bool showsBandsAndOutline(const Screenshot& shot) {
    return tess_test::showsToonSurface(shot, bandLevels()) && tess_test::showsBands(shot, bandLevels());
}

// The window's context as Mesa makes it (a compatibility profile), or made a core profile,
// as drivers that offer 3.3 only in a core profile make it.
struct ContextProfile {
    const char* name;
    const char* versionOverride;  // MESA_GL_VERSION_OVERRIDE, or null for none
};

class DemoShaders : public testing::TestWithParam<ContextProfile> {};

TEST_P(DemoShaders, ShowTheBandsAndTheOutlineAndFollowAResizeSayingNothing) {
    ASSERT_GE(bandLevels().size(), 2u);
    tess_test::DemoOnXvfb demo(kPatience);
    ChildOptions options = inSourceTree();
    options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
    if (GetParam().versionOverride != nullptr) {
        options.setEnvironment = {{"MESA_GL_VERSION_OVERRIDE", GetParam().versionOverride}};
    } else {
        options.unsetEnvironment.push_back("MESA_GL_VERSION_OVERRIDE");
    }
    ASSERT_TRUE(demo.start({TESSALOON_BINARY, "--renderer", "shaders"}, options));

    EXPECT_TRUE(demo.waitForPicture(
        [](const Screenshot& shot) { return shot.width == 600 && shot.height == 300 && showsBandsAndOutline(shot); },
        "bands and the outline", "shaders-failure.ppm"));

    constexpr int kWidth = 900;
    constexpr int kHeight = 600;
    demo.resizeWindow(kWidth, kHeight);
    // A viewport or projection left at 600 x 300 keeps the picture in the bottom rows; the
    // ball that never leaves y = 0 reaches above the middle row of the new size.
    EXPECT_TRUE(demo.waitForPicture(
        [](const Screenshot& shot) {
            return shot.width == kWidth && shot.height == kHeight && showsBandsAndOutline(shot) &&
                   tess_test::drawsAboveRow(shot, kHeight / 2 - 20);
        },
        "the bands and the outline filling the resized window", "shaders-resize-failure.ppm"));

    EXPECT_TRUE(demo.escapeEndsWith(0));
    EXPECT_EQ(demo.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Contexts, DemoShaders,
                         testing::Values(ContextProfile{"Compatibility", nullptr}, ContextProfile{"Core", "3.3FC"}),
                         [](const testing::TestParamInfo<ContextProfile>& p) { return std::string(p.param.name); });

constexpr char kFallbackLine[] =
    "tessaloon: --renderer shaders needs OpenGL 3.3, and the context offers '2.1 Mesa";

// One way of starting the demo on a GL that offers only 2.1: whether it asks for the shader
// renderer, by option or by default, is seen in the one line that says it draws without it.
struct FallbackCase {
    const char* name;
    std::vector<std::string> arguments;  // {hex} stands for the test's window in hexadecimal
    bool intoTestWindow;                 // as a hack, into a window the test makes
    bool byEnvironment;                  // that window named in XSCREENSAVER_WINDOW
    bool asksForShaders;
};

std::ostream& operator<<(std::ostream& out, const FallbackCase& c) { return out << c.name; }

class DemoWithoutOpenGL33 : public testing::TestWithParam<FallbackCase> {};

TEST_P(DemoWithoutOpenGL33, DrawsTheFixedPictureSayingSoInOneLineWhereShadersWereAskedFor) {
    const FallbackCase& c = GetParam();
    tess_test::DemoOnXvfb demo(kPatience);
    ASSERT_TRUE(demo.startServer());
    ChildOptions options = inSourceTree();
    options.setEnvironment = {{"MESA_GL_VERSION_OVERRIDE", "2.1"}};
    options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
    Window window = 0;
    std::string id;
    if (c.intoTestWindow) {
        window = tess_test::makeWindow(demo.display(), kDemoTitle, 600, 300);
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", window);
        id = hex;
        if (c.byEnvironment) {
            options.setEnvironment.push_back({"XSCREENSAVER_WINDOW", id});
            options.unsetEnvironment.clear();
        }
    }
    std::vector<std::string> argv = {TESSALOON_BINARY};
    for (std::string argument : c.arguments) {
        const std::size_t at = argument.find("{hex}");
        if (at != std::string::npos) argument.replace(at, 5, id);
        argv.push_back(argument);
    }
    ASSERT_TRUE(demo.start(argv, options));
    if (c.intoTestWindow) {
        ASSERT_EQ(demo.window(), window);
    }

    EXPECT_TRUE(demo.waitForPicture(showsBandsAndOutline, "the fixed-function picture", "fallback-failure.ppm"));
    if (c.intoTestWindow) {
        XDestroyWindow(demo.display(), window);
        XSync(demo.display(), False);
        EXPECT_TRUE(demo.endsWith(0, "its window went"));
    } else {
        EXPECT_TRUE(demo.escapeEndsWith(0));
    }
    const std::string said = demo.output();
    if (c.asksForShaders) {
        EXPECT_EQ(said.rfind(kFallbackLine, 0), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, not:\n" << said;
        EXPECT_NE(said.find("; drawing with --renderer fixed\n"), std::string::npos) << said;
    } else {
        EXPECT_EQ(said, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DemoWithoutOpenGL33,
    testing::Values(FallbackCase{"ShadersAskedFor", {"--renderer", "shaders"}, false, false, true},
                    FallbackCase{"TheWindowsDefault", {}, false, false, false},
                    FallbackCase{"FixedAskedFor", {"--renderer=fixed"}, false, false, false},
                    FallbackCase{"WindowIdDefault", {"--window-id", "{hex}"}, true, false, true},
                    FallbackCase{"ScreensaverWindowWithRootDefault", {"--root"}, true, true, true},
                    FallbackCase{"ScreensaverWindowWithFixed", {"-root", "-renderer", "fixed"}, true, true, false},
                    FallbackCase{"PreviewDefault", {"--root", "--window-id", "{hex}"}, true, false, true}),
    [](const testing::TestParamInfo<FallbackCase>& p) { return std::string(p.param.name); });

// A context without the fixed-function pipeline (a core profile, as Mesa makes one when told
// to): the demo's own window, whose renderer is the fixed-function one, draws with the shader
// renderer where the context offers 3.3, saying so in one line; without 3.3 it cannot draw at
// all and ends with 1 after one line. Never a blank window passing for a good run.
TEST(DemoOnACoreProfile, DrawsWithTheShaderRendererSayingSoInOneLine) {
    ASSERT_GE(bandLevels().size(), 2u);
    tess_test::DemoOnXvfb demo(kPatience);
    ChildOptions options = inSourceTree();
    options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
    options.setEnvironment = {{"MESA_GL_VERSION_OVERRIDE", "3.3FC"}};
    ASSERT_TRUE(demo.start({TESSALOON_BINARY}, options));
    EXPECT_TRUE(demo.waitForPicture(showsBandsAndOutline, "bands and the outline", "core-failure.ppm"));
    EXPECT_TRUE(demo.escapeEndsWith(0));
    const std::string said = demo.output();
    EXPECT_EQ(said.rfind("tessaloon: --renderer fixed needs OpenGL's fixed-function pipeline (a compatibility "
                         "profile, or a version before 3.2), and the context offers '3.3 ",
                         0),
              0u)
        << said;
    EXPECT_NE(said.find("; drawing with --renderer shaders\n"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, not:\n" << said;
}

TEST(DemoOnACoreProfile, WithoutOpenGL33EndsWithOneAfterOneLine) {
    for (const char* version : {"3.2FC", "3.1FC"}) {
        SCOPED_TRACE(version);
        tess_test::DemoOnXvfb demo(kPatience);
        ChildOptions options = inSourceTree();
        options.unsetEnvironment = {"XSCREENSAVER_WINDOW"};
        options.setEnvironment = {{"MESA_GL_VERSION_OVERRIDE", version}};
        ASSERT_TRUE(demo.startProgram({TESSALOON_BINARY}, options));
        EXPECT_TRUE(tess_test::failsWithOneLine(demo.program(), kPatience));
        EXPECT_EQ(demo.output().rfind("tessaloon: cannot start the fixed-function renderer: the context's OpenGL "
                                      "3.",
                                      0),
                  0u)
            << demo.output();
        EXPECT_NE(demo.output().find(" has no fixed-function pipeline"), std::string::npos) << demo.output();
    }
}

}  // namespace
}  // namespace tess_app_test
