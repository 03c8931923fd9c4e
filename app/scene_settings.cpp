// The scene's parameters read from text and written back, by one set of rules for every front
// end. Numbers are taken strictly: "12abc", "+3", " 4", "1e3", "0x10", "inf" and "" are
// refused rather than half-read, and a value too large to hold is refused rather than wrapped.
#include "app/scene_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr char kSpeedRule[] = "expected a number from 0.1 to 10";
constexpr char kCameraRule[] =
    "expected YAW,PITCH,ZOOM: yaw 0 to 359 degrees, pitch -80 to 80, zoom steps -4 to 8";

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Decimal digits only, as a whole number; anything past a billion stands for "too large".
bool readWhole(const std::string& text, long long& value) {
    if (text.empty()) return false;
    long long accumulated = 0;
    for (char ch : text) {
        if (!isDigit(ch)) return false;
        if (accumulated < 1000000000LL) accumulated = accumulated * 10 + (ch - '0');
    }
    value = accumulated;
    return true;
}

// Digits, then at most one point with digits after it: the only form a fraction is written in.
// The point may be a comma, as XScreenSaver writes a slider's value where the locale has one.
// The position of the point, or text.size() without one.
bool isDecimal(const std::string& text, std::size_t& point) {
    point = text.find_first_of(".,");
    if (point == 0 || point + 1 == text.size()) return false;  // ".5", "5."
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != point && !isDigit(text[i])) return false;
    }
    if (point == std::string::npos) point = text.size();
    return !text.empty();
}

// The decimal's float: the correctly rounded double, rounded to float once.
bool readThreshold(const std::string& text, float& value) {
    std::size_t point = 0;
    if (!isDecimal(text, point)) return false;
    std::string number = text;
    if (point < number.size()) number[point] = '.';  // strtod reads the C locale's point
    value = static_cast<float>(std::strtod(number.c_str(), nullptr));
    return true;
}

// The decimal in whole thousandths, the fourth decimal rounding a half up.
bool readThousandths(const std::string& text, long long& value) {
    std::size_t point = 0;
    if (!isDecimal(text, point)) return false;
    long long whole = 0;
    if (!readWhole(text.substr(0, point), whole)) return false;
    long long thousandths = 0;
    for (std::size_t i = 1; i <= 3; ++i) {
        const std::size_t at = point + i;
        thousandths = thousandths * 10 + (at < text.size() ? text[at] - '0' : 0);
    }
    const std::size_t fourth = point + 4;
    if (fourth < text.size() && text[fourth] >= '5') ++thousandths;
    value = whole * 1000 + thousandths;
    return true;
}

// A whole number within [lowest, highest], with a minus sign where lowest is below 0.
bool readBounded(const std::string& text, int lowest, int highest, int& value) {
    const bool negative = !text.empty() && text[0] == '-' && lowest < 0;
    long long magnitude = 0;
    if (!readWhole(negative ? text.substr(1) : text, magnitude)) return false;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue < lowest || signedValue > highest) return false;
    value = static_cast<int>(signedValue);
    return true;
}

bool readCamera(const std::string& text, CameraOrbit& orbit) {
    const std::size_t first = text.find(',');
    const std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos) return false;
    CameraOrbit read;
    if (!readBounded(text.substr(0, first), 0, 359, read.yawDegrees) ||
        !readBounded(text.substr(first + 1, second - first - 1), -kMostCameraPitchDegrees, kMostCameraPitchDegrees,
                     read.pitchDegrees) ||
        !readBounded(text.substr(second + 1), kNearestCameraZoom, kFarthestCameraZoom, read.zoomSteps)) {
        return false;
    }
    orbit = read;
    return true;
}

// The shortest %g text that reads back to the same float.
std::string thresholdText(float threshold) {
    char text[32] = "";
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(threshold));
        float back = 0.0f;
        if (readThreshold(text, back) && back == threshold) break;
    }
    return text;
}

std::string thousandthsText(int value) {
    std::string text = std::to_string(value / 1000);
    int fraction = value % 1000;
    if (fraction == 0) return text;
    text += '.';
    for (int unit = 100; fraction != 0; unit /= 10) {
        text += static_cast<char>('0' + fraction / unit);
        fraction %= unit;
    }
    return text;
}

}  // namespace

