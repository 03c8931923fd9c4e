// Plane: construction, point tests, normalisation, three-plane intersection and lerp.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "math/plane.h"
#include "tests/math/float_bits.h"

namespace {

// Checks planes stored as a normal and an intercept, where a point p lies on the plane when
// dot(normal, p) + intercept is 0, so z = 5 is {0, 0, 1} with -5. Tests build their inputs through
// makePlane, run one operation, mostly over a table of cases, and compare without a tolerance.
// They share no mutable state and can run in any order. Comparison with equals or EXPECT_EQ takes
// -0 and 0 as the same value; sameBits and floatBits are used where the sign of a zero or a NaN
// has to survive.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Stores both values unchanged, without normalising, so the tests can build scaled, zero-normal
// and NaN planes.
Plane makePlane(const Vector3& normal, float intercept) {
    Plane p;
    p.normal = normal;
    p.intercept = intercept;
    return p;
}

// The normal follows (p1 - p0) x (p2 - p0): in the first case (1, 0, 0) x (0, 1, 0) gives (0, 0,
// 1), and swapping p1 and p2 flips both normal and intercept.
TEST(PlaneSetFromPoints, FollowsTheWindingAndAbsorbsCollinearPoints) {
    const struct {
        Vector3 p0, p1, p2;
        Vector3 normal;
        float intercept;
    } cases[] = {
        {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0, 0, 1}, -5.0f},
        {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}, {0, 0, -1}, 5.0f},
        {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {0, 0, 0}, 0.0f},
        {{3, 0, 0}, {3, 4, -3}, {3, 0, 0}, {0, 0, 0}, 0.0f},
        // The intercept is taken with the normalised normal (4, 0, 3) / 5.
        {{3, 0, 0}, {3, 1, 0}, {0, 0, 4}, {0.8f, 0, 0.6f}, -2.4f},
    };
    for (const auto& pc : cases) {
        // The index comes from the element's address within the table, so the loop variable has to
        // stay a reference; a copy would lie outside the array.
        SCOPED_TRACE(testing::Message() << "case " << (&pc - cases));
        // Starting from nines shows that collinear points really write a zero normal and
        // intercept.
        Plane plane = makePlane({9, 9, 9}, 9);
        plane.setFromPoints(pc.p0, pc.p1, pc.p2);
        EXPECT_TRUE(plane.normal.equals(pc.normal))
            << plane.normal.x << " " << plane.normal.y << " " << plane.normal.z;
        EXPECT_EQ(plane.intercept, pc.intercept);
    }
}

// The intercept is found from p0 after the normal is computed; p0 may be the normal itself.
TEST(PlaneSetFromPoints, AcceptsItsOwnNormalAsAPoint) {
    Plane plane = makePlane({0, 0, 5}, 0);
    // If the new normal overwrote p0 before the intercept was taken, the result would be -1
    // instead of -5.
    plane.setFromPoints(plane.normal, Vector3(1, 0, 5), Vector3(0, 1, 5));
    EXPECT_TRUE(plane.equals(makePlane({0, 0, 1}, -5.0f)));
}

TEST(PlaneClassify, UsesTheEquationValueWithAStrictBand) {
    const Plane z5 = makePlane({0, 0, 1}, -5.0f);
    const Plane z0 = makePlane({0, 0, 1}, 0.0f);
    // Float accumulation would lose the 1 against 2^24 and call this point on the plane.
    const Plane big = makePlane({1, 1, 0}, -16777216.0f);
    const struct {
        // A reference, so each row must name a plane that outlives the table, as the three locals
        // above do.
        const Plane& plane;
        Vector3 point;
        float value;
        PlaneSide side;
    } cases[] = {
        {z5, {0, 0, 7}, 2.0f, PlaneSide::inFront},
        {z5, {0, 0, 5.005f}, static_cast<float>(5.005f - 5.0), PlaneSide::onPlane},
        {z5, {0, 0, 4}, -1.0f, PlaneSide::behind},
        {z0, {0, 0, 0.01f}, 0.01f, PlaneSide::onPlane},
        {z0, {0, 0, -0.01f}, -0.01f, PlaneSide::onPlane},
        {z0, {0, 0, std::nextafter(0.01f, 1.0f)}, std::nextafter(0.01f, 1.0f), PlaneSide::inFront},
        {z0, {0, 0, std::nextafter(-0.01f, -1.0f)}, std::nextafter(-0.01f, -1.0f), PlaneSide::behind},
        {big, {16777216.0f, 1, 0}, 1.0f, PlaneSide::inFront},
    };
    for (const auto& cc : cases) {
        EXPECT_EQ(cc.plane.signedDistance(cc.point), cc.value) << "z " << cc.point.z;
        EXPECT_EQ(cc.plane.classifyPoint(cc.point), cc.side) << "z " << cc.point.z;
    }
    // Ordered comparisons with NaN are false, so the point counts as neither in front nor behind.
    EXPECT_EQ(z5.classifyPoint(Vector3(0, 0, kNaN)), PlaneSide::onPlane);
}

