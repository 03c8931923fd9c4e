// The Windows executable end to end under Wine, each test on an Xvfb of its own: the window
// it opens, what it draws, and the two ways it ends.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_window.h"
#include "tests/app/win32/wine_on_xvfb.h"
#include "tests/app/win32/wine_run.h"

namespace {

using namespace std::chrono_literals;
using tess_test::Screenshot;

constexpr auto kPatience = tess_windows_test::kWinePatience;

class WineWindow : public tess_windows_test::WineOnXvfb {
protected:
    void startProgram(const std::vector<std::string>& arguments = {}) {
        ASSERT_TRUE(demo_.start(tess_windows_test::wineCommand(TESSALOON_WINDOWS_EXE, arguments),
                                tess_windows_test::wineOptions(TESSALOON_RUN_DIR, demo_.displayName())));
    }

    bool showsToonSurface(const Screenshot& shot) const { return tess_test::showsToonSurface(shot, rampLevels_); }

    testing::AssertionResult waitForToonSurface(const std::string& failurePicture = {}) {
        return demo_.waitForPicture([this](const Screenshot& shot) { return showsToonSurface(shot); },
                                    "an outlined toon surface on grey", failurePicture);
    }

    // The window resized to 900 x 600, and the picture waited for at the new size. WM_SIZE
    // carries the new client area to the viewport and projection. A viewport left at the old
    // size would keep the whole picture in the bottom rows; the ball that never leaves y = 0
    // sits on the middle row of the new one, reaching above it.
    testing::AssertionResult resizedPictureFillsTheWindow() {
        constexpr int kWidth = 900;
        constexpr int kHeight = 600;
        demo_.resizeWindow(kWidth, kHeight);
        return demo_.waitForPicture(
            [this](const Screenshot& shot) {
                return shot.width == kWidth && shot.height == kHeight && showsToonSurface(shot) &&
                       tess_test::drawsAboveRow(shot, kHeight / 2 - 40);
            },
            "the picture filling the resized window");
    }
};

TEST_F(WineWindow, OpensWithItsTitleInsideTheOuterRectangle) {
    ASSERT_NO_FATAL_FAILURE(startProgram());

    // Wine's X window is the client area: the 600 x 300 outer rectangle at (100, 100) less
    // the frame and caption, whose sizes are Wine's.
    const std::optional<tess_test::WindowGeometry> client = tess_test::windowGeometry(demo_.display(), demo_.window());
    ASSERT_TRUE(client);
    EXPECT_GE(client->x, 100);
    EXPECT_GE(client->y, 100);
    EXPECT_LE(client->x + client->width, 100 + 600);
    EXPECT_LE(client->y + client->height, 100 + 300);
    EXPECT_GT(client->width, 600 - 40);
    EXPECT_GT(client->height, 300 - 60);
}

TEST_F(WineWindow, ShowsAMovingOutlinedToonSurfaceOnGrey) {
    ASSERT_NO_FATAL_FAILURE(startProgram());

    ASSERT_TRUE(waitForToonSurface("wine-window-failure.ppm"));
    const Screenshot first = demo_.picture();
    EXPECT_TRUE(demo_.waitForPicture(
        [&](const Screenshot& shot) { return showsToonSurface(shot) && !tess_test::samePicture(shot, first); },
        "the balls moved on"));
}

TEST_F(WineWindow, CloseRequestEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitForToonSurface());

    // Wine turns the window manager's request into WM_CLOSE, whose handler deletes the context,
    // destroys the window and posts the quit; the iteration that polls it still draws, to no effect.
    EXPECT_TRUE(demo_.closeEndsWith(0));
}

TEST_F(WineWindow, HeldEscapeEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitForToonSurface());

    // Wine learns of keys from the X events of its own windows, so the window has the focus
    // here; the program itself reads the key's state, not its messages.
    ASSERT_TRUE(demo_.focusWindow());
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

TEST_F(WineWindow, AfterAResizeThePictureFillsTheNewClientArea) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitForToonSurface());

    EXPECT_TRUE(resizedPictureFillsTheWindow());
}

// The shader renderer on Wine's OpenGL (its compatibility context offers 3.3): the bands and the
// outline, following a resize, and no word of falling back.
TEST_F(WineWindow, WithShadersShowsTheToonSurfaceAndFollowsAResize) {
    ASSERT_NO_FATAL_FAILURE(startProgram({"--renderer", "shaders"}));
    ASSERT_TRUE(waitForToonSurface("wine-shaders-failure.ppm"));

    EXPECT_TRUE(resizedPictureFillsTheWindow());
    EXPECT_TRUE(demo_.closeEndsWith(0));
    EXPECT_EQ(demo_.output().find("tessaloon:"), std::string::npos) << demo_.output();
}

// --fullscreen starts as a borderless window over the whole screen; F11 goes to the 600 x 300
// overlapped window at (100, 100) and back. Wine may give each style an X window of its own, so
// the window is looked for again after each change, until one has the size wanted.
TEST_F(WineWindow, FullscreenCoversTheScreenAndF11GoesToTheWindowAndBack) {
    ASSERT_NO_FATAL_FAILURE(startProgram({"--fullscreen"}));

    const auto waitForPlace = [this](bool fullscreen) {
        return tess_test::waitUntil(
            [&] {
                if (!demo_.waitForWindow()) return false;
                const std::optional<tess_test::WindowGeometry> client =
                    tess_test::windowGeometry(demo_.display(), demo_.window());
                if (!client) return false;
                if (fullscreen) {
                    return client->x == 0 && client->y == 0 && client->width == 1024 && client->height == 768;
                }
                return client->x >= 100 && client->y >= 100 && client->x + client->width <= 700 &&
                       client->y + client->height <= 400 && client->width > 600 - 40 && client->height > 300 - 60;
            },
            kPatience, 100ms);
    };
    const auto pressF11 = [this] {
        ASSERT_TRUE(demo_.focusWindow());
        ASSERT_TRUE(tess_test::pressKey(demo_.display(), XK_F11));
        ASSERT_TRUE(tess_test::releaseKey(demo_.display(), XK_F11));
    };

    ASSERT_TRUE(waitForPlace(true)) << "not over the whole screen; it said:\n" << demo_.output();
    EXPECT_TRUE(demo_.waitForPicture(
        [this](const Screenshot& shot) { return shot.width == 1024 && showsToonSurface(shot); },
        "the picture over the whole screen"));

    ASSERT_NO_FATAL_FAILURE(pressF11());
    ASSERT_TRUE(waitForPlace(false)) << "F11 did not bring back the window; it said:\n" << demo_.output();
    EXPECT_TRUE(waitForToonSurface());

    ASSERT_NO_FATAL_FAILURE(pressF11());
    ASSERT_TRUE(waitForPlace(true)) << "F11 did not cover the screen again; it said:\n" << demo_.output();
    EXPECT_TRUE(demo_.waitForPicture(
        [this](const Screenshot& shot) { return shot.width == 1024 && shot.height == 768 && showsToonSurface(shot); },
        "the picture over the whole screen again"));

    ASSERT_TRUE(demo_.focusWindow());
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

}  // namespace
