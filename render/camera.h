// The demo's camera, once for every renderer: a perspective projection and a camera value, the
// eye, the point it looks at and its up, which the viewer may turn about the grid's centre.
// - Camera: the value both renderers take; the default is the demo's eye on the z axis looking
//   down it, exactly the numbers it always had;
// - orbitCamera: a camera turned and moved from the default by whole degrees and zoom steps;
// - desktopCameraMatrices: what GL makes of gluPerspective and gluLookAt, bit for bit, for the
//   renderer without a matrix stack. The fixed-function renderer hands the numbers to GLU.
#pragma once

#include "field/field_types.h"  // SineTable

struct CameraVector {
    double x, y, z;
};
constexpr double kCameraFieldOfViewDegrees = 45.0;  // vertical
constexpr double kCameraNear = 1.0;
constexpr double kCameraFar = 1000.0;
constexpr CameraVector kCameraEye = {0.0, 0.0, 20.0};
constexpr CameraVector kCameraCentre = {0.0, 0.0, -8.0};
constexpr CameraVector kCameraUp = {0.0, 1.0, 0.0};

// Where the camera is: gluLookAt's three vectors.
struct Camera {
    CameraVector eye = kCameraEye;
    CameraVector centre = kCameraCentre;
    CameraVector up = kCameraUp;
};

// The same numbers, exactly.
bool operator==(const Camera& a, const Camera& b);

// The camera turned about the grid's centre (the origin) from the default: yaw about the y
// axis (positive carries the eye towards +x), pitch up over the blob (positive carries it
// towards +y), and zoom steps of 9/8 in the eye's distance (positive farther). Whole degrees,
// so the sines are the field's own table and every build computes the same eye.
struct CameraOrbit {
    int yawDegrees = 0;    // 0 ... 359
    int pitchDegrees = 0;  // -kMostCameraPitchDegrees ... kMostCameraPitchDegrees
    int zoomSteps = 0;     // kNearestCameraZoom ... kFarthestCameraZoom
};
constexpr int kMostCameraPitchDegrees = 80;  // short of the pole, where the up would be lost
constexpr int kNearestCameraZoom = -4;       // the eye 12.5 from the centre, outside the blob
constexpr int kFarthestCameraZoom = 8;       // 51

bool operator==(const CameraOrbit& a, const CameraOrbit& b);
inline bool operator!=(const CameraOrbit& a, const CameraOrbit& b) { return !(a == b); }
// The orbit's yaw taken into 0 ... 359, its pitch and zoom into their ranges.
CameraOrbit clampedOrbit(CameraOrbit orbit);
// The camera of an orbit (clamped): eye, centre and up turned together about the origin, the
// eye's distance scaled. The default orbit gives the default camera, exactly.
Camera orbitCamera(const CameraOrbit& orbit, const SineTable& sines);

// What gluPerspective (for a client area of width x height; a height of 0 is taken as 1) and
// gluLookAt make of the camera, as the column-major float matrices GL keeps.
struct CameraMatrices {
    float projection[16];
    float modelView[16];
};
CameraMatrices desktopCameraMatrices(int width, int height, const Camera& camera = Camera{});
