// The viewer's controls, the same in the demo's window and on the page: what each key does to
// the parameters at their ends and between the ladder's steps, the drag and the wheel to the
// camera, the pause, the reset, and the title that says what differs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/demo_identity.h"
#include "app/viewer_controls.h"
#include "tests/support/allocation_interposer.h"

namespace {

ViewerInput key(char character, bool repeat = false) { return typedKey(character, repeat); }
ViewerInput pointer(ViewerInputKind kind, int x, int y) { return pointerAt(kind, x, y); }
ViewerInput wheel(int parts) { return wheelTurned(parts); }

SceneSettings with(int balls, int cells, float threshold, int speed) {
    SceneSettings settings;
    settings.field.balls = balls;
    settings.field.cells = cells;
    settings.field.threshold = threshold;
    settings.speed = speed;
    return settings;
}

struct KeyCase {
    const char* name;
    SceneSettings from;
    char key;
    SceneSettings to;
    unsigned changes;
};

// Each parameter's key both ways, at its ends (where it changes nothing), off the ladder's
// steps (to the next step either way), and repeated while held.
TEST(ViewerControls, KeysMoveEachParameterWithinItsRange) {
    const SceneSettings d = with(3, 40, 1.0f, 1000);
    const KeyCase cases[] = {
        {"MoreBalls", d, 'B', with(4, 40, 1.0f, 1000), kFieldChanged},
        {"FewerBalls", d, 'b', with(2, 40, 1.0f, 1000), kFieldChanged},
        {"NoFewerThanOne", with(1, 40, 1.0f, 1000), 'b', with(1, 40, 1.0f, 1000), kNothingChanged},
        {"NoMoreThan64", with(64, 40, 1.0f, 1000), 'B', with(64, 40, 1.0f, 1000), kNothingChanged},
        {"FinerCells", d, 'C', with(3, 48, 1.0f, 1000), kFieldChanged},
        {"CoarserCells", d, 'c', with(3, 32, 1.0f, 1000), kFieldChanged},
        {"FinerFromBetweenSteps", with(3, 100, 1.0f, 1000), 'C', with(3, 128, 1.0f, 1000), kFieldChanged},
        {"CoarserFromBetweenSteps", with(3, 100, 1.0f, 1000), 'c', with(3, 96, 1.0f, 1000), kFieldChanged},
        {"NoCoarserThan8", with(3, 8, 1.0f, 1000), 'c', with(3, 8, 1.0f, 1000), kNothingChanged},
        {"NoFinerThan256", with(3, 256, 1.0f, 1000), 'C', with(3, 256, 1.0f, 1000), kNothingChanged},
        {"HigherThreshold", d, 'T', with(3, 40, 1.125f, 1000), kFieldChanged},
        {"LowerThreshold", d, 't', with(3, 40, 0.875f, 1000), kFieldChanged},
        {"ThresholdStopsAtItsLowest", with(3, 40, 0.3f, 1000), 't', with(3, 40, 0.25f, 1000), kFieldChanged},
        {"ThresholdAtItsHighest", with(3, 40, 4.0f, 1000), 'T', with(3, 40, 4.0f, 1000), kNothingChanged},
        {"Faster", d, 'S', with(3, 40, 1.0f, 2000), kSpeedChanged},
        {"Slower", d, 's', with(3, 40, 1.0f, 500), kSpeedChanged},
        {"SlowerFromBetweenSteps", with(3, 40, 1.0f, 300), 's', with(3, 40, 1.0f, 250), kSpeedChanged},
        {"NoSlowerThanATenth", with(3, 40, 1.0f, 100), 's', with(3, 40, 1.0f, 100), kNothingChanged},
        {"NoFasterThanTen", with(3, 40, 1.0f, 10000), 'S', with(3, 40, 1.0f, 10000), kNothingChanged},
        {"AKeyOfNoUse", d, 'x', d, kNothingChanged},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerControls controls(c.from);
        EXPECT_EQ(controls.handle(key(c.key)), c.changes);
        const SceneSettings& got = controls.settings();
        EXPECT_EQ(got.field.balls, c.to.field.balls);
        EXPECT_EQ(got.field.cells, c.to.field.cells);
        EXPECT_EQ(got.field.threshold, c.to.field.threshold);
        EXPECT_EQ(got.speed, c.to.speed);
        // Held, the same key goes on.
        ViewerControls held(c.from);
        EXPECT_EQ(held.handle(key(c.key, true)), c.changes);
    }
}

// Space, r and h act once a press: the auto-repeat of a held key does not toggle them again.
TEST(ViewerControls, PauseResetAndKeysActOnceAPress) {
    ViewerControls controls;
    EXPECT_EQ(controls.handle(key(' ')), kPauseChanged);
    EXPECT_TRUE(controls.paused());
    EXPECT_EQ(controls.handle(key(' ', true)), kNothingChanged);
    EXPECT_EQ(controls.stepsFor(5), 0) << "steps taken while paused";
    EXPECT_EQ(controls.handle(key('h')), kKeysChanged);
    EXPECT_TRUE(controls.showingKeys());
    EXPECT_EQ(controls.handle(key('h', true)), kNothingChanged);
    EXPECT_EQ(controls.handle(key('?')), kKeysChanged);
    EXPECT_FALSE(controls.showingKeys());
    EXPECT_EQ(controls.handle(key(' ')), kPauseChanged);
    EXPECT_EQ(controls.stepsFor(5), 5);
}

// Half a degree a pixel from where the drag began (left as far as right), the pitch held short
// of the poles; a wheel's notch a zoom step, nearer when turned away, parts of a notch kept
// until they make one; a move without a drag, or after it ended, turns nothing.
TEST(ViewerControls, TheDragTurnsTheCameraAndTheWheelMovesIt) {
    ViewerControls controls;
    EXPECT_EQ(controls.handle(pointer(ViewerInputKind::kPointerMove, 50, 50)), kNothingChanged);
    EXPECT_EQ(controls.handle(pointer(ViewerInputKind::kPointerDown, 300, 150)), kNothingChanged);
    EXPECT_EQ(controls.handle(pointer(ViewerInputKind::kPointerMove, 301, 150)), kNothingChanged);
    EXPECT_EQ(controls.handle(pointer(ViewerInputKind::kPointerMove, 360, 170)), kCameraChanged);
    EXPECT_TRUE(controls.orbit() == (CameraOrbit{330, 10, 0}));
    EXPECT_EQ(controls.handle(pointer(ViewerInputKind::kPointerMove, 239, 0)), kCameraChanged);
    EXPECT_TRUE(controls.orbit() == (CameraOrbit{31, -75, 0}));
    controls.handle(pointer(ViewerInputKind::kPointerMove, 300, -200));
    EXPECT_EQ(controls.orbit().pitchDegrees, -kMostCameraPitchDegrees);
    controls.handle(pointer(ViewerInputKind::kPointerUp, 300, -200));
    EXPECT_EQ(controls.handle(pointer(ViewerInputKind::kPointerMove, 0, 0)), kNothingChanged);

    EXPECT_EQ(controls.handle(wheel(kWheelNotch)), kCameraChanged);
    EXPECT_EQ(controls.orbit().zoomSteps, -1);
    EXPECT_EQ(controls.handle(wheel(-kWheelNotch / 2)), kNothingChanged);
    EXPECT_EQ(controls.handle(wheel(-kWheelNotch / 2)), kCameraChanged);
    EXPECT_EQ(controls.orbit().zoomSteps, 0);
    for (int i = 0; i < 20; ++i) controls.handle(wheel(-kWheelNotch));
    EXPECT_EQ(controls.orbit().zoomSteps, kFarthestCameraZoom);
}

// The reset brings back every parameter and the camera, exactly, and leaves the pause; a drag
// going on turns from the default camera from where the pointer is.
TEST(ViewerControls, ResetBringsBackTheDefaultsExactly) {
    SceneSettings start = with(16, 128, 1.5f, 500);
    start.camera = CameraOrbit{30, -10, 2};
    ViewerControls controls(start);
    controls.handle(key(' '));
    controls.handle(pointer(ViewerInputKind::kPointerDown, 100, 100));
    controls.handle(pointer(ViewerInputKind::kPointerMove, 120, 100));
    EXPECT_EQ(controls.handle(key('r')), kFieldChanged | kSpeedChanged | kCameraChanged);
    for (const SceneParameter parameter : kSceneParameters) {
        EXPECT_TRUE(sceneParameterIsDefault(parameter, controls.settings())) << sceneParameterName(parameter);
    }
    EXPECT_TRUE(controls.paused());
    EXPECT_EQ(controls.handle(key('r')), kNothingChanged);
    controls.handle(pointer(ViewerInputKind::kPointerMove, 124, 100));
    EXPECT_TRUE(controls.orbit() == (CameraOrbit{358, 0, 0}));
}

std::string titleOf(const ViewerControls& controls) {
    std::string title;
    controls.writeTitle(title);
    return title;
}

// The demo's own title at the defaults; what differs, and the pause, after it; the keys while
// they are shown.
TEST(ViewerControls, TheTitleSaysWhatDiffers) {
    ViewerControls controls;
    EXPECT_EQ(titleOf(controls), kDemoTitle);
    controls.handle(key('B'));
    controls.handle(key(' '));
    EXPECT_EQ(titleOf(controls), std::string(kDemoTitle) + " - 4 balls, paused");
    controls.handle(wheel(kWheelNotch));
    EXPECT_EQ(titleOf(controls), std::string(kDemoTitle) + " - 4 balls, camera 0,0,-1, paused");
    controls.handle(key('h'));
    EXPECT_EQ(titleOf(controls), std::string(kDemoTitle) + " - keys: " + kViewerKeysText);

    // From the panel: what the options take, refused in their words.
    unsigned changes = kNothingChanged;
    EXPECT_STREQ(controls.setParameter(SceneParameter::kCells, "7", changes), "expected a whole number from 8 to 256");
    EXPECT_EQ(changes, kNothingChanged);
    EXPECT_EQ(controls.setParameter(SceneParameter::kSpeed, "0.5", changes), nullptr);
    EXPECT_EQ(changes, kSpeedChanged);
}

// A drag sends a move every frame and the title follows each: written into a string kept for
// it, with every parameter away from its default and the pause on, it allocates nothing.
TEST(ViewerControls, TheTitleFollowsADragWithoutAllocating) {
    ViewerControls controls(with(16, 128, 1.125f, 500));
    controls.handle(key(' '));
    controls.handle(pointer(ViewerInputKind::kPointerDown, 0, 0));
    std::string title;
    title.reserve(512);
    tess_test::startCounting();
    for (int x = 1; x <= 200; ++x) {
        controls.handle(pointer(ViewerInputKind::kPointerMove, x, -x));
        controls.writeTitle(title);
    }
    tess_test::allocateOneBlock();  // the control: counting works here
    const tess_test::AllocationCounts counts = tess_test::stopCounting();
    if (!tess_test::allocationsCounted()) GTEST_SKIP() << "this build's allocator is the sanitizer's";
    EXPECT_EQ(counts.program, 1) << "one is the control's; the title: " << title;
    EXPECT_NE(title.find("camera"), std::string::npos) << title;
}

}  // namespace
