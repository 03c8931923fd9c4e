// The real demo as a Wayland client of a private weston (headless, drawing with GL on llvmpipe):
// its window and what it shows with either renderer, with libdecor's decorations and without
// libdecor; its buffer at an output's scale of 2; full screen; the end on SIGTERM; the outputs
// asleep, where it draws nothing; --platform x11 through Xwayland; the silent fall back to X11;
// Escape, F11 and the decorations' close button from a real keyboard and pointer (weston on an
// Xvfb, since the headless backend has no seat); and the fixed renderer's GL stream, the same
// frame for frame as on X11.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/demo_identity.h"
#include "tests/app/demo_binary.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"
#include "tests/support/weston_session.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_session.h"

namespace tess_app_test {
namespace {

using namespace std::chrono_literals;
using Environment = std::vector<std::pair<std::string, std::string>>;

const std::set<int>& bandLevels() {
    static const std::set<int> levels = tess_test::visibleBandLevels(std::string(TESSALOON_SOURCE_DIR) + "/data/shader.txt");
    return levels;
}

// The part of a screenshot a view covers, its units scale pixels each.
tess_test::Screenshot crop(const tess_test::Screenshot& shot, const tess_test::WestonView& view, int scale = 1) {
    tess_test::Screenshot part;
    part.width = view.width * scale;
    part.height = view.height * scale;
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            const int sx = view.x * scale + x;
            const int sy = view.y * scale + y;
            const bool inside = sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height;
            part.pixels.push_back(inside ? shot.at(sx, sy) : tess_test::Rgb{});
        }
    }
    return part;
}

// The demo started as a client of a weston of its own, watched through the compositor.
class DemoOnWeston {
public:
    testing::AssertionResult startWeston(const tess_test::WestonSettings& settings = {}) {
        if (!weston_.start(settings)) return testing::AssertionFailure() << weston_.error();
        return testing::AssertionSuccess();
    }
    testing::AssertionResult startDemo(const std::vector<std::string>& arguments, const Environment& environment = {}) {
        tess_test::ChildOptions options = inSourceTree();
        weston_.addClientEnvironment(options);
        // Without Xwayland no X display at all: the demo could not fall back to one unseen.
        if (weston_.xDisplay().empty()) options.unsetEnvironment.push_back("DISPLAY");
        for (const auto& setting : environment) options.setEnvironment.push_back(setting);
        std::vector<std::string> argv = {TESSALOON_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!demo_.start(argv, options)) return testing::AssertionFailure() << demo_.error();
        return testing::AssertionSuccess();
    }
    // Waits for the demo's window, the app id the menu entry's (or, through Xwayland, none).
    testing::AssertionResult waitForView(bool withAppId = true) {
        const bool found = tess_test::waitUntil(
            [&] {
                view_ = weston_.findView(kDemoTitle, withAppId ? kDemoAppId : "");
                return view_.has_value() || !demo_.running();
            },
            kPatience, 100ms);
        if (!found || !view_) {
            return testing::AssertionFailure() << "no window of the demo in weston's scene graph; it said:\n"
                                               << demo_.output() << "\nthe scene graph:\n" << weston_.sceneGraph();
        }
        return testing::AssertionSuccess();
    }
    // Screenshots until the view's part shows what shows says, at the output's scale.
    template <typename Shows>
    testing::AssertionResult waitForPicture(Shows shows, const char* what, int scale = 1) {
        const bool shown = tess_test::waitUntil(
            [&] {
                const std::optional<tess_test::Screenshot> shot = weston_.screenshot();
                if (!shot) return false;
                picture_ = crop(*shot, *view_, scale);
                return shows(picture_);
            },
            kPatience, 200ms);
        if (!shown) {
            return testing::AssertionFailure() << "no screenshot showed " << what << " in the demo's window; it said:\n"
                                               << demo_.output() << weston_.error();
        }
        return testing::AssertionSuccess();
    }
    // SIGTERM, then the end: 0, having said nothing.
    testing::AssertionResult terminateEndsQuietly() {
        const std::optional<int> code = demo_.stop(SIGTERM, kPatience);
        if (code != std::optional<int>(0) || !demo_.output().empty()) {
            return testing::AssertionFailure() << "after SIGTERM it ended with " << (code ? std::to_string(*code) : "none")
                                               << " and said:\n" << demo_.output();
        }
        return testing::AssertionSuccess();
    }

    tess_test::WestonSession weston_;
    tess_test::ChildProcess demo_;  // after weston: gone before weston stops
    std::optional<tess_test::WestonView> view_;
    tess_test::Screenshot picture_;
};

