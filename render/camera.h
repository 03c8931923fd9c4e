// The demo's camera, once for every renderer: a perspective projection and an eye on the z axis
// looking down it. The fixed-function renderer hands these numbers to gluPerspective and
// gluLookAt; the shader renderer takes the matrices below, which are what GL makes of those
// calls, bit for bit, so that both renderers compute the same ramp coordinates.
#pragma once

struct CameraVector {
    double x, y, z;
};
constexpr double kCameraFieldOfViewDegrees = 45.0;  // vertical
constexpr double kCameraNear = 1.0;
constexpr double kCameraFar = 1000.0;
constexpr CameraVector kCameraEye = {0.0, 0.0, 20.0};
constexpr CameraVector kCameraCentre = {0.0, 0.0, -8.0};
constexpr CameraVector kCameraUp = {0.0, 1.0, 0.0};

// What gluPerspective (for a client area of width x height; a height of 0 is taken as 1) and
// gluLookAt make of the camera, as the column-major float matrices GL keeps.
struct CameraMatrices {
    float projection[16];
    float modelView[16];
};
CameraMatrices desktopCameraMatrices(int width, int height);
