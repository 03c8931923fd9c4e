// Vector3: exact rounding, the degenerate-input rules and the rotation conventions.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "math/vector3.h"
#include "tests/math/float_bits.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// cos(pi / 2) with pi as a double, rounded to float.
constexpr float kCos90 = 6.12323426e-17f;

// The first term is 2^24: float sums would drop each added 1, and float products would
// round 4097 * 4097 = 2^24 + 8193 before the subtraction.
TEST(Vector3Precision, SumsAndProductsAreCarriedInDouble) {
    EXPECT_EQ(dot(Vector3(16777216.0f, 1.0f, 1.0f), Vector3(1.0f, 1.0f, 1.0f)), 16777218.0f);
    EXPECT_TRUE(sameBits(cross(Vector3(0.0f, 4097.0f, 4096.0f), Vector3(0.0f, 4098.0f, 4097.0f)),
                         Vector3(1.0f, 0.0f, 0.0f)));
}

// Squares that overflow or underflow in float are fine in double.
TEST(Vector3Precision, LengthDoesNotOverflowOrUnderflowInTheSquares) {
    const float big = std::ldexp(1.0f, 64);  // (3 * 2^64)^2 exceeds the float range
    EXPECT_EQ(Vector3(3.0f * big, 4.0f * big, 0.0f).length(), 5.0f * big);
    EXPECT_EQ(Vector3(0.0f, -1e-25f, 0.0f).length(), 1e-25f);

    Vector3 tiny(1e-25f, 0.0f, 0.0f);
    tiny.normalize();
    EXPECT_TRUE(sameBits(tiny, Vector3(1.0f, 0.0f, 0.0f)));
}

TEST(Vector3Quotient, ByZeroIsTheZeroVector) {
    for (const Vector3& v : {Vector3(1.0f, -2.0f, 3.0f), Vector3(kInf, kNaN, -0.0f)}) {
        for (float zero : {0.0f, -0.0f}) {
            EXPECT_TRUE(sameBits(v / zero, Vector3(0.0f, 0.0f, 0.0f))) << "divisor " << zero;
        }
    }
}

TEST(Vector3Normalize, LeavesExactLengthsZeroAndOneAlone) {
    // (1, 1e-4, 0) has an exact length just above 1 that rounds to 1.0f.
    for (const Vector3& v : {Vector3(0.0f, 0.0f, 0.0f), Vector3(-0.0f, 0.0f, -0.0f),
                             Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f),
                             Vector3(1.0f, 1e-4f, 0.0f)}) {
        SCOPED_TRACE(testing::Message() << "(" << v.x << ", " << v.y << ", " << v.z << ")");
        Vector3 byReciprocal = v;
        byReciprocal.normalize();
        EXPECT_TRUE(sameBits(byReciprocal, v));
        EXPECT_TRUE(sameBits(v.normalized(), v));
    }
    Vector3 zero;
    zero.normalizeByDivision();
    EXPECT_TRUE(sameBits(zero, Vector3()));
}

TEST(Vector3Normalize, ScalesToUnitLength) {
    const Vector3 v(3.0f, 4.0f, 0.0f);
    EXPECT_TRUE(sameBits(v.normalized(), Vector3(0.6f, 0.8f, 0.0f)));
    Vector3 byDivision = v;
    byDivision.normalizeByDivision();
    EXPECT_TRUE(sameBits(byDivision, Vector3(0.6f, 0.8f, 0.0f)));
}

enum class Axis { x, y, z };

Vector3 rotatedAbout(Axis axis, const Vector3& v, double degrees) {
    switch (axis) {
        case Axis::x: return v.rotatedX(degrees);
        case Axis::y: return v.rotatedY(degrees);
        case Axis::z: return v.rotatedZ(degrees);
    }
    return v;
}

struct AxisRotationCase {
    Axis axis;
    double degrees;
    Vector3 input;
    Vector3 expected;
};