#ifdef TESS_REFUSE_DLOPEN_MODULE
// The library the demo is made to do without, through the preloaded refuser.
Environment without(const char* soname) {
    return {{"LD_PRELOAD", TESS_REFUSE_DLOPEN_MODULE}, {"TESS_REFUSE_DLOPEN", soname}};
}
constexpr bool kCanRefuseLibraries = true;
#else
Environment without(const char*) { return {}; }
constexpr bool kCanRefuseLibraries = false;  // a sanitizer's runtime takes dlopen's place
#endif

struct PictureCase {
    const char* name;
    std::vector<std::string> arguments;
    bool libdecor;  // installed, and so drawing the decorations weston does not draw
};

class DemoOnWayland : public testing::TestWithParam<PictureCase> {};

// Its own 600 x 300 window with the menu entry's app id and the bands of the ramp; libdecor's
// decorations are its subsurfaces (weston draws none for an xdg toplevel); SIGTERM ends it.
TEST_P(DemoOnWayland, ShowsTheBandsInItsOwnWindowAndEndsOnSigterm) {
    const PictureCase& c = GetParam();
    DemoOnWeston demo;
    ASSERT_TRUE(demo.startWeston());
    ASSERT_TRUE(demo.startDemo(c.arguments, c.libdecor ? Environment{} : without("libdecor-0.so.0")));
    ASSERT_TRUE(demo.waitForView());
    EXPECT_EQ(demo.view_->width, kDemoWindowWidth);
    EXPECT_EQ(demo.view_->height, kDemoWindowHeight);
    EXPECT_TRUE(demo.waitForPicture([](const tess_test::Screenshot& shot) { return tess_test::showsBands(shot, bandLevels()); },
                                    "the ramp's bands"));
    const std::string graph = demo.weston_.sceneGraph();
    const std::regex subsurface("role wl_subsurface, PID " + std::to_string(demo.demo_.pid()) + ",");
    EXPECT_EQ(std::regex_search(graph, subsurface), c.libdecor) << graph;
    EXPECT_TRUE(demo.terminateEndsQuietly());
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, DemoOnWayland,
    testing::Values(PictureCase{"Fixed", {}, true}, PictureCase{"Shaders", {"--renderer", "shaders"}, true}),
    [](const testing::TestParamInfo<PictureCase>& p) { return std::string(p.param.name); });
#ifdef TESS_REFUSE_DLOPEN_MODULE
INSTANTIATE_TEST_SUITE_P(
    WithoutLibdecor, DemoOnWayland,
    testing::Values(PictureCase{"Fixed", {}, false}, PictureCase{"Shaders", {"--renderer", "shaders"}, false}),
    [](const testing::TestParamInfo<PictureCase>& p) { return std::string(p.param.name); });
#endif

// Sharp at an output's scale of 2: the buffer scale asked for is 2 and the buffers drawn are
// 1200 x 600 for the 600 x 300 window, whose pixels on the output show the bands.
TEST(DemoOnWaylandScaled, DrawsABufferTwiceTheWindowsSize) {
    DemoOnWeston demo;
    tess_test::WestonSettings settings;
    settings.scale = 2;
    ASSERT_TRUE(demo.startWeston(settings));
    ASSERT_TRUE(demo.weston_.startProtocolDump()) << demo.weston_.error();
    ASSERT_TRUE(demo.startDemo({}));
    ASSERT_TRUE(demo.waitForView());
    EXPECT_EQ(demo.view_->width, kDemoWindowWidth);
    EXPECT_EQ(demo.view_->height, kDemoWindowHeight);
    EXPECT_TRUE(demo.waitForPicture([](const tess_test::Screenshot& shot) { return tess_test::showsBands(shot, bandLevels()); },
                                    "the ramp's bands", settings.scale));

    // The demo's requests: those of the client that named the app id.
    const std::string dump = demo.weston_.protocolDump();
    std::smatch client;
    ASSERT_TRUE(std::regex_search(dump, client,
                                  std::regex("client (0x[0-9a-f]+) rq xdg_toplevel@[0-9]+\\.set_app_id\\(\"" +
                                             std::string(kDemoAppId) + "\"\\)")))
        << "no app id asked for";
    const std::string own = "client " + client[1].str() + " rq ";
    std::istringstream lines(dump);
    std::string line;
    std::optional<int> firstScale;
    int windowSizedBuffers = 0;
    static const std::regex scale("wl_surface@([0-9]+)\\.set_buffer_scale\\(([0-9]+)\\)");
    static const std::regex buffer("create_buffer\\(new id wl_buffer@[0-9]+, [0-9]+, 1200, 600,");
    while (std::getline(lines, line)) {
        if (line.find(own) == std::string::npos) continue;
        std::smatch found;
        // The window's own surface is the first whose scale is set (the decorations' come later).
        if (std::regex_search(line, found, scale) && !firstScale) firstScale = std::stoi(found[2]);
        if (std::regex_search(line, buffer)) ++windowSizedBuffers;
    }
    EXPECT_EQ(firstScale, std::optional<int>(2));
    EXPECT_GT(windowSizedBuffers, 0) << "no 1200 x 600 buffer";
    EXPECT_TRUE(demo.terminateEndsQuietly());
}

