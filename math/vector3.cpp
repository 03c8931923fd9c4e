// Vector3 arithmetic, normalisation, rotation and comparison. Each stored component is
// computed in double from the float operands and rounded once, so a frame gives the same
// bits on every compiler and platform.
#include "math/vector3.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// Sine and cosine of a toolkit angle, each rounded to float before it is used and
// then carried in double like every other operand.
struct SineCosine {
    double s;
    double c;
};

SineCosine sineCosineOfDegrees(double degrees) {
    const double rad = (degrees * kPi) / 180.0;
    return {static_cast<float>(std::sin(rad)), static_cast<float>(std::cos(rad))};
}

}  // namespace

Vector3 Vector3::operator+(const Vector3& w) const {
    return {static_cast<float>(static_cast<double>(x) + w.x),
            static_cast<float>(static_cast<double>(y) + w.y),
            static_cast<float>(static_cast<double>(z) + w.z)};
}

Vector3 Vector3::operator-(const Vector3& w) const {
    return {static_cast<float>(static_cast<double>(x) - w.x),
            static_cast<float>(static_cast<double>(y) - w.y),
            static_cast<float>(static_cast<double>(z) - w.z)};
}

Vector3 Vector3::operator*(float s) const {
    return {static_cast<float>(static_cast<double>(x) * s),
            static_cast<float>(static_cast<double>(y) * s),
            static_cast<float>(static_cast<double>(z) * s)};
}

// IEEE products commute, so the scalar-first form rounds exactly as v * s does.
Vector3 operator*(float s, const Vector3& v) { return v * s; }

Vector3 Vector3::operator/(float s) const {
    // A zero divisor is absorbed rather than spreading infinities and NaNs.
    if (s == 0.0f) {
        return Vector3();
    }
    return {static_cast<float>(static_cast<double>(x) / s),
            static_cast<float>(static_cast<double>(y) / s),
            static_cast<float>(static_cast<double>(z) / s)};
}

float dot(const Vector3& v, const Vector3& w) {
    return static_cast<float>(static_cast<double>(v.x) * w.x + static_cast<double>(v.y) * w.y +
                              static_cast<double>(v.z) * w.z);
}

Vector3 cross(const Vector3& v, const Vector3& w) {
    return {static_cast<float>(static_cast<double>(v.y) * w.z - static_cast<double>(v.z) * w.y),
            static_cast<float>(static_cast<double>(v.z) * w.x - static_cast<double>(v.x) * w.z),
            static_cast<float>(static_cast<double>(v.x) * w.y - static_cast<double>(v.y) * w.x)};
}

float Vector3::length() const {
    const double squares = static_cast<double>(x) * x + static_cast<double>(y) * y +
                           static_cast<double>(z) * z;
    return static_cast<float>(std::sqrt(squares));
}

Vector3 Vector3::normalized() const {
    // The renderer relies on a float length of exactly 1 leaving the vector's bits alone.
    const float len = length();
    if (len == 1.0f || len == 0.0f) {
        return *this;
    }
    const double r = 1.0 / static_cast<double>(len);
    return {static_cast<float>(x * r), static_cast<float>(y * r), static_cast<float>(z * r)};
}

void Vector3::normalize() { *this = normalized(); }

void Vector3::normalizeByDivision() {
    const float len = length();
    if (len == 0.0f) {
        return;
    }
    const double d = len;
    x = static_cast<float>(x / d);
    y = static_cast<float>(y / d);
    z = static_cast<float>(z / d);
}

Vector3 Vector3::rotatedX(double degrees) const {
    if (degrees == 0.0) {
        return *this;
    }
    const auto [s, c] = sineCosineOfDegrees(degrees);
    return {x, static_cast<float>(y * c - z * s), static_cast<float>(y * s + z * c)};
}

Vector3 Vector3::rotatedY(double degrees) const {
    if (degrees == 0.0) {
        return *this;
    }
    const auto [s, c] = sineCosineOfDegrees(degrees);
    return {static_cast<float>(x * c + z * s), y, static_cast<float>(z * c - x * s)};
}

Vector3 Vector3::rotatedZ(double degrees) const {
    if (degrees == 0.0) {
        return *this;
    }
    const auto [s, c] = sineCosineOfDegrees(degrees);
    return {static_cast<float>(x * c - y * s), static_cast<float>(x * s + y * c), z};
}

void Vector3::rotateX(double degrees) { *this = rotatedX(degrees); }
void Vector3::rotateY(double degrees) { *this = rotatedY(degrees); }
void Vector3::rotateZ(double degrees) { *this = rotatedZ(degrees); }

Vector3 Vector3::rotatedAboutAxis(double degrees, const Vector3& axis) const {
    if (degrees == 0.0) {
        return *this;
    }
    const Vector3 n = axis.normalized();
    const auto [s, c] = sineCosineOfDegrees(degrees);
    const double t = 1.0 - c;
    const double nx = n.x;
    const double ny = n.y;
    const double nz = n.z;
    // The rows are stored as Vector3, so each entry is rounded to float before the dot.
    const Vector3 r1(static_cast<float>(nx * nx + c * (1.0 - nx * nx)),
                     static_cast<float>(nx * ny * t - s * nz),
                     static_cast<float>(nx * nz * t + s * ny));
    const Vector3 r2(static_cast<float>(nx * ny * t + s * nz),
                     static_cast<float>(ny * ny + c * (1.0 - ny * ny)),
                     static_cast<float>(ny * nz * t - s * nx));
    const Vector3 r3(static_cast<float>(nx * nz * t - s * ny),
                     static_cast<float>(ny * nz * t + s * nx),
                     static_cast<float>(nz * nz + c * (1.0 - nz * nz)));
    return {dot(r1, *this), dot(r2, *this), dot(r3, *this)};
}

void Vector3::rotateAboutAxis(double degrees, const Vector3& axis) {
    // The copy form reads axis in full before this is written, so axis may alias *this.
    *this = rotatedAboutAxis(degrees, axis);
}

Vector3 Vector3::remappedToZeroOne() const {
    const Vector3 half = normalized() * 0.5f;
    return half + Vector3(0.5f, 0.5f, 0.5f);
}

void Vector3::remapToZeroOne() { *this = remappedToZeroOne(); }

bool Vector3::equals(const Vector3& w) const { return x == w.x && y == w.y && z == w.z; }