// Positive angles turn +Y toward +Z, +Z toward +X and +X toward +Y. The cosine of 90
// degrees is used as rounded, about 6.1e-17, so the vanishing component is not 0. The
// expected values are literals so that they cannot share a fault with the code.
TEST(Vector3Rotation, AboutCoordinateAxes) {
    const float c90 = kCos90;
    const Vector3 v(1.5f, -2.25f, 3.125f);
    const AxisRotationCase cases[] = {
        {Axis::z, 90.0, {1.0f, 0.0f, 0.0f}, {c90, 1.0f, 0.0f}},
        {Axis::z, -90.0, {1.0f, 0.0f, 0.0f}, {c90, -1.0f, 0.0f}},
        {Axis::x, 90.0, {0.0f, 1.0f, 0.0f}, {0.0f, c90, 1.0f}},
        {Axis::y, 90.0, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, c90}},
        {Axis::x, 90.0, {7.0f, 0.0f, 1.0f}, {7.0f, -1.0f, c90}},
        {Axis::x, 123.4, v, {1.5f, -1.37031794f, -3.59865999f}},
        {Axis::y, 123.4, v, {1.78317845f, -2.25f, -2.97252417f}},
        // With the sine and cosine left unrounded y would come out as 2.49085355f.
        {Axis::z, 123.4, v, {1.05268657f, 2.49085331f, 3.125f}},
    };
    for (const AxisRotationCase& rc : cases) {
        EXPECT_TRUE(sameBits(rotatedAbout(rc.axis, rc.input, rc.degrees), rc.expected))
            << "axis " << static_cast<int>(rc.axis) << " degrees " << rc.degrees;
    }
}

// sin(30 degrees) is 0.49999999999999994 in double and exactly 0.5 once rounded. Here
// -64 * 0.5 + 24 * c lands exactly halfway between two floats; the unrounded sine would
// tip z to -11.2153902f.
TEST(Vector3Rotation, UsesTheSineRoundedToFloat) {
    ASSERT_EQ(static_cast<float>(std::sin((30.0 * kPi) / 180.0)), 0.5f);
    EXPECT_TRUE(sameBits(Vector3(0.0f, -64.0f, 24.0f).rotatedX(30.0),
                         Vector3(0.0f, -67.4256287f, -11.2153912f)));
}

// Without the zero-angle shortcut, infinity times a zero sine would give NaN, and a NaN
// or zero axis would reach the result.
TEST(Vector3Rotation, ByExactlyZeroReturnsTheInputBitForBit) {
    const Vector3 input(-0.0f, kInf, kNaN);
    const Vector3 axes[] = {{0.0f, 0.0f, 0.0f}, {kNaN, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f}};
    for (double zero : {0.0, -0.0}) {
        SCOPED_TRACE(std::signbit(zero) ? "by -0" : "by +0");
        for (Axis axis : {Axis::x, Axis::y, Axis::z}) {
            EXPECT_TRUE(sameBits(rotatedAbout(axis, input, zero), input)) << "axis " << static_cast<int>(axis);
        }
        for (const Vector3& axis : axes) {
            SCOPED_TRACE(testing::Message() << "about (" << axis.x << ", " << axis.y << ", " << axis.z << ")");
            EXPECT_TRUE(sameBits(input.rotatedAboutAxis(zero, axis), input));
            Vector3 inPlace = input;
            inPlace.rotateAboutAxis(zero, axis);
            EXPECT_TRUE(sameBits(inPlace, input));
        }
    }
}

TEST(Vector3Rotation, AboutAZeroAxisScalesByTheCosine) {
    const Vector3 v(1.0f, -2.0f, 3.5f);
    EXPECT_TRUE(v.rotatedAboutAxis(180.0, Vector3()).equals(Vector3(-1.0f, 2.0f, -3.5f)));
    EXPECT_TRUE(v.rotatedAboutAxis(90.0, Vector3()).equals(v * kCos90));
}

