// Who the demo is on screen and what it looks at, written once for both platforms, the frame,
// the tools, the benchmarks and the tests.
#pragma once

constexpr char kDemoTitle[] = "Tessaloon, Birthday 3 Jan 2004, by Marrowick";
// The registered window class on Windows and the WM_CLASS class on X11, so that one name
// finds the window under either.
constexpr char kDemoWindowClass[] = "QuillmoorClass";
constexpr char kDemoResourceName[] = "tessaloon";  // the WM_CLASS instance name on X11

// Where the window first appears and how big it is. Windows takes the size as the outer
// rectangle, frame included; on X11 it is the client area and the window manager adds its frame.
constexpr int kDemoWindowX = 100;
constexpr int kDemoWindowY = 100;
constexpr int kDemoWindowWidth = 600;
constexpr int kDemoWindowHeight = 300;

// The camera: a perspective projection and an eye on the z axis looking down it.
struct CameraVector {
    double x, y, z;
};
constexpr double kCameraFieldOfViewDegrees = 45.0;  // vertical
constexpr double kCameraNear = 1.0;
constexpr double kCameraFar = 1000.0;
constexpr CameraVector kCameraEye = {0.0, 0.0, 20.0};
constexpr CameraVector kCameraCentre = {0.0, 0.0, -8.0};
constexpr CameraVector kCameraUp = {0.0, 1.0, 0.0};