// --fullscreen through the toplevel's fullscreen state: the whole output, with the bands.
TEST(DemoOnWaylandFullscreen, CoversTheOutput) {
    DemoOnWeston demo;
    const tess_test::WestonSettings settings;
    ASSERT_TRUE(demo.startWeston(settings));
    ASSERT_TRUE(demo.startDemo({"--fullscreen"}));
    ASSERT_TRUE(demo.waitForView());
    EXPECT_EQ(demo.view_->x, 0);
    EXPECT_EQ(demo.view_->y, 0);
    EXPECT_EQ(demo.view_->width, settings.width);
    EXPECT_EQ(demo.view_->height, settings.height);
    EXPECT_TRUE(demo.waitForPicture([](const tess_test::Screenshot& shot) { return tess_test::showsBands(shot, bandLevels()); },
                                    "the ramp's bands"));
    EXPECT_TRUE(demo.terminateEndsQuietly());
}

// The paced demo on outputs gone to sleep (the screen locked, nothing repainted): no frame
// callback comes, so the window counts as unseen and nothing is drawn after its first frame,
// where it would draw sixty frames a second.
TEST(DemoOnWaylandAsleep, DrawsNothingWhileTheCompositorShowsNothing) {
    DemoOnWeston demo;
    tess_test::WestonSettings settings;
    settings.idleSeconds = 1;
    ASSERT_TRUE(demo.startWeston(settings));
    std::this_thread::sleep_for(3s);  // past the idle time and the fade weston shows before it sleeps
    ASSERT_TRUE(demo.startDemo({"--realtime", "--fps"}));
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(demo.demo_.running()) << demo.demo_.output();
    const std::optional<int> code = demo.demo_.stop(SIGTERM, kPatience);
    EXPECT_EQ(code, std::optional<int>(0));
    static const std::regex line("([0-9]+) frames in ([0-9]+\\.[0-9]) seconds");
    std::smatch found;
    const std::string output = demo.demo_.output();
    ASSERT_TRUE(std::regex_search(output, found, line)) << output;
    EXPECT_LT(std::stoi(found[1]), 30) << "frames drawn while nothing was shown: " << output;
    EXPECT_GE(std::stod(found[2]), 2.9) << output;
}

// --platform x11 under the same session: an X11 client of Xwayland, whose window has no app id
// and belongs to Xwayland's process; it shows the bands too.
TEST(DemoOnWaylandThroughXwayland, RunsAsAnX11Client) {
    DemoOnWeston demo;
    tess_test::WestonSettings settings;
    settings.xwayland = true;
    ASSERT_TRUE(demo.startWeston(settings));
    ASSERT_TRUE(demo.startDemo({"--platform", "x11"}));
    ASSERT_TRUE(demo.waitForView(false));
    const std::string graph = demo.weston_.sceneGraph();
    EXPECT_EQ(graph.find(std::string("of ") + kDemoAppId), std::string::npos) << graph;
    EXPECT_EQ(graph.find("PID " + std::to_string(demo.demo_.pid()) + ","), std::string::npos) << graph;
    // The view holds the frame weston draws around an X window; the picture is its opaque part,
    // the client area, less an edge for the frame's border.
    ASSERT_TRUE(demo.view_->opaque) << graph;
    constexpr int kEdge = 4;
    demo.view_ = tess_test::WestonView{demo.view_->opaque->x + kEdge, demo.view_->opaque->y + kEdge,
                                       demo.view_->opaque->width - 2 * kEdge, demo.view_->opaque->height - 2 * kEdge, {}};
    EXPECT_TRUE(demo.waitForPicture([](const tess_test::Screenshot& shot) { return tess_test::showsBands(shot, bandLevels()); },
                                    "the ramp's bands"));
    EXPECT_TRUE(demo.terminateEndsQuietly());
}

// Where Wayland cannot be had the demo runs on X11 without a word: no compositor on the named
// socket, or Wayland's libraries missing beside a compositor that runs. Asked for, Wayland's
// absence is said in one line and the run ends with 1.
struct FallBackCase {
    const char* name;
    bool compositor;
    const char* missing;  // a library refused, or null
};