// The axis is normalised first, so any positive multiple of a coordinate axis gives
// exactly the coordinate-axis rotation.
TEST(Vector3Rotation, AboutAScaledCoordinateAxisMatchesTheAxisRotation) {
    const struct {
        Axis axis;
        Vector3 direction;
    } axes[] = {{Axis::x, {1.0f, 0.0f, 0.0f}}, {Axis::y, {0.0f, 5.0f, 0.0f}}, {Axis::z, {0.0f, 0.0f, 2.0f}}};
    const Vector3 v(1.5f, -2.25f, 3.125f);
    for (const auto& a : axes) {
        for (double degrees : {30.0, 90.0, -45.0, 123.4}) {
            EXPECT_TRUE(v.rotatedAboutAxis(degrees, a.direction).equals(rotatedAbout(a.axis, v, degrees)))
                << "axis " << static_cast<int>(a.axis) << " degrees " << degrees;
        }
    }
}

// About the diagonal, a third of a turn permutes the coordinates cyclically; this reaches
// the off-diagonal terms that coordinate axes leave at zero.
TEST(Vector3Rotation, AboutTheDiagonalPermutesTheAxes) {
    const Vector3 r = Vector3(1.0f, 2.0f, 3.0f).rotatedAboutAxis(120.0, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_NEAR(r.x, 3.0f, 1e-5f);
    EXPECT_NEAR(r.y, 1.0f, 1e-5f);
    EXPECT_NEAR(r.z, 2.0f, 1e-5f);
}

TEST(Vector3Rotation, AboutItsOwnAxisInPlace) {
    const Vector3 original(0.25f, -3.0f, 1.75f);
    Vector3 v = original;
    v.rotateAboutAxis(77.0, v);
    EXPECT_TRUE(sameBits(v, original.rotatedAboutAxis(77.0, original)));
}

TEST(Vector3Remap, MapsDirectionsIntoZeroOne) {
    const struct {
        Vector3 input;
        Vector3 expected;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}},
        {{0.0f, 0.0f, -5.0f}, {0.5f, 0.5f, 0.0f}},
        {{2.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.5f}},
    };
    for (const auto& rc : cases) {
        EXPECT_TRUE(sameBits(rc.input.remappedToZeroOne(), rc.expected))
            << "(" << rc.input.x << ", " << rc.input.y << ", " << rc.input.z << ")";
    }
}

// Each in-place form must store what its copy form returns (and not merely compute it).
TEST(Vector3InPlace, AssignsTheCopyFormsResult) {
    const Vector3 v(3.0f, -4.0f, 12.0f);
    const Vector3 axis(1.0f, 2.0f, 2.0f);
    Vector3 w = v;
    w.normalize();
    EXPECT_TRUE(sameBits(w, v.normalized()));
    w = v;
    w.rotateX(33.0);
    EXPECT_TRUE(sameBits(w, v.rotatedX(33.0)));
    w = v;
    w.rotateY(33.0);
    EXPECT_TRUE(sameBits(w, v.rotatedY(33.0)));
    w = v;
    w.rotateZ(33.0);
    EXPECT_TRUE(sameBits(w, v.rotatedZ(33.0)));
    w = v;
    w.rotateAboutAxis(33.0, axis);
    EXPECT_TRUE(sameBits(w, v.rotatedAboutAxis(33.0, axis)));
    w = v;
    w.remapToZeroOne();
    EXPECT_TRUE(sameBits(w, v.remappedToZeroOne()));
}

TEST(Vector3Equals, IsExact) {
    const struct {
        Vector3 a;
        Vector3 b;
        bool equal;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, 0.0f}, true},
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, true},
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0000002f}, false},
        {{1.0f, 2.0f, 3.0f}, {1.0f, -2.0f, 3.0f}, false},
        {{kNaN, 0.0f, 0.0f}, {kNaN, 0.0f, 0.0f}, false},
        {{0.0f, 0.0f, kNaN}, {0.0f, 0.0f, kNaN}, false},
    };
    for (const auto& ec : cases) {
        EXPECT_EQ(ec.a.equals(ec.b), ec.equal)
            << "(" << ec.a.x << ", " << ec.a.y << ", " << ec.a.z << ") vs (" << ec.b.x << ", "
            << ec.b.y << ", " << ec.b.z << ")";
    }
    const Vector3 withNaN(1.0f, kNaN, 3.0f);
    EXPECT_FALSE(withNaN.equals(withNaN));
}

}  // namespace
