// What a scene starts from, and the parameters every front end reads by the same rules: the
// demo's and the snapshot tool's options, the page's address and panel, XScreenSaver's sliders
// and the Windows screensaver's registry values.
// - SceneSettings: the field's settings, the animation's speed, the camera, the ramp's file and
//   the threads;
// - the parameters balls, cells, threshold, speed and camera: read from text (a refusal in one
//   line), written as text, and told apart from their defaults;
// - the speed as whole thousandths of a step a tick, so that any speed steps the same on every
//   build (app/animation_clock.h, AnimationSpeed).
#pragma once

#include <string>

#include "app/animation_clock.h"  // the speed's thousandths
#include "field/metaballs.h"        // FieldSettings and its refusals
#include "render/camera.h"          // CameraOrbit

struct SceneSettings {
    FieldSettings field;        // cells, balls and threshold: the program's own 40, 3 and 1
    int speed = kNormalSpeed;   // the animation's, in thousandths of a step a tick
    CameraOrbit camera;         // the camera turned from the default's: none
    // The ramp's file on the desktop (--ramp); empty for kShadingRampPath. The caller reads
    // it (the page fetches its own): the scene is handed the ramp read.
    std::string rampPath;
    int fieldThreads = 0;  // the caller among them; 0 for defaultFieldThreadCount()
};

// The parameters a viewer and a command line set, as the options, the address and the
// registry name them: "balls", "cells", "threshold", "speed", "camera".
enum class SceneParameter { kBalls, kCells, kThreshold, kSpeed, kCamera };
constexpr SceneParameter kSceneParameters[] = {SceneParameter::kBalls, SceneParameter::kCells,
                                               SceneParameter::kThreshold, SceneParameter::kSpeed,
                                               SceneParameter::kCamera};
const char* sceneParameterName(SceneParameter parameter);
// The parameter of that name, or false.
bool findSceneParameter(const std::string& name, SceneParameter& parameter);

// Reads text as the parameter's value into settings. Null when it is taken; else why not, one
// line without the value itself (the caller names where it came from and quotes it):
//   balls, cells  decimal digits only, within the field's ranges (field/metaballs.h)
//   threshold     decimal digits with at most one point between them ("1", "0.75"; a comma
//                 for the point too), no sign or exponent, within the field's range, rounded
//                 to float once
//   speed         the same form, from 0.1 to 10, taken to the nearest thousandth (a half up)
//   camera        YAW,PITCH,ZOOM in whole numbers: yaw 0 to 359 degrees, pitch -80 to 80
//                 (a minus sign allowed there alone), zoom steps -4 (nearer) to 8
// A refused value leaves settings as they were.
const char* readSceneParameter(SceneParameter parameter, const std::string& text, SceneSettings& settings);
// The value as the address and the title write it, which readSceneParameter reads back to the
// same bits: "16", "128", "1.125", "0.5", "30,-10,2".
std::string sceneParameterText(SceneParameter parameter, const SceneSettings& settings);
// Whether the value is the program's own default.
bool sceneParameterIsDefault(SceneParameter parameter, const SceneSettings& settings);
// Appends "16 balls, 128 cells, threshold 1.125, speed 0.5, camera 30,-10,2" to text: those
// that differ from the defaults, in that order; nothing when none does. Appending into a string
// kept from call to call allocates nothing once it has grown (each value fits a short string).
void describeSceneParameters(const SceneSettings& settings, std::string& text);