const char* sceneParameterName(SceneParameter parameter) {
    switch (parameter) {
    case SceneParameter::kBalls:
        return "balls";
    case SceneParameter::kCells:
        return "cells";
    case SceneParameter::kThreshold:
        return "threshold";
    case SceneParameter::kSpeed:
        return "speed";
    case SceneParameter::kCamera:
        break;
    }
    return "camera";
}

bool findSceneParameter(const std::string& name, SceneParameter& parameter) {
    for (const SceneParameter candidate : kSceneParameters) {
        if (name == sceneParameterName(candidate)) {
            parameter = candidate;
            return true;
        }
    }
    return false;
}

const char* readSceneParameter(SceneParameter parameter, const std::string& text, SceneSettings& settings) {
    switch (parameter) {
    case SceneParameter::kBalls:
    case SceneParameter::kCells: {
        const bool balls = parameter == SceneParameter::kBalls;
        long long value = 0;
        const bool whole = readWhole(text, value);
        // A form that is no whole number is refused with the range's own words.
        const char* refusal = balls ? fieldBallsRefusal(whole ? value : 0) : fieldCellsRefusal(whole ? value : 0);
        if (refusal != nullptr) return refusal;
        (balls ? settings.field.balls : settings.field.cells) = static_cast<int>(value);
        return nullptr;
    }
    case SceneParameter::kThreshold: {
        float value = 0.0f;
        const bool decimal = readThreshold(text, value);
        const double checked = decimal ? static_cast<double>(value) : std::numeric_limits<double>::quiet_NaN();
        if (const char* refusal = fieldThresholdRefusal(checked)) return refusal;
        settings.field.threshold = value;
        return nullptr;
    }
    case SceneParameter::kCamera:
        return readCamera(text, settings.camera) ? nullptr : kCameraRule;
    case SceneParameter::kSpeed:
        break;
    }
    long long value = 0;
    if (!readThousandths(text, value) || value < kSlowestSpeed || value > kFastestSpeed) return kSpeedRule;
    settings.speed = static_cast<int>(value);
    return nullptr;
}

std::string sceneParameterText(SceneParameter parameter, const SceneSettings& settings) {
    switch (parameter) {
    case SceneParameter::kBalls:
        return std::to_string(settings.field.balls);
    case SceneParameter::kCells:
        return std::to_string(settings.field.cells);
    case SceneParameter::kThreshold:
        return thresholdText(settings.field.threshold);
    case SceneParameter::kCamera: {
        const CameraOrbit& orbit = settings.camera;
        return std::to_string(orbit.yawDegrees) + "," + std::to_string(orbit.pitchDegrees) + "," +
               std::to_string(orbit.zoomSteps);
    }
    case SceneParameter::kSpeed:
        break;
    }
    return thousandthsText(settings.speed);
}

bool sceneParameterIsDefault(SceneParameter parameter, const SceneSettings& settings) {
    const SceneSettings defaults;
    switch (parameter) {
    case SceneParameter::kBalls:
        return settings.field.balls == defaults.field.balls;
    case SceneParameter::kCells:
        return settings.field.cells == defaults.field.cells;
    case SceneParameter::kThreshold:
        return settings.field.threshold == defaults.field.threshold;
    case SceneParameter::kCamera:
        return settings.camera == defaults.camera;
    case SceneParameter::kSpeed:
        break;
    }
    return settings.speed == defaults.speed;
}

void describeSceneParameters(const SceneSettings& settings, std::string& text) {
    const std::size_t start = text.size();
    for (const SceneParameter parameter : kSceneParameters) {
        if (sceneParameterIsDefault(parameter, settings)) continue;
        if (text.size() != start) text += ", ";
        const std::string value = sceneParameterText(parameter, settings);
        if (parameter == SceneParameter::kBalls) {
            text += value;
            text += settings.field.balls == 1 ? " ball" : " balls";
        } else if (parameter == SceneParameter::kCells) {
            text += value;
            text += " cells";
        } else {
            text += sceneParameterName(parameter);
            text += ' ';
            text += value;
        }
    }
}
