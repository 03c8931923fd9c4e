// The viewer's controls (viewer_controls.h): the key map, the drag, the wheel and the title.
#include "app/viewer_controls.h"

#include "app/demo_identity.h"

namespace {

// A drag of 90 pixels turns the camera by 45 degrees.
constexpr int kPixelsPerDegree = 2;

// Floor division, so a drag left turns as far as the same drag right.
int floorDivided(int value, int by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }

// The next step of the ladder above value (more) or below it (less); the end stays the end.
template <std::size_t kSize>
int ladderStep(const int (&ladder)[kSize], int value, bool more) {
    // The ladder has to ascend: the first step found above value, or the last one below it, is
    // then the nearest. The value need not be on the ladder; between steps of 10 and 20, a 15 goes
    // to 20 or to 10.
    if (more) {
        for (const int step : ladder) {
            if (step > value) return step;
        }
        return value;
    }
    // The test comes before the decrement, so the unsigned index reaches 0 without wrapping.
    for (std::size_t i = kSize; i-- > 0;) {
        if (ladder[i] < value) return ladder[i];
    }
    return value;
}

// Steps in double and rounds to float once. Past an end it gives the bound itself, so a key held
// there soon changes nothing.
float thresholdStep(float threshold, bool more) {
    const double stepped = double(threshold) + (more ? 1.0 : -1.0) * double(kThresholdKeyStep);
    if (stepped > double(kHighestThreshold)) return kHighestThreshold;
    if (stepped < double(kLowestThreshold)) return kLowestThreshold;
    return static_cast<float>(stepped);
}

bool sameField(const FieldSettings& a, const FieldSettings& b) {
    return a.cells == b.cells && a.balls == b.balls && a.threshold == b.threshold;
}

}  // namespace

// speed_ is what the ticks step by and settings_.speed what the title shows; changeSpeed also sets
// the two together.
ViewerControls::ViewerControls(const SceneSettings& settings) : settings_(settings) {
    setAnimationSpeed(speed_, settings.speed);
}

// Returns a bit for the caller to combine with others, and none for an equal field, so that an
// idle key does not lay the field out again.
unsigned ViewerControls::changeField(const FieldSettings& field) {
    if (sameField(field, settings_.field)) return kNothingChanged;
    settings_.field = field;
    return kFieldChanged;
}

unsigned ViewerControls::changeSpeed(int speed) {
    if (speed == settings_.speed) return kNothingChanged;
    settings_.speed = speed;
    setAnimationSpeed(speed_, speed);
    return kSpeedChanged;
}

// The letter's case gives the direction. The field's keys work on a copy, so a step out of range
// leaves settings_ untouched.
unsigned ViewerControls::key(char character, bool repeat) {
    FieldSettings field = settings_.field;
    switch (character) {
    case 'b':
    case 'B':
        field.balls += character == 'B' ? 1 : -1;
        if (field.balls < kFewestMetaballs || field.balls > kMostMetaballs) return kNothingChanged;
        return changeField(field);
    case 'c':
    case 'C':
        field.cells = ladderStep(kCellLadder, field.cells, character == 'C');
        return changeField(field);
    case 't':
    case 'T':
        field.threshold = thresholdStep(field.threshold, character == 'T');
        return changeField(field);
    case 's':
    case 'S':
        return changeSpeed(ladderStep(kSpeedLadder, settings_.speed, character == 'S'));
    default:
        break;
    }
    // The keys that switch something act once a press, not again while held.
    if (repeat) return kNothingChanged;
    switch (character) {
    case ' ':
        return setPaused(!paused_);
    case 'r':
    case 'R':
        return reset();
    case 'h':
    case 'H':
    case '?':
        showingKeys_ = !showingKeys_;
        return kKeysChanged;
    default:
        return kNothingChanged;
    }
}

