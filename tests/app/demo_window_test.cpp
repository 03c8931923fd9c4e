// The demo binary end to end, each test under an Xvfb of its own: the window it opens, what
// it shows, the ways it ends, and what it says when it cannot start.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <GL/glx.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

// Its own icon for task bars and switchers (_NET_WM_ICON): the 32 x 32 picture the desktop's
// icon theme and the Windows icon show, pixel for pixel, as ARGB.
TEST_F(DemoWindow, CarriesThePictureOfTheProgramsIconAsItsOwn) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    const std::optional<std::vector<unsigned long>> icon =
        tess_test::windowCardinals(demo_.display(), demo_.window(), "_NET_WM_ICON");
    ASSERT_TRUE(icon) << "no _NET_WM_ICON";
    ASSERT_EQ(icon->size(), 2u + 32u * 32u);
    EXPECT_EQ((*icon)[0], 32u);
    EXPECT_EQ((*icon)[1], 32u);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, TESSALOON_SOURCE_DIR "/app/icon/tessaloon-32.png"), 0) << image.message;
    image.format = PNG_FORMAT_BGRA;  // as 0xAARRGGBB is laid out in memory on a little-endian machine
    std::vector<std::uint32_t> pixels(image.width * image.height);
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
    ASSERT_EQ(pixels.size(), 32u * 32u);
    int differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Transparent is transparent whatever its colour.
        const std::uint32_t wanted = (pixels[i] >> 24) == 0 ? 0u : pixels[i];
        const unsigned long given = ((*icon)[2 + i] >> 24) == 0 ? 0u : (*icon)[2 + i];
        if (given != wanted && differing++ < 5) {
            ADD_FAILURE() << "pixel " << i % 32 << ", " << i / 32 << ": " << std::hex << given << " for " << wanted;
        }
    }
    EXPECT_EQ(differing, 0);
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

// --- Storms of events, and the window system going away under the demo -----------------------

// What a window manager sends while the window is dragged and typed at: a resize notice for
// every step, interleaved with events the demo ignores (keys other than F11, map notices, and
// pointer motion, which the window does not even select). The last notice gives the size.
void sendEventStorm(Display* display, Window window, int steps, int lastWidth, int lastHeight) {
    const KeyCode letter = XKeysymToKeycode(display, XK_a);
    for (int step = 1; step <= steps; ++step) {
        XEvent configure{};
        configure.xconfigure.type = ConfigureNotify;
        configure.xconfigure.event = window;
        configure.xconfigure.window = window;
        configure.xconfigure.width = step == steps ? lastWidth : 700 + step % 300;
        configure.xconfigure.height = step == steps ? lastHeight : 350 + step % 150;
        XSendEvent(display, window, False, StructureNotifyMask, &configure);

        XEvent key{};
        key.xkey.type = step % 2 == 0 ? KeyPress : KeyRelease;
        key.xkey.window = window;
        key.xkey.root = DefaultRootWindow(display);
        key.xkey.keycode = letter;
        key.xkey.same_screen = True;
        XSendEvent(display, window, False, KeyPressMask | KeyReleaseMask, &key);

        XEvent map{};
        map.xmap.type = MapNotify;
        map.xmap.event = window;
        map.xmap.window = window;
        XSendEvent(display, window, False, StructureNotifyMask, &map);

        XEvent motion{};
        motion.xmotion.type = MotionNotify;
        motion.xmotion.window = window;
        motion.xmotion.x = step % 600;
        motion.xmotion.y = step % 300;
        XSendEvent(display, window, False, PointerMotionMask, &motion);
    }
    XSync(display, False);
}

// Each queued notice used to cost a frame, leaving the picture seconds behind the window.
TEST_F(DemoWindow, AStormOfEventsIsTakenAtOnceAndTheNewestSizeCounts) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_TRUE(waitForOutlinedSurface());
    constexpr int kSteps = 2000;

    // Drawn at 300 x 150, the picture stays in the bottom-left quarter of the 600 x 300 window.
    sendEventStorm(demo_.display(), demo_.window(), kSteps, 300, 150);
    EXPECT_TRUE(demo_.waitForPicture(
        [](const Screenshot& shot) {
            if (shot.width != 600 || shot.height != 300 || tess_test::drawsAboveRow(shot, 150)) return false;
            int drawn = 0;
            for (int y = 0; y < shot.height; ++y)
                for (int x = 0; x < shot.width; ++x)
                    if (!tess_test::isBackground(shot.at(x, y))) {
                        if (x >= 300) return false;
                        ++drawn;
                    }
            return drawn > 0;
        },
        "the picture at the size of the last notice"));

    // The close right behind a second storm is handled within a few seconds: a bound, not a
    // speed. Taken a frame a notice, the storm would hold the close back for a minute or more;
    // a busy machine (every test of the suite at once, a sanitized build) can take a second.
    sendEventStorm(demo_.display(), demo_.window(), kSteps, 600, 300);
    ASSERT_TRUE(tess_test::sendCloseRequest(demo_.display(), demo_.window()));
    const std::optional<int> code = demo_.program().waitForExit(10s);
    ASSERT_TRUE(code) << "the close was not handled within ten seconds of the storm";
    EXPECT_EQ(*code, 0) << demo_.output();
}

// The window manager and the tools that list windows by process read these.
TEST_F(DemoWindow, NamesItsMachineAndProcess) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    Display* display = demo_.display();

    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    XTextProperty machine{};
    ASSERT_NE(XGetWMClientMachine(display, demo_.window(), &machine), 0) << "no WM_CLIENT_MACHINE";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.value), machine.nitems), host);
    XFree(machine.value);

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, demo_.window(), XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                                 XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(type, XA_CARDINAL) << "no _NET_WM_PID";
    ASSERT_EQ(format, 32);
    ASSERT_EQ(count, 1u);
    const unsigned long pid = *reinterpret_cast<const unsigned long*>(data);
    XFree(data);
    // The process the test started: the demo's binary, a child of the test.
    std::error_code error;
    EXPECT_EQ(std::filesystem::canonical("/proc/" + std::to_string(pid) + "/exe", error),
              std::filesystem::canonical(TESSALOON_BINARY));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, parent;
    while (std::getline(status, line))
        if (line.rfind("PPid:", 0) == 0) parent = line.substr(line.find_first_not_of(" \t", 5));
    EXPECT_EQ(parent, std::to_string(getpid()));
}

TEST_F(DemoWindow, ServerGoneSaysSoInOneLineAndFails) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_TRUE(waitForOutlinedSurface());
    const std::string name = demo_.displayName();
    demo_.stopServer();

    EXPECT_TRUE(tess_test::failsWithOneLine(demo_.program(), kPatience));
    EXPECT_EQ(demo_.output(), "tessaloon: lost the connection to the X display '" + name + "'\n");
}

TEST_F(DemoWindow, WindowDestroyedByAnotherClientSaysSoInOneLineAndFails) {
    ASSERT_NO_FATAL_FAILURE(startDemo());
    ASSERT_TRUE(waitForOutlinedSurface());
    XDestroyWindow(demo_.display(), demo_.window());
    XSync(demo_.display(), False);

    EXPECT_TRUE(tess_test::failsWithOneLine(demo_.program(), kPatience));
    EXPECT_EQ(demo_.output(), "tessaloon: the window was destroyed\n");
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