TEST(PlaneNormalize, DividesNormalAndIntercept) {
    Plane plane = makePlane({0, 0, 2}, -4.0f);
    plane.normalize();
    EXPECT_TRUE(sameBits(plane.normal, Vector3(0, 0, 1)));
    EXPECT_EQ(plane.intercept, -2.0f);

    // The length is 5, so the intercept becomes 10 / 5 = 2 and the plane keeps its points.
    plane = makePlane({3, 4, 0}, 10.0f);
    plane.normalize();
    EXPECT_TRUE(sameBits(plane.normal, Vector3(0.6f, 0.8f, 0)));
    EXPECT_EQ(plane.intercept, 2.0f);
}

// A zero normal has no scale to divide out: the plane is left exactly as it was.
TEST(PlaneNormalize, LeavesADegeneratePlaneAsItIs) {
    // The -0 reveals any rewrite of the normal, since a quotient by zero would return +0 in its
    // place.
    Plane plane = makePlane({0, -0.0f, 0}, 3.0f);
    plane.normalize();
    EXPECT_TRUE(sameBits(plane.normal, Vector3(0, -0.0f, 0)));
    EXPECT_EQ(floatBits(plane.intercept), floatBits(3.0f));
}

// The second case's normals have determinant 2, so it also catches a missing division by the
// determinant, which the axis planes with determinant 1 would hide.
TEST(PlaneIntersect, FindsTheCommonPoint) {
    const struct {
        Plane a, b, c;
    } cases[] = {
        {makePlane({1, 0, 0}, -1), makePlane({0, 1, 0}, -2), makePlane({0, 0, 1}, -3)},
        // x + y = 3, y + z = 5, x + z = 4
        {makePlane({1, 1, 0}, -3), makePlane({0, 1, 1}, -5), makePlane({1, 0, 1}, -4)},
    };
    for (const auto& ic : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&ic - cases));
        Vector3 out;
        EXPECT_TRUE(intersectThreePlanes(ic.a, ic.b, ic.c, out));
        EXPECT_TRUE(out.equals(Vector3(1, 2, 3))) << out.x << " " << out.y << " " << out.z;
    }
}

TEST(PlaneIntersect, FailsWithoutWritingWhenNormalsAreDependent) {
    const Plane x1 = makePlane({1, 0, 0}, -1);
    const Plane y2 = makePlane({0, 1, 0}, -2);
    const Plane z3 = makePlane({0, 0, 1}, -3);
    const struct {
        Plane a, b, c;
    } cases[] = {
        {x1, makePlane({-2, 0, 0}, 4), z3},          // two parallel planes
        {x1, y2, makePlane({1, 1, 0}, 0)},           // three normals in one plane
        {x1, y2, makePlane({0, 0, 0}, 7)},           // a degenerate plane
    };
    for (const auto& ic : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&ic - cases));
        // Unlikely values that sameBits can recognise, so even a partial write to out before the
        // failure is noticed.
        Vector3 out(7, kNaN, -0.0f);
        EXPECT_FALSE(intersectThreePlanes(ic.a, ic.b, ic.c, out));
        EXPECT_TRUE(sameBits(out, Vector3(7, kNaN, -0.0f)));
    }
}

// At t = 2 the normal is (1, 0, 0) + 2 * (-1, 1, 0) = (-1, 2, 0), then normalised, while the
// intercept is -1 + 2 * (-2) = -5.
TEST(PlaneLerp, BlendsNormalsAndInterceptsSeparately) {
    const Plane a = makePlane({1, 0, 0}, -1);
    const Plane b = makePlane({0, 1, 0}, -3);
    const struct {
        Plane from, to;
        float t;
        Vector3 normal;
        float intercept;
    } cases[] = {
        {a, b, 0.5f, {0.70710677f, 0.70710677f, 0}, -2.0f},
        // Opposite normals cancel; the intercepts still average.
        {makePlane({0, 0, 1}, -1), makePlane({0, 0, -1}, 3), 0.5f, {0, 0, 0}, 1.0f},
        // The end point's normal is normalised, its intercept is not rescaled.
        {makePlane({0, 0, 2}, -4), b, 0.0f, {0, 0, 1}, -4.0f},
        // Beyond the end points the blend extrapolates.
        {a, b, 2.0f, Vector3(-1, 2, 0).normalized(), -5.0f},
    };
    for (const auto& lc : cases) {
        const Plane p = lerp(lc.from, lc.to, lc.t);
        EXPECT_TRUE(p.normal.equals(lc.normal)) << p.normal.x << " " << p.normal.y << " " << p.normal.z;
        EXPECT_EQ(p.intercept, lc.intercept) << "t " << lc.t;
    }
}

TEST(PlaneEquals, ComparesNormalThenIntercept) {
    const Plane p = makePlane({0, 0, 1}, 0.0f);
    EXPECT_TRUE(p.equals(makePlane({0, 0, 1}, -0.0f)));
    EXPECT_FALSE(p.equals(makePlane({0, 0, 1}, 1e-30f)));
    EXPECT_FALSE(p.equals(makePlane({0, 1, 0}, 0.0f)));
    const Plane withNaN = makePlane({0, 0, 1}, kNaN);
    // Comparing the plane with itself rules out a shortcut on equal addresses.
    EXPECT_FALSE(withNaN.equals(withNaN));
}

}  // namespace