// Each kind but the wheel returns from inside the switch; the wheel is handled below it.
unsigned ViewerControls::handle(const ViewerInput& input) {
    switch (input.kind) {
    case ViewerInputKind::kKey:
        return key(input.character, input.repeat);
    case ViewerInputKind::kPointerDown:
        dragging_ = true;
        dragX_ = lastX_ = input.x;
        dragY_ = lastY_ = input.y;
        // Moves are measured from this camera and the press point, not from the last move: at two
        // pixels a degree, a slow drag of single pixels would otherwise lose its halves.
        dragOrbit_ = settings_.camera;
        return kNothingChanged;
    case ViewerInputKind::kPointerMove: {
        if (!dragging_) return kNothingChanged;
        // Kept for reset, which a key can call in mid-drag with no pointer position of its own.
        lastX_ = input.x;
        lastY_ = input.y;
        // Dragged right, the blob turns right: the eye goes the other way.
        CameraOrbit orbit = dragOrbit_;
        orbit.yawDegrees -= floorDivided(input.x - dragX_, kPixelsPerDegree);
        // Pressed at y 100 and moved to 130, the pitch rises by 15. dragOrbit_ itself is not
        // clamped, so a pointer dragged past the pitch's limit must come back over the excess
        // before the view turns again.
        orbit.pitchDegrees += floorDivided(input.y - dragY_, kPixelsPerDegree);
        return setOrbit(orbit);
    }
    case ViewerInputKind::kPointerUp:
        dragging_ = false;
        return kNothingChanged;
    case ViewerInputKind::kWheel:
        break;
    }
    // Parts of a notch add up: two events of half a notch zoom one step, and turning back first
    // uses up what is left over.
    wheelParts_ += input.wheel;
    const int notches = wheelParts_ / kWheelNotch;  // towards zero: the rest waits for more
    wheelParts_ -= notches * kWheelNotch;
    CameraOrbit orbit = settings_.camera;
    orbit.zoomSteps -= notches;
    return setOrbit(orbit);
}

// Reads into a copy, so a refusal changes neither the settings nor changes. The bits are added to
// those already there, so one variable can gather several calls.
const char* ViewerControls::setParameter(SceneParameter parameter, const std::string& text, unsigned& changes) {
    SceneSettings wanted = settings_;
    if (const char* refusal = readSceneParameter(parameter, text, wanted)) return refusal;
    changes |= changeField(wanted.field) | changeSpeed(wanted.speed) | setOrbit(wanted.camera);
    return nullptr;
}

unsigned ViewerControls::setPaused(bool paused) {
    if (paused == paused_) return kNothingChanged;
    paused_ = paused;
    return kPauseChanged;
}

// Clamps before comparing, so pushing on against a limit reports no change.
unsigned ViewerControls::setOrbit(const CameraOrbit& orbit) {
    const CameraOrbit clamped = clampedOrbit(orbit);
    if (clamped == settings_.camera) return kNothingChanged;
    settings_.camera = clamped;
    return kCameraChanged;
}

// Goes back to the program's defaults, not to the options the run started with. Pause and the key
// list stay as they are.
unsigned ViewerControls::reset() {
    const SceneSettings defaults;
    // A drag going on starts again from the default camera, where the pointer is.
    dragOrbit_ = CameraOrbit{};
    dragX_ = lastX_;
    dragY_ = lastY_;
    wheelParts_ = 0;
    return changeField(defaults.field) | changeSpeed(defaults.speed) | setOrbit(CameraOrbit{});
}

void ViewerControls::writeTitle(std::string& title) const {
    title = kDemoTitle;
    title += " - ";
    if (showingKeys_) {
        title += "keys: ";
        title += kViewerKeysText;
        return;
    }
    // Marks the end of the " - " just added. If nothing follows it, its three characters are cut
    // again; a comma goes before "paused" only after a parameter, as in "speed 0.5, paused".
    const std::size_t start = title.size();
    describeSceneParameters(settings_, title);
    if (paused_) title += title.size() == start ? "paused" : ", paused";
    if (title.size() == start) title.resize(start - 3);  // nothing differs: the title alone
}
