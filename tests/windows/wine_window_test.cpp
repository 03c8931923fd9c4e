// The Windows executable end to end under Wine, each test on an Xvfb of its own: the window
// it opens, what it draws, and the two ways it ends.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "render/shading_ramp.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_session.h"
#include "tests/windows/wine_run.h"

namespace {

using namespace std::chrono_literals;
using tess_test::ChildProcess;
using tess_test::Rgb;
using tess_test::Screenshot;
using tess_test::XvfbSession;

constexpr char kTitle[] = "Tessaloon, Birthday 3 Jan 2004, by Marrowick";
// Bounds on waiting for Wine under a loaded machine; never a measure of speed.
constexpr auto kPatience = 90s;

bool isGrey(const Rgb& p) { return p.r == p.g && p.g == p.b; }

bool isBackground(const Rgb& p) {
    // The clear colour 0.7 is 178.5 of 255, which a conversion may round either way.
    return isGrey(p) && (p.r == 178 || p.r == 179);
}

bool isOutline(const Rgb& p) { return isGrey(p) && p.r < 40; }

// The greys the surface can show: ramp texels 0 to 14 (the texture coordinate stays within
// 0 ... 0.45) of the ramp the program reads, as 8-bit levels.
std::set<int> visibleRampLevels() {
    std::set<int> levels;
    std::FILE* file = std::fopen(TESSALOON_RUN_DIR "/data/shader.txt", "r");
    if (file == nullptr) return levels;
    const ShadingRamp ramp = readShadingRamp(file);
    std::fclose(file);
    for (int i = 0; i <= 14; ++i) {
        const double v = static_cast<double>(ramp.texels[i].r);
        levels.insert(static_cast<int>(std::lround(255.0 * (v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v))));
    }
    return levels;
}

// Grey corners, only greys anywhere, and in the middle half both black outline and at least
// two bands of the ramp's own levels (levels equal to the background's do not count).
bool showsToonSurface(const Screenshot& shot, const std::set<int>& rampLevels) {
    if (shot.width < 8 || shot.height < 8) return false;
    const int right = shot.width - 1;
    const int bottom = shot.height - 1;
    if (!isBackground(shot.at(0, 0)) || !isBackground(shot.at(right, 0)) || !isBackground(shot.at(0, bottom)) ||
        !isBackground(shot.at(right, bottom))) {
        return false;
    }
    for (const Rgb& p : shot.pixels) {
        if (!isGrey(p)) return false;
    }
    int outline = 0;
    std::map<int, int> bandPixels;
    for (int y = shot.height / 4; y < 3 * shot.height / 4; ++y) {
        for (int x = shot.width / 4; x < 3 * shot.width / 4; ++x) {
            const Rgb p = shot.at(x, y);
            if (isOutline(p)) ++outline;
            for (int level : rampLevels) {
                if (std::abs(level - 178) > 2 && level > 40 && std::abs(p.r - level) <= 1) ++bandPixels[level];
            }
        }
    }
    int bands = 0;
    for (const auto& [level, count] : bandPixels) bands += count >= 100 ? 1 : 0;
    return outline > 100 && bands >= 2;
}

bool samePicture(const Screenshot& a, const Screenshot& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g || a.pixels[i].b != b.pixels[i].b) {
            return false;
        }
    }
    return true;
}

class WineWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start()) << xvfb_.error();
        display_ = xvfb_.display();
        rampLevels_ = visibleRampLevels();
        ASSERT_GE(rampLevels_.size(), 2u) << "the ramp in " TESSALOON_RUN_DIR " shows fewer than two levels";
    }

    void TearDown() override {
        if (program_.running()) {
            program_.signal(SIGKILL);
            program_.waitForExit(kPatience);
        }
        std::string error;
        EXPECT_TRUE(tess_windows_test::endWinePrefix(error)) << error;
    }

    void startProgram() {
        const tess_test::ChildOptions options = tess_windows_test::wineOptions(TESSALOON_RUN_DIR, xvfb_.displayName());
        ASSERT_TRUE(tess_windows_test::startUnderWine(program_, TESSALOON_WINDOWS_EXE, {}, options))
            << program_.error();
        const std::optional<Window> window = tess_test::findWindowByTitle(display_, kTitle, kPatience);
        ASSERT_TRUE(window) << "no window titled \"" << kTitle << "\"; Wine said:\n" << program_.output();
        window_ = *window;
    }

    // The first screenshot that accept takes; empty when none did in time.
    template <typename Accept>
    Screenshot waitForPicture(Accept accept) {
        Screenshot shot;
        tess_test::waitUntil(
            [&] {
                shot = tess_test::readWindowPixels(display_, window_);
                return accept(shot);
            },
            kPatience, 100ms);
        return accept(shot) ? shot : Screenshot{};
    }

    Screenshot waitForToonSurface() {
        return waitForPicture([this](const Screenshot& shot) { return showsToonSurface(shot, rampLevels_); });
    }

    // The exit code; -1 (and a failure) when the program is still running.
    int exitCode() {
        const std::optional<int> code = program_.waitForExit(kPatience);
        if (!code) ADD_FAILURE() << "the program is still running; Wine said:\n" << program_.output();
        return code.value_or(-1);
    }

    XvfbSession xvfb_;
    Display* display_ = nullptr;
    std::set<int> rampLevels_;
    ChildProcess program_;  // after the server: gone before the server stops
    Window window_ = 0;
};

TEST_F(WineWindow, OpensWithItsTitleInsideTheOuterRectangle) {
    ASSERT_NO_FATAL_FAILURE(startProgram());

    // Wine's X window is the client area: the 600 x 300 outer rectangle at (100, 100) less
    // the frame and caption, whose sizes are Wine's.
    const std::optional<tess_test::WindowGeometry> client = tess_test::windowGeometry(display_, window_);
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

    const Screenshot first = waitForToonSurface();
    if (first.empty()) {
        const Screenshot last = tess_test::readWindowPixels(display_, window_);
        tess_test::writePpm(last, TESSALOON_RUN_DIR "/../wine-window-failure.ppm");
        FAIL() << "no outlined toon surface on grey (last picture in wine-window-failure.ppm); Wine said:\n"
               << program_.output();
    }
    const Screenshot later = waitForPicture([&](const Screenshot& shot) {
        return showsToonSurface(shot, rampLevels_) && !samePicture(shot, first);
    });
    EXPECT_FALSE(later.empty()) << "the balls do not move";
}

TEST_F(WineWindow, CloseRequestEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_FALSE(waitForToonSurface().empty());

    // Wine turns the window manager's request into WM_CLOSE, whose handler deletes the context,
    // destroys the window and posts the quit; the iteration that polls it still draws, to no effect.
    ASSERT_TRUE(tess_test::sendCloseRequest(display_, window_));
    EXPECT_EQ(exitCode(), 0) << program_.output();
}

TEST_F(WineWindow, HeldEscapeEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_FALSE(waitForToonSurface().empty());

    // Wine learns of keys from the X events of its own windows, so the window has the focus
    // here; the program itself reads the key's state, not its messages.
    {
        tess_test::XErrorTrap trap(display_);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        ASSERT_FALSE(trap.failed());
    }
    ASSERT_TRUE(tess_test::pressKey(display_, XK_Escape));
    EXPECT_EQ(exitCode(), 0) << program_.output();
    tess_test::releaseKey(display_, XK_Escape);
}

TEST_F(WineWindow, AfterAResizeThePictureFillsTheNewClientArea) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_FALSE(waitForToonSurface().empty());

    constexpr int kWidth = 900;
    constexpr int kHeight = 600;
    XResizeWindow(display_, window_, kWidth, kHeight);
    XSync(display_, False);

    // WM_SIZE carries the new client area to the viewport and projection. A viewport left at
    // the old size would keep the whole picture in the bottom rows; the ball that never leaves
    // y = 0 sits on the middle row of the new one, reaching above it.
    const Screenshot resized = waitForPicture([this](const Screenshot& shot) {
        if (shot.width != kWidth || shot.height != kHeight || !showsToonSurface(shot, rampLevels_)) return false;
        for (int y = 0; y < kHeight / 2 - 40; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!isBackground(shot.at(x, y))) return true;
            }
        }
        return false;
    });
    EXPECT_FALSE(resized.empty()) << "the picture does not fill the resized window";
}

}  // namespace
