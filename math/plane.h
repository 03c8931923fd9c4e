// Plane: an unbounded plane as the coefficients of dot(normal, p) + intercept = 0.
#pragma once

#include "math/vector3.h"

enum class PlaneSide { onPlane = 0, inFront = 1, behind = 2 };

// Equation values within +-kPlaneTolerance count as on the plane.
constexpr float kPlaneTolerance = 0.01f;

struct Plane {
    Vector3 normal;
    float intercept = 0.0f;

    void setFromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    void normalize();
    float signedDistance(const Vector3& p) const;
    PlaneSide classifyPoint(const Vector3& p) const;
    bool equals(const Plane& other) const;
};

// Writes the common point of the three planes to out and returns true; returns false,
// leaving out untouched, when their normals are linearly dependent.
bool intersectThreePlanes(const Plane& a, const Plane& b, const Plane& c, Vector3& out);
Plane lerp(const Plane& a, const Plane& b, float t);
