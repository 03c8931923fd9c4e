// The Wayland window file's viewer input, in this process against a real compositor with a real
// seat: weston on an Xvfb takes the server's keyboard and pointer as its seat, XTest types and
// drags there, and the window file's table (kWaylandPlatform) hands the shell's sink what it
// made of them: the characters typed through the keymap (with Shift, and the key's repeat, which
// a Wayland client makes itself), the left button's drag in the buffer's pixels, the wheel.
// The window file's state is the process's, so each test runs in a process of its own, as the
// test command runs them.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "app/demo_identity.h"
#include "app/scene.h"
#include "app/viewer_input.h"
#include "app/wayland/wayland_window.h"
#include "tests/support/wait_until.h"
#include "tests/support/weston_session.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;
constexpr std::chrono::seconds kPatience{60};

struct Recorder : ViewerInputSink {
    void viewerInput(const ViewerInput& input) override { inputs.push_back(input); }
    std::vector<ViewerInput> inputs;
};

class WaylandViewerInput : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start("1024x640x24")) << xvfb_.error();
        tess_test::WestonSettings settings;
        settings.hostDisplay = xvfb_.displayName();
        ASSERT_TRUE(weston_.start(settings)) << weston_.error();
        tess_test::ChildOptions environment;
        weston_.addClientEnvironment(environment);
        for (const auto& [name, value] : environment.setEnvironment) setenv(name.c_str(), value.c_str(), 1);

        const PlatformTable& p = kWaylandPlatform;
        ASSERT_TRUE(p.openWindowSystem(false));
        opened_ = true;
        GLContextMade made;
        ASSERT_TRUE(p.createMainWindow(WindowTarget::kWindow, 0, kFixedFunctionContext, made, view_));
        p.showMainWindow();
        p.present();
        ASSERT_TRUE(tess_test::waitUntil(
            [&] {
                pump();
                window_ = weston_.findView(kDemoTitle, kDemoAppId);
                return window_.has_value();
            },
            kPatience, 100ms))
            << weston_.sceneGraph();
        p.takeViewerInput(&recorder_);
        // No window manager on the server: the keys go where the pointer is, into weston's
        // window, which covers the screen. Weston's X11 backend moves its pointer by the
        // server's pointer's moves, each held to the output: to the far corner and back makes
        // the two the same, and then the pointer goes over the demo's window, near its middle.
        Display* x = xvfb_.display();
        ASSERT_TRUE(tess_test::movePointer(x, 1023, 639));
        ASSERT_TRUE(tess_test::movePointer(x, 0, 0));
        centreX_ = window_->x + kDemoWindowWidth / 2;
        centreY_ = window_->y + kDemoWindowHeight / 2;
        ASSERT_TRUE(tess_test::movePointer(x, centreX_, centreY_));
    }
    void TearDown() override {
        if (opened_) kWaylandPlatform.closeWindowSystem();
    }

    // What the shell's loop does with the window's events: poll and dispatch, and present.
    void pump() {
        const PlatformTable& p = kWaylandPlatform;
        for (PolledEvent event = p.pollEvent(); event.retrieved && !event.isQuit; event = p.pollEvent()) {
            p.dispatchEvent(event);
        }
        p.present();
    }
    // Pumps until count inputs have come.
    bool awaitInputs(std::size_t count) {
        return tess_test::waitUntil(
            [&] {
                pump();
                return recorder_.inputs.size() >= count;
            },
            kPatience, 20ms);
    }

    tess_test::XvfbSession xvfb_;
    tess_test::WestonSession weston_;
    SceneView view_;
    bool opened_ = false;
    std::optional<tess_test::WestonView> window_;  // where the compositor shows it
    int centreX_ = 0;  // the window's middle on the X server and the output alike
    int centreY_ = 0;
    Recorder recorder_;
};

TEST_F(WaylandViewerInput, KeysTypeTheirCharactersWithShiftAndNotEscapeOrF11) {
    Display* x = xvfb_.display();
    ASSERT_TRUE(tess_test::tapKeyInOneBurst(x, XK_b, 1));
    ASSERT_TRUE(tess_test::pressKey(x, XK_Shift_L));
    ASSERT_TRUE(tess_test::tapKeyInOneBurst(x, XK_b, 1));
    ASSERT_TRUE(tess_test::releaseKey(x, XK_Shift_L));
    ASSERT_TRUE(tess_test::tapKeyInOneBurst(x, XK_F11, 1));
    ASSERT_TRUE(tess_test::tapKeyInOneBurst(x, XK_space, 1));
    ASSERT_TRUE(awaitInputs(3));
    std::string typed;
    for (const ViewerInput& input : recorder_.inputs) {
        EXPECT_EQ(input.kind, ViewerInputKind::kKey);
        EXPECT_FALSE(input.repeat);
        typed += input.character;
    }
    EXPECT_EQ(typed, "bB ");
}

TEST_F(WaylandViewerInput, AHeldKeyRepeatsMarkedAsRepeats) {
    ASSERT_TRUE(tess_test::pressKey(xvfb_.display(), XK_s));
    const bool repeated = awaitInputs(4);
    ASSERT_TRUE(tess_test::releaseKey(xvfb_.display(), XK_s));
    ASSERT_TRUE(repeated);
    EXPECT_FALSE(recorder_.inputs[0].repeat);
    for (std::size_t i = 1; i < recorder_.inputs.size(); ++i) {
        EXPECT_EQ(recorder_.inputs[i].character, 's');
        EXPECT_TRUE(recorder_.inputs[i].repeat) << i;
    }
    // Let go, it stops.
    const std::size_t made = recorder_.inputs.size();
    for (int i = 0; i < 20; ++i) {
        pump();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LE(recorder_.inputs.size(), made + 1) << "repeats after the release";
}

TEST_F(WaylandViewerInput, TheLeftButtonDragsInTheWindowsPixelsAndTheWheelTurnsByNotches) {
    Display* x = xvfb_.display();
    for (int i = 0; i < 10; ++i) {  // the pointer's arrival over the window, read before the press
        pump();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(tess_test::holdButton(x, Button1, true));
    ASSERT_TRUE(tess_test::movePointer(x, centreX_ + 40, centreY_ + 20));
    ASSERT_TRUE(tess_test::holdButton(x, Button1, false));
    ASSERT_TRUE(tess_test::clickButton(x, Button4));  // the wheel turned away from the viewer
    ASSERT_TRUE(tess_test::clickButton(x, Button5));
    ASSERT_TRUE(awaitInputs(5));
    const std::vector<ViewerInput>& in = recorder_.inputs;
    ASSERT_EQ(in.size(), 5u);
    EXPECT_EQ(in[0].kind, ViewerInputKind::kPointerDown);
    EXPECT_EQ(in[0].x, kDemoWindowWidth / 2);
    EXPECT_EQ(in[0].y, kDemoWindowHeight / 2);
    EXPECT_EQ(in[1].kind, ViewerInputKind::kPointerMove);
    EXPECT_EQ(in[1].x, kDemoWindowWidth / 2 + 40);
    EXPECT_EQ(in[1].y, kDemoWindowHeight / 2 + 20);
    EXPECT_EQ(in[2].kind, ViewerInputKind::kPointerUp);
    EXPECT_EQ(in[3].kind, ViewerInputKind::kWheel);
    EXPECT_EQ(in[3].wheel, kWheelNotch);
    EXPECT_EQ(in[4].kind, ViewerInputKind::kWheel);
    EXPECT_EQ(in[4].wheel, -kWheelNotch);
}

}  // namespace
