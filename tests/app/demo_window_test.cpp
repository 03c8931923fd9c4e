// The demo binary end to end, each test under an Xvfb of its own: the window it opens, what
// it shows, the ways it ends, and what it says when it cannot start.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <GL/glx.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;
using tess_test::ChildOptions;
using tess_test::ChildProcess;
using tess_test::Rgb;
using tess_test::Screenshot;
using tess_test::XvfbSession;

constexpr char kTitle[] = "Tessaloon, Birthday 3 Jan 2004, by Marrowick";
// Bounds on waiting for another process under a loaded machine; never a measure of speed.
constexpr auto kPatience = 60s;

bool isBackground(const Rgb& p) {
    // The clear colour 0.7 is 178.5 of 255, which a conversion may round either way.
    auto grey = [](std::uint8_t v) { return v == 178 || v == 179; };
    return grey(p.r) && grey(p.g) && grey(p.b);
}

bool isOutline(const Rgb& p) {
    return p.r < 40 && p.g < 40 && p.b < 40;
}

bool cornersAreBackground(const Screenshot& shot) {
    const int right = shot.width - 1;
    const int bottom = shot.height - 1;
    return isBackground(shot.at(0, 0)) && isBackground(shot.at(right, 0)) && isBackground(shot.at(0, bottom)) &&
           isBackground(shot.at(right, bottom));
}

// Grey corners, and in the middle half both black outline and shaded surface.
bool showsOutlinedSurface(const Screenshot& shot) {
    if (shot.empty() || !cornersAreBackground(shot)) {
        return false;
    }
    int outline = 0;
    int fill = 0;
    for (int y = shot.height / 4; y < 3 * shot.height / 4; ++y) {
        for (int x = shot.width / 4; x < 3 * shot.width / 4; ++x) {
            const Rgb p = shot.at(x, y);
            outline += isOutline(p) ? 1 : 0;
            fill += (!isOutline(p) && !isBackground(p)) ? 1 : 0;
        }
    }
    return outline > 100 && fill > 1000;
}

bool samePicture(const Screenshot& a, const Screenshot& b) {
    return a.width == b.width && a.height == b.height &&
           std::equal(a.pixels.begin(), a.pixels.end(), b.pixels.begin(),
                      [](const Rgb& p, const Rgb& q) { return p.r == q.r && p.g == q.g && p.b == q.b; });
}

class DemoWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start()) << xvfb_.error();
        display_ = xvfb_.display();
    }

    void startDemo() {
        ChildOptions options;
        options.workingDirectory = TESSALOON_SOURCE_DIR;  // where data/shader.txt is
        options.setEnvironment = {{"DISPLAY", xvfb_.displayName()}};
        ASSERT_TRUE(demo_.start({TESSALOON_BINARY}, options)) << demo_.error();
        const std::optional<Window> window = tess_test::findWindowByTitle(display_, kTitle, kPatience);
        ASSERT_TRUE(window) << "no window titled \"" << kTitle << "\"; the demo said:\n" << demo_.output();
        window_ = *window;
    }

    // The first screenshot that shows what accept wants; empty when none did in time.
    template <typename Accept>
    Screenshot waitForPicture(Accept accept) {
        Screenshot shot;
        tess_test::waitUntil(
            [&] {
                shot = tess_test::readWindowPixels(display_, window_);
                return accept(shot);
            },
            kPatience, 50ms);
        return accept(shot) ? shot : Screenshot{};
    }

    // The exit code; -1 (and a failure) when the demo is still running.
    int exitCode() {
        const std::optional<int> code = demo_.waitForExit(kPatience);
        if (!code) {
            ADD_FAILURE() << "the demo is still running; it said:\n" << demo_.output();
        }
        return code.value_or(-1);
    }

    XvfbSession xvfb_;
    Display* display_ = nullptr;
    ChildProcess demo_;  // after the server: killed before the server stops
    Window window_ = 0;
};

TEST_F(DemoWindow, OpensAtItsPlaceWithItsTitleClassAndSize) {
    ASSERT_NO_FATAL_FAILURE(startDemo());

    const std::optional<tess_test::WindowClassHint> hint = tess_test::windowClassHint(display_, window_);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->className, "QuillmoorClass");
    EXPECT_EQ(hint->name, "tessaloon");

    const std::optional<tess_test::WindowGeometry> geometry = tess_test::windowGeometry(display_, window_);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 100);
    EXPECT_EQ(geometry->y, 100);
    EXPECT_EQ(geometry->width, 600);
    EXPECT_EQ(geometry->height, 300);
}

TEST_F(DemoWindow, DrawsThroughADoubleBufferedRgbaVisualWithAlphaAndDepth) {
    ASSERT_NO_FATAL_FAILURE(startDemo());

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, window_, &attributes), 0);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display_, VisualIDMask, &wanted, &count);
    ASSERT_NE(visual, nullptr);
    auto config = [&](int attribute) {
        int value = -1;
        EXPECT_EQ(glXGetConfig(display_, visual, attribute, &value), 0);
        return value;
    };
    EXPECT_EQ(config(GLX_USE_GL), True);
    EXPECT_EQ(config(GLX_RGBA), True);
    EXPECT_EQ(config(GLX_DOUBLEBUFFER), True);
    // Xvfb offers 8 bits of alpha, so the colour is the 32 bits asked for.
    EXPECT_EQ(config(GLX_BUFFER_SIZE), 32);
    EXPECT_EQ(config(GLX_ALPHA_SIZE), 8);
    EXPECT_GE(config(GLX_DEPTH_SIZE), 16);
    XFree(visual);
}

