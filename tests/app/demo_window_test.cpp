// The demo binary end to end, each test under an Xvfb of its own: the window it opens, what
// it shows, the ways it ends, and what it says when it cannot start.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "tests/app/demo_binary.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/x_window.h"

namespace {

using namespace std::chrono_literals;
using tess_test::ChildOptions;
using tess_test::ChildProcess;
using tess_test::Screenshot;
using tess_app_test::inSourceTree;
using tess_app_test::kPatience;

class DemoWindow : public testing::Test {
protected:
    void startDemo() { ASSERT_TRUE(demo_.start({TESSALOON_BINARY}, inSourceTree())); }

    testing::AssertionResult waitForOutlinedSurface() {
        return demo_.waitForPicture(tess_test::showsOutlinedSurface, "an outlined surface on grey");
    }

    tess_test::DemoOnXvfb demo_{kPatience};
};

TEST_F(DemoWindow, OpensAtItsPlaceWithItsTitleClassAndSize) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    Display* display = demo_.display();

    const std::optional<tess_test::WindowClassHint> hint = tess_test::windowClassHint(display, demo_.window());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->className, "QuillmoorClass");
    EXPECT_EQ(hint->name, "tessaloon");

    const std::optional<tess_test::WindowGeometry> geometry = tess_test::windowGeometry(display, demo_.window());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->x, 100);
    EXPECT_EQ(geometry->y, 100);
    EXPECT_EQ(geometry->width, 600);
    EXPECT_EQ(geometry->height, 300);
}

TEST_F(DemoWindow, DrawsThroughADoubleBufferedRgbaVisualWithAlphaAndDepth) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    Display* display = demo_.display();

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, demo_.window(), &attributes), 0);
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    ASSERT_NE(visual, nullptr);
    auto config = [&](int attribute) {
        int value = -1;
        EXPECT_EQ(glXGetConfig(display, visual, attribute, &value), 0);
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

    ASSERT_TRUE(waitForOutlinedSurface());
    const Screenshot first = demo_.picture();
    EXPECT_EQ(first.width, 600);
    EXPECT_EQ(first.height, 300);

    EXPECT_TRUE(demo_.waitForPicture(
        [&first](const Screenshot& shot) {
            return tess_test::showsOutlinedSurface(shot) && !tess_test::samePicture(shot, first);
        },
        "the balls moved on"));
}

TEST_F(DemoWindow, HeldEscapeEndsItWithZeroWhileAnotherWindowHasTheFocus) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_TRUE(waitForOutlinedSurface());

    // Escape is read as the key's state, not from the demo's own key events.
    Display* display = demo_.display();
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(display, other);
    XSync(display, False);
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    ASSERT_EQ(focus, other);

    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

TEST_F(DemoWindow, CloseRequestEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_TRUE(waitForOutlinedSurface());

    // The last iteration after the close still draws and presents: an X error there, from a
    // swap on the destroyed window, would end the demo with 1.
    EXPECT_TRUE(demo_.closeEndsWith(0));
}

TEST_F(DemoWindow, AfterAResizeThePictureFillsTheNewClientArea) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_TRUE(waitForOutlinedSurface());

    constexpr int kWidth = 900;
    constexpr int kHeight = 600;
    demo_.resizeWindow(kWidth, kHeight);

    // A viewport left at 600 x 300 would keep the whole picture in the bottom 300 rows. The
    // ball that never leaves y = 0 sits on the middle row of the new one, reaching above it.
    EXPECT_TRUE(demo_.waitForPicture(
        [](const Screenshot& shot) {
            return shot.width == kWidth && shot.height == kHeight && tess_test::showsOutlinedSurface(shot) &&
                   tess_test::drawsAboveRow(shot, kHeight / 2 - 20);
        },
        "the picture filling the resized window"));
}

TEST_F(DemoWindow, WithoutGlxSaysSoInOneLineAndFails) {
    ASSERT_TRUE(demo_.startServer({"-extension", "GLX"}));
    ASSERT_TRUE(demo_.startProgram({TESSALOON_BINARY}, inSourceTree()));

    EXPECT_TRUE(tess_test::failsWithOneLine(demo_.program(), kPatience));
    const std::string said = demo_.output();
    EXPECT_NE(said.find(demo_.displayName()), std::string::npos) << said;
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
    ChildOptions options = inSourceTree();
    if (c.display) {
        options.setEnvironment = {{"DISPLAY", *c.display}};
    } else {
        options.unsetEnvironment = {"DISPLAY"};
    }
    ChildProcess demo;
    ASSERT_TRUE(demo.start({TESSALOON_BINARY}, options)) << demo.error();

    EXPECT_TRUE(tess_test::failsWithOneLine(demo, kPatience));
    const std::string said = demo.output();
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
