// The viewer's controls: what the keys, the drag and the wheel do to the scene's parameters,
// the camera and the animation, the same in the demo's own window and on the page.
// - the keys: b B balls, c C cells, t T threshold, s S speed (the lower case less, the upper
//   case more), Space pause, r the defaults again, h the keys shown;
// - the drag turns the camera about the grid's centre, half a degree a pixel; the wheel moves
//   it a zoom step a notch, nearer when turned away from the viewer;
// - the title: the demo's own until something differs from the defaults, then what differs.
// It holds what the viewer wants and the steps the animation's ticks take at the speed and
// pause it wants; applyViewerChanges (app/scene.h) takes the rest to the scene.
#pragma once

#include <string>

#include "app/scene_settings.h"
#include "app/viewer_input.h"
#include "render/camera.h"

// What an input changed, as bits.
enum ViewerChange : unsigned {
    kNothingChanged = 0,
    kFieldChanged = 1u << 0,   // settings().field: cells, balls or threshold
    kSpeedChanged = 1u << 1,   // settings().speed
    kCameraChanged = 1u << 2,  // orbit(), settings().camera
    kPauseChanged = 1u << 3,   // paused()
    kKeysChanged = 1u << 4,    // showingKeys()
};

// The keys, as the title and the page show them.
constexpr char kViewerKeysText[] =
    "b/B balls, c/C cells, t/T threshold, s/S speed, Space pause, r reset, h keys; drag turns, wheel zooms";

// The steps of the keys that move along a ladder: the cells and the speed (in thousandths).
constexpr int kCellLadder[] = {8, 10, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224, 256};
constexpr int kSpeedLadder[] = {100, 125, 250, 500, 1000, 2000, 4000, 8000, 10000};
constexpr float kThresholdKeyStep = 0.125f;  // exact in binary: keys from 1 stay on round numbers

class ViewerControls {
public:
    explicit ViewerControls(const SceneSettings& settings = SceneSettings{});

    // One input; what it changed.
    unsigned handle(const ViewerInput& input);
    // The page's panel and address: a parameter's value read as the options read it (the
    // refusal, or null: taken), the pause, the camera, and the defaults again (the
    // parameters and the camera; the pause stays as it is).
    const char* setParameter(SceneParameter parameter, const std::string& text, unsigned& changes);
    unsigned setPaused(bool paused);
    unsigned setOrbit(const CameraOrbit& orbit);
    unsigned reset();
    // The field's settings as the scene has them after all (a layout it could not have).
    unsigned setField(const FieldSettings& field) { return changeField(field); }

    // The animation steps ticks take (app/animation_clock.h): none while paused, the time not
    // made up afterwards.
    long long stepsFor(long long ticks) { return paused_ ? 0 : animationStepsAtSpeed(speed_, ticks); }

    const SceneSettings& settings() const { return settings_; }
    const CameraOrbit& orbit() const { return settings_.camera; }
    bool paused() const { return paused_; }
    bool showingKeys() const { return showingKeys_; }
    // Writes the title into title: kDemoTitle; after it " - " and what differs from the
    // defaults (describeSceneParameters, the pause), or the keys while they are shown. A string
    // kept for it allocates nothing once it has grown.
    void writeTitle(std::string& title) const;

private:
    unsigned key(char character, bool repeat);
    unsigned changeField(const FieldSettings& field);
    unsigned changeSpeed(int speed);

    SceneSettings settings_;
    AnimationSpeed speed_;
    bool paused_ = false;
    bool showingKeys_ = false;
    // The drag: where it began and the orbit then; the wheel's parts of a notch.
    bool dragging_ = false;
    int dragX_ = 0;
    int dragY_ = 0;
    int lastX_ = 0;  // the pointer's last place in the drag
    int lastY_ = 0;
    CameraOrbit dragOrbit_;
    int wheelParts_ = 0;
};