TEST_F(DemoWindow, ShowsAMovingOutlinedToonSurfaceOnGrey) {
    ASSERT_NO_FATAL_FAILURE(startDemo());

    const Screenshot first = waitForPicture(showsOutlinedSurface);
    ASSERT_FALSE(first.empty()) << "no outlined surface on grey; the demo said:\n" << demo_.output();
    EXPECT_EQ(first.width, 600);
    EXPECT_EQ(first.height, 300);

    const Screenshot later = waitForPicture(
        [&first](const Screenshot& shot) { return showsOutlinedSurface(shot) && !samePicture(shot, first); });
    EXPECT_FALSE(later.empty()) << "the balls do not move";
}

TEST_F(DemoWindow, HeldEscapeEndsItWithZeroWhileAnotherWindowHasTheFocus) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_FALSE(waitForPicture(showsOutlinedSurface).empty());

    // Escape is read as the key's state, not from the demo's own key events.
    const Window other = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(display_, other);
    XSync(display_, False);
    XSetInputFocus(display_, other, RevertToParent, CurrentTime);
    XSync(display_, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    ASSERT_EQ(focus, other);

    ASSERT_TRUE(tess_test::pressKey(display_, XK_Escape));
    EXPECT_EQ(exitCode(), 0) << demo_.output();
    tess_test::releaseKey(display_, XK_Escape);
}

TEST_F(DemoWindow, CloseRequestEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_FALSE(waitForPicture(showsOutlinedSurface).empty());

    // The last iteration after the close still draws and presents: an X error there, from a
    // swap on the destroyed window, would end the demo with 1.
    ASSERT_TRUE(tess_test::sendCloseRequest(display_, window_));
    EXPECT_EQ(exitCode(), 0) << demo_.output();
}

TEST_F(DemoWindow, AfterAResizeThePictureFillsTheNewClientArea) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_FALSE(waitForPicture(showsOutlinedSurface).empty());

    constexpr int kWidth = 900;
    constexpr int kHeight = 600;
    XResizeWindow(display_, window_, kWidth, kHeight);
    XSync(display_, False);

    // A viewport left at 600 x 300 would keep the whole picture in the bottom 300 rows. The
    // ball that never leaves y = 0 sits on the middle row of the new one, reaching above it.
    const Screenshot resized = waitForPicture([](const Screenshot& shot) {
        if (shot.width != kWidth || shot.height != kHeight || !showsOutlinedSurface(shot)) {
            return false;
        }
        for (int y = 0; y < kHeight / 2 - 20; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!isBackground(shot.at(x, y))) {
                    return true;
                }
            }
        }
        return false;
    });
    EXPECT_FALSE(resized.empty()) << "the picture does not fill the resized window";
}

TEST_F(DemoWindow, WithoutGlxSaysSoInOneLineAndFails) {
    xvfb_.stop();
    ASSERT_TRUE(xvfb_.start("1024x768x24", {"-extension", "GLX"})) << xvfb_.error();

    ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    options.setEnvironment = {{"DISPLAY", xvfb_.displayName()}};
    ASSERT_TRUE(demo_.start({TESSALOON_BINARY}, options)) << demo_.error();

    EXPECT_NE(exitCode(), 0);
    const std::string said = demo_.output();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(xvfb_.displayName()), std::string::npos) << said;
}

struct MissingDisplayCase {
    const char* name;
    std::optional<std::string> display;  // nothing: DISPLAY unset
    const char* named;                   // how the message names the display
};

std::ostream& operator<<(std::ostream& out, const MissingDisplayCase& c) {
    return out << c.name;
}

class DemoWithoutDisplay : public testing::TestWithParam<MissingDisplayCase> {};

// No server to talk to: one line naming the display it tried, and a failing exit code.
TEST_P(DemoWithoutDisplay, SaysWhichDisplayInOneLineAndFails) {
    const MissingDisplayCase& c = GetParam();
    ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    if (c.display) {
        options.setEnvironment = {{"DISPLAY", *c.display}};
    } else {
        options.unsetEnvironment = {"DISPLAY"};
    }
    ChildProcess demo;
    ASSERT_TRUE(demo.start({TESSALOON_BINARY}, options)) << demo.error();

    const std::optional<int> code = demo.waitForExit(kPatience);
    ASSERT_TRUE(code) << "still running";
    EXPECT_NE(*code, 0);
    EXPECT_LT(*code, 128) << "ended by a signal";
    const std::string said = demo.output();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("display"), std::string::npos) << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Displays, DemoWithoutDisplay,
                         testing::Values(MissingDisplayCase{"Unset", std::nullopt, "(unset)"},
                                         MissingDisplayCase{"NoServerThere", std::string(":59999"), ":59999"}),
                         [](const testing::TestParamInfo<MissingDisplayCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