class DemoWithoutWayland : public testing::TestWithParam<FallBackCase> {};

TEST_P(DemoWithoutWayland, FallsBackToX11InSilenceAndRefusesWhenAskedForWayland) {
    const FallBackCase& c = GetParam();
    tess_test::WestonSession weston;
    if (c.compositor) {
        ASSERT_TRUE(weston.start()) << weston.error();
    }
    tess_test::ScratchDirectory runtime("tess-runtime");
    tess_test::ChildOptions options = inSourceTree();
    if (c.compositor) {
        weston.addClientEnvironment(options);
    } else {
        options.setEnvironment = {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"WAYLAND_DISPLAY", "no-compositor"}};
    }
    if (c.missing != nullptr) {
        ASSERT_TRUE(kCanRefuseLibraries);
        for (const auto& setting : without(c.missing)) options.setEnvironment.push_back(setting);
    }

    tess_test::DemoOnXvfb x11(kPatience);
    ASSERT_TRUE(x11.start({TESSALOON_BINARY}, options));
    EXPECT_TRUE(x11.waitForPicture([](const tess_test::Screenshot& shot) { return tess_test::showsBands(shot, bandLevels()); },
                                   "the ramp's bands"));
    EXPECT_TRUE(x11.escapeEndsWith(0));
    EXPECT_EQ(x11.output(), "");

    const tess_test::ChildRun forced = tess_test::runToEnd({TESSALOON_BINARY, "--platform", "wayland"}, options, kPatience);
    EXPECT_EQ(forced.exitCode, 1) << forced.output;
    const std::string why = c.missing != nullptr ? std::string("tessaloon: cannot load Wayland's libraries: ") + c.missing +
                                                       " is missing\n"
                                                 : "tessaloon: cannot connect to the Wayland compositor 'no-compositor'\n";
    EXPECT_EQ(forced.output, why);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, DemoWithoutWayland, testing::Values(FallBackCase{"NoCompositor", false, nullptr}),
    [](const testing::TestParamInfo<FallBackCase>& p) { return std::string(p.param.name); });
#ifdef TESS_REFUSE_DLOPEN_MODULE
INSTANTIATE_TEST_SUITE_P(
    Libraries, DemoWithoutWayland,
    testing::Values(FallBackCase{"NoWaylandLibrary", true, "libwayland-client.so.0"},
                    FallBackCase{"NoXkbcommon", true, "libxkbcommon.so.0"}),
    [](const testing::TestParamInfo<FallBackCase>& p) { return std::string(p.param.name); });
#endif

// The keyboard and pointer for real: weston on an Xvfb takes the server's as its seat, and hands
// what XTest does there to the window it has activated, the demo's.
class DemoOnWaylandSeat : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start("1024x640x24")) << xvfb_.error();
        tess_test::WestonSettings settings;
        settings.hostDisplay = xvfb_.displayName();
        ASSERT_TRUE(demo_.startWeston(settings));
        // No window manager on the server: the keys go where the pointer is, into weston's
        // window, which covers the screen. Weston's X11 backend moves its pointer by the
        // server's pointer's moves, each held to the output: to the far corner and back makes
        // the two the same.
        ASSERT_TRUE(tess_test::movePointer(xvfb_.display(), 1023, 639));
        ASSERT_TRUE(tess_test::movePointer(xvfb_.display(), 0, 0));
    }
    tess_test::XvfbSession xvfb_;
    DemoOnWeston demo_;
};

// Escape ends the run held, and also pressed and let go before the demo looks (a Wayland client
// learns of keys from events only).
TEST_F(DemoOnWaylandSeat, EscapeHeldOrPressedAndLetGoEnds) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "pressed and let go");
        ASSERT_TRUE(demo_.startDemo({}));
        ASSERT_TRUE(demo_.waitForView());
        ASSERT_TRUE(held ? tess_test::pressKey(xvfb_.display(), XK_Escape)
                         : tess_test::tapKeyInOneBurst(xvfb_.display(), XK_Escape, 1));
        EXPECT_EQ(demo_.demo_.waitForExit(kPatience), std::optional<int>(0)) << demo_.demo_.output();
        if (held) {
            ASSERT_TRUE(tess_test::releaseKey(xvfb_.display(), XK_Escape));
        }
        EXPECT_EQ(demo_.demo_.output(), "");
    }
}

