// The camera's matrices computed without GL, for the renderer that has no matrix stack.
#include "render/camera.h"

#include <cmath>

#include "math/vector3.h"

CameraMatrices desktopCameraMatrices(int width, int height) {
    CameraMatrices camera{};
    // gluPerspective, computed in double and kept as float.
    if (height == 0) height = 1;
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    const double radians = kCameraFieldOfViewDegrees / 2.0 * 3.14159265358979323846 / 180.0;
    const double cotangent = std::cos(radians) / std::sin(radians);
    const double depth = kCameraFar - kCameraNear;
    camera.projection[0] = static_cast<float>(cotangent / aspect);
    camera.projection[5] = static_cast<float>(cotangent);
    camera.projection[10] = static_cast<float>(-(kCameraFar + kCameraNear) / depth);
    camera.projection[11] = -1.0f;
    camera.projection[14] = static_cast<float>(-2.0 * kCameraNear * kCameraFar / depth);

    // gluLookAt: the rows side, up and -forward of the eye's frame in float, then the eye
    // moved to the origin. The demo's eye looks straight down -z, so the frame is the identity.
    const Vector3 eye(static_cast<float>(kCameraEye.x), static_cast<float>(kCameraEye.y),
                      static_cast<float>(kCameraEye.z));
    Vector3 forward(static_cast<float>(kCameraCentre.x - kCameraEye.x), static_cast<float>(kCameraCentre.y - kCameraEye.y),
                    static_cast<float>(kCameraCentre.z - kCameraEye.z));
    forward.normalize();
    const Vector3 upHint(static_cast<float>(kCameraUp.x), static_cast<float>(kCameraUp.y),
                         static_cast<float>(kCameraUp.z));
    Vector3 side = cross(forward, upHint);
    side.normalize();
    const Vector3 up = cross(side, forward);
    const float rows[3][3] = {{side.x, side.y, side.z}, {up.x, up.y, up.z}, {-forward.x, -forward.y, -forward.z}};
    // Each entry is a sum GL forms multiplying onto the identity, with a + 0 in it that turns
    // a -0 into +0; the translation is glTranslated(-eye) applied after.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) camera.modelView[c * 4 + r] = static_cast<float>(double(rows[r][c]) + 0.0);
        camera.modelView[12 + r] = static_cast<float>(double(rows[r][0]) * -double(eye.x) +
                                                      double(rows[r][1]) * -double(eye.y) +
                                                      double(rows[r][2]) * -double(eye.z) + 0.0);
    }
    camera.modelView[15] = 1.0f;
    return camera;
}
