// Vector3: the program's three-float vector, with exact, explicitly rounded arithmetic.
// Every operation carries its intermediates in double and rounds to float once, where a
// component is stored; length and the sine/cosine of a rotation are rounded before use.
#pragma once

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector3() = default;
    Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    Vector3 operator+(const Vector3& w) const;
    Vector3 operator-(const Vector3& w) const;
    Vector3 operator*(float s) const;
    Vector3 operator/(float s) const;  // the zero vector when s is 0

    float length() const;

    void normalize();                  // unchanged when the float length is exactly 0 or 1
    Vector3 normalized() const;
    void normalizeByDivision();        // unchanged when the float length is exactly 0

    void rotateX(double degrees);
    void rotateY(double degrees);
    void rotateZ(double degrees);
    Vector3 rotatedX(double degrees) const;
    Vector3 rotatedY(double degrees) const;
    Vector3 rotatedZ(double degrees) const;
    void rotateAboutAxis(double degrees, const Vector3& axis);
    Vector3 rotatedAboutAxis(double degrees, const Vector3& axis) const;

    void remapToZeroOne();
    Vector3 remappedToZeroOne() const;

    bool equals(const Vector3& w) const;  // exact: +0 equals -0, NaN equals nothing
};

Vector3 operator*(float s, const Vector3& v);
float dot(const Vector3& v, const Vector3& w);
Vector3 cross(const Vector3& v, const Vector3& w);