// The close button libdecor draws in the title bar above the window (weston draws none): the
// window's close, which ends the run with 0 and without a word.
TEST_F(DemoOnWaylandSeat, TheDecorationsCloseButtonEndsWithZero) {
    ASSERT_TRUE(demo_.startDemo({}));
    ASSERT_TRUE(demo_.waitForView());
    constexpr int kTitleBarMiddle = 12;  // libdecor's title bar is 24 high, its buttons square
    const tess_test::WestonView& view = *demo_.view_;
    ASSERT_TRUE(tess_test::movePointer(xvfb_.display(), view.x + view.width - kTitleBarMiddle, view.y - kTitleBarMiddle));
    ASSERT_TRUE(tess_test::clickButton(xvfb_.display(), Button1));
    EXPECT_EQ(demo_.demo_.waitForExit(kPatience), std::optional<int>(0)) << demo_.demo_.output();
    EXPECT_EQ(demo_.demo_.output(), "");
}

TEST_F(DemoOnWaylandSeat, F11TogglesFullScreenAndBack) {
    ASSERT_TRUE(demo_.startDemo({}));
    ASSERT_TRUE(demo_.waitForView());
    auto viewIs = [&](int width, int height) {
        return tess_test::waitUntil(
            [&] {
                const std::optional<tess_test::WestonView> view = demo_.weston_.findView(kDemoTitle, kDemoAppId);
                return view && view->width == width && view->height == height;
            },
            kPatience, 100ms);
    };
    ASSERT_TRUE(tess_test::tapKeyInOneBurst(xvfb_.display(), XK_F11, 1));
    EXPECT_TRUE(viewIs(1024, 640)) << demo_.weston_.sceneGraph();
    ASSERT_TRUE(tess_test::tapKeyInOneBurst(xvfb_.display(), XK_F11, 1));
    EXPECT_TRUE(viewIs(kDemoWindowWidth, kDemoWindowHeight)) << demo_.weston_.sceneGraph();
    EXPECT_TRUE(demo_.terminateEndsQuietly());
}

#ifdef TESS_GL_STREAM_MODULE
// The fixed renderer's stream, recorded at the GL entry points in the real program, frame by
// frame: on Wayland's EGL context the same as on X11's GLX one, from the first resize's state on.
std::vector<std::string> recordedFrames(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> frames;
    for (std::string line; std::getline(in, line);) frames.push_back(line);
    return frames;
}

TEST(DemoGLStream, FixedRendererOnWaylandIsX11sFrameForFrame) {
    constexpr int kFrames = 40;
    tess_test::ScratchDirectory scratch("tess-gl-stream");
    const std::string onX11 = (scratch.path() / "x11").string();
    const std::string onWayland = (scratch.path() / "wayland").string();
    const std::vector<std::string> argv = {TESSALOON_BINARY, "--frames", std::to_string(kFrames)};

    tess_test::XvfbSession xvfb;
    ASSERT_TRUE(xvfb.start()) << xvfb.error();
    tess_test::ChildOptions x11 = inSourceTree();
    x11.setEnvironment = {{"DISPLAY", xvfb.displayName()}, {"LD_PRELOAD", TESS_GL_STREAM_MODULE},
                          {"TESS_GL_STREAM_FILE", onX11}};
    x11.unsetEnvironment = {"WAYLAND_DISPLAY"};
    const tess_test::ChildRun x11Run = tess_test::runToEnd(argv, x11, kPatience);
    ASSERT_EQ(x11Run.exitCode, 0) << x11Run.output;

    tess_test::WestonSession weston;
    ASSERT_TRUE(weston.start()) << weston.error();
    tess_test::ChildOptions wayland = inSourceTree();
    weston.addClientEnvironment(wayland);
    wayland.setEnvironment.emplace_back("LD_PRELOAD", TESS_GL_STREAM_MODULE);
    wayland.setEnvironment.emplace_back("TESS_GL_STREAM_FILE", onWayland);
    const tess_test::ChildRun waylandRun = tess_test::runToEnd(argv, wayland, kPatience);
    ASSERT_EQ(waylandRun.exitCode, 0) << waylandRun.output;

    const std::vector<std::string> x11Frames = recordedFrames(onX11);
    const std::vector<std::string> waylandFrames = recordedFrames(onWayland);
    ASSERT_EQ(x11Frames.size(), static_cast<std::size_t>(kFrames + 1)) << "the state before the frames, and each frame";
    ASSERT_EQ(waylandFrames.size(), x11Frames.size());
    for (std::size_t i = 0; i < x11Frames.size(); ++i) {
        EXPECT_EQ(waylandFrames[i], x11Frames[i]) << "frame " << i;
    }
}
#endif

}  // namespace
}  // namespace tess_app_test
