// Plane operations: construction through three points, normalisation, point tests,
// three-plane intersection and interpolation, with Vector3's explicit rounding.
#include "math/plane.h"

void Plane::setFromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    // Everything is computed before either field is written, so a point may be this
    // plane's own normal.
    Vector3 n = cross(p1 - p0, p2 - p0);
    n.normalize();
    const float d = -dot(n, p0);
    normal = n;
    intercept = d;
}

void Plane::normalize() {
    const float len = normal.length();
    if (len == 0.0f) {
        // A degenerate plane stays the degenerate plane it was; its intercept carries
        // no scale that could be divided out.
        return;
    }
    normal = normal / len;
    intercept = static_cast<float>(static_cast<double>(intercept) / len);
}

float Plane::signedDistance(const Vector3& p) const {
    return static_cast<float>(static_cast<double>(p.x) * normal.x +
                              static_cast<double>(p.y) * normal.y +
                              static_cast<double>(p.z) * normal.z + intercept);
}

PlaneSide Plane::classifyPoint(const Vector3& p) const {
    const float v = signedDistance(p);
    if (v > kPlaneTolerance) {
        return PlaneSide::inFront;
    }
    if (v < -kPlaneTolerance) {
        return PlaneSide::behind;
    }
    // Values exactly on the band's edges, and NaN, land here.
    return PlaneSide::onPlane;
}

bool Plane::equals(const Plane& other) const {
    return normal.equals(other.normal) && intercept == other.intercept;
}

bool intersectThreePlanes(const Plane& a, const Plane& b, const Plane& c, Vector3& out) {
    const Vector3 bc = cross(b.normal, c.normal);
    const float det = dot(a.normal, bc);
    if (det == 0.0f) {
        return false;
    }
    const Vector3 ca = cross(c.normal, a.normal);
    const Vector3 ab = cross(a.normal, b.normal);
    const Vector3 sum = bc * a.intercept + ca * b.intercept + ab * c.intercept;
    out = sum / -det;
    return true;
}

Plane lerp(const Plane& a, const Plane& b, float t) {
    const float w = static_cast<float>(1.0 - static_cast<double>(t));
    Plane result;
    result.normal = a.normal * w + b.normal * t;
    result.normal.normalize();
    // The intercepts blend linearly and are not rescaled with the blended normal.
    result.intercept = static_cast<float>(static_cast<double>(w) * a.intercept +
                                          static_cast<double>(t) * b.intercept);
    return result;
}
