// The camera's orbit, and its matrices computed without GL, for the renderer that has no
// matrix stack: GLU's single-precision gluLookAt as GL multiplies it onto the identity.
#include "render/camera.h"

#include <cmath>

namespace {

// One float operation, as GL and GLU do theirs: the exact double result rounded to float
// (exact for a product of floats; for a sum, the same float as float arithmetic gives).
float product(float a, float b) { return static_cast<float>(double(a) * double(b)); }
float sum(float a, float b) { return static_cast<float>(double(a) + double(b)); }
float difference(float a, float b) { return static_cast<float>(double(a) - double(b)); }

// GLU's normalize: the float length, then each component divided by it; left alone at 0.
void normalize(float (&v)[3]) {
    const float squares = sum(sum(product(v[0], v[0]), product(v[1], v[1])), product(v[2], v[2]));
    const float length = static_cast<float>(std::sqrt(double(squares)));
    if (length == 0.0f) return;
    for (float& c : v) c = static_cast<float>(double(c) / double(length));
}

void cross(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    out[0] = difference(product(a[1], b[2]), product(a[2], b[1]));
    out[1] = difference(product(a[2], b[0]), product(a[0], b[2]));
    out[2] = difference(product(a[0], b[1]), product(a[1], b[0]));
}

// A whole degree's sine and cosine from the field's table, for any angle.
struct SineCosine {
    double sine, cosine;
};
SineCosine sineCosine(int degrees, const SineTable& sines) {
    const int a = ((degrees % 360) + 360) % 360;
    return {double(sines.entries[a]), double(sines.entries[a + 90])};
}

// v turned by pitch about x (towards +y), then by yaw about y (towards +x).
CameraVector turned(const CameraVector& v, const SineCosine& pitch, const SineCosine& yaw) {
    const double y = v.y * pitch.cosine + v.z * pitch.sine;
    const double z = v.z * pitch.cosine - v.y * pitch.sine;
    return {v.x * yaw.cosine + z * yaw.sine, y, z * yaw.cosine - v.x * yaw.sine};
}

int clampedInt(int value, int lowest, int highest) { return value < lowest ? lowest : value > highest ? highest : value; }

}  // namespace

bool operator==(const Camera& a, const Camera& b) {
    const auto same = [](const CameraVector& v, const CameraVector& w) { return v.x == w.x && v.y == w.y && v.z == w.z; };
    return same(a.eye, b.eye) && same(a.centre, b.centre) && same(a.up, b.up);
}

bool operator==(const CameraOrbit& a, const CameraOrbit& b) {
    return a.yawDegrees == b.yawDegrees && a.pitchDegrees == b.pitchDegrees && a.zoomSteps == b.zoomSteps;
}

CameraOrbit clampedOrbit(CameraOrbit orbit) {
    orbit.yawDegrees = ((orbit.yawDegrees % 360) + 360) % 360;
    orbit.pitchDegrees = clampedInt(orbit.pitchDegrees, -kMostCameraPitchDegrees, kMostCameraPitchDegrees);
    orbit.zoomSteps = clampedInt(orbit.zoomSteps, kNearestCameraZoom, kFarthestCameraZoom);
    return orbit;
}

Camera orbitCamera(const CameraOrbit& wanted, const SineTable& sines) {
    const CameraOrbit orbit = clampedOrbit(wanted);
    // Untouched, the camera is the default's numbers themselves, not a turn by nothing.
    if (orbit == CameraOrbit{}) return Camera{};
    double scale = 1.0;
    for (int i = 0; i < orbit.zoomSteps; ++i) scale = scale * 9.0 / 8.0;
    for (int i = 0; i > orbit.zoomSteps; --i) scale = scale * 8.0 / 9.0;
    const SineCosine pitch = sineCosine(orbit.pitchDegrees, sines);
    const SineCosine yaw = sineCosine(orbit.yawDegrees, sines);
    Camera camera;
    camera.eye = turned({kCameraEye.x, kCameraEye.y, kCameraEye.z * scale}, pitch, yaw);
    camera.centre = turned(kCameraCentre, pitch, yaw);
    camera.up = turned(kCameraUp, pitch, yaw);
    return camera;
}

CameraMatrices desktopCameraMatrices(int width, int height, const Camera& camera) {
    CameraMatrices matrices{};
    // gluPerspective, computed in double and kept as float.
    if (height == 0) height = 1;
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    const double radians = kCameraFieldOfViewDegrees / 2.0 * 3.14159265358979323846 / 180.0;
    const double cotangent = std::cos(radians) / std::sin(radians);
    const double depth = kCameraFar - kCameraNear;
    matrices.projection[0] = static_cast<float>(cotangent / aspect);
    matrices.projection[5] = static_cast<float>(cotangent);
    matrices.projection[10] = static_cast<float>(-(kCameraFar + kCameraNear) / depth);
    matrices.projection[11] = -1.0f;
    matrices.projection[14] = static_cast<float>(-2.0 * kCameraNear * kCameraFar / depth);

    // gluLookAt in float: forward, side = forward x up and up = side x forward, each
    // normalized where GLU does; the rows side, up and -forward of the eye's frame.
    const CameraVector& e = camera.eye;
    const CameraVector& c = camera.centre;
    float forward[3] = {static_cast<float>(c.x - e.x), static_cast<float>(c.y - e.y), static_cast<float>(c.z - e.z)};
    float up[3] = {static_cast<float>(camera.up.x), static_cast<float>(camera.up.y), static_cast<float>(camera.up.z)};
    normalize(forward);
    float side[3];
    cross(forward, up, side);
    normalize(side);
    cross(side, forward, up);
    const float rows[3][3] = {{side[0], side[1], side[2]}, {up[0], up[1], up[2]}, {-forward[0], -forward[1], -forward[2]}};
    // GL multiplies the matrix onto the identity: each entry is a sum of the entry itself and
    // products with 0, which turns a -0 into +0. glTranslated(-eye) then goes on in float.
    const float away[3] = {static_cast<float>(-e.x), static_cast<float>(-e.y), static_cast<float>(-e.z)};
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) matrices.modelView[col * 4 + r] = sum(rows[r][col], 0.0f);
    }
    for (int r = 0; r < 3; ++r) {
        const float* m = matrices.modelView;
        matrices.modelView[12 + r] =
            sum(sum(sum(product(m[r], away[0]), product(m[4 + r], away[1])), product(m[8 + r], away[2])), 0.0f);
    }
    matrices.modelView[15] = 1.0f;
    return matrices;
}
