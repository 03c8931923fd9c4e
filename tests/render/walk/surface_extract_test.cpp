// The extraction walk without GL: classification, crossing points, cube order, the shading
// coordinate, and the fast classification against the walk through corner references.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "app/scene.h"
#include "render/walk/surface_walk.h"
#include "tests/math/float_bits.h"
#include "tests/render/animated_field.h"
#include "tests/render/reference_walk.h"
#include "tests/render/small_grid.h"
#include "tests/render/surface_recording.h"

namespace {

std::vector<RecordedCube> extract(CubeGrid& grid, float threshold = kThreshold) {
    EdgeVertex edges[kCubeEdgeCount];
    RecordingSink sink;
    extractSurface(grid, threshold, edges, sink);
    return sink.cubes;
}

TEST(ExtractSurface, UniformGridsCrossNothing) {
    // All below, all exactly at the threshold (not below), all above.
    for (float value : {0.0f, kThreshold, 2.0f}) {
        for (int size : {1, 2, 5}) {
            SmallGrid grid(size, value);
            EXPECT_TRUE(extract(grid.grid()).empty()) << "value " << value << " size " << size;
        }
    }
}

TEST(ExtractSurface, GridWithoutLayoutCrossesNothing) {
    CubeGrid grid;
    EXPECT_TRUE(extract(grid).empty());
}

TEST(ExtractSurface, EachCornerSetsItsOwnBit) {
    // The walk finds corners by lattice offsets; they must be the cube's own corners.
    SmallGrid grid(1);
    for (int c = 0; c < 8; ++c) {
        for (int cubeIndex : {1 << c, 255 ^ (1 << c)}) {
            SCOPED_TRACE("cube index " + std::to_string(cubeIndex));
            grid.setCubeIndex(cubeIndex);
            const std::vector<RecordedCube> cubes = extract(grid.grid());
            ASSERT_EQ(cubes.size(), 1u) << "cube index " << cubeIndex;
            EXPECT_EQ(cubes[0].cube, 0);
            EXPECT_EQ(cubes[0].cubeIndex, cubeIndex);
            EXPECT_EQ(cubes[0].vertices.size(), 3u) << "cube index " << cubeIndex;
        }
    }
}

TEST(ExtractSurface, ValueAtTheThresholdIsNotBelow) {
    struct Case {
        float corner0;
        float others;
        int cubeIndex;  // -1: nothing crossed
    };
    const float justBelow = std::nextafter(kThreshold, 0.0f);
    const Case cases[] = {
        {kThreshold, 2.0f, -1},  // at the threshold among values above: uniform
        {kThreshold, 0.0f, 254},  // at the threshold among values below: the one corner not below
        {justBelow, 2.0f, 1},
        {std::nextafter(kThreshold, 2.0f), 0.0f, 254},
    };
    for (const Case& c : cases) {
        SmallGrid grid(1, c.others);
        grid.corner(0).value = c.corner0;
        const std::vector<RecordedCube> cubes = extract(grid.grid());
        if (c.cubeIndex < 0) {
            EXPECT_TRUE(cubes.empty()) << "corner 0 at " << c.corner0;
        } else {
            ASSERT_EQ(cubes.size(), 1u) << "corner 0 at " << c.corner0;
            EXPECT_EQ(cubes[0].cubeIndex, c.cubeIndex) << "corner 0 at " << c.corner0;
        }
    }
}

TEST(ExtractSurface, OnlyCrossedEdgesAreWritten) {
    // Corners 0 and 1 at the threshold, the rest below: cube index 252 crosses edges 1, 3,
    // 8 and 9; edge 0 joins the two threshold corners and must never be interpolated.
    SmallGrid grid(1, 0.0f);
    grid.corner(0).value = kThreshold;
    grid.corner(1).value = kThreshold;

    const Vector3 sentinel(123.0f, -456.0f, 789.0f);
    EdgeVertex edges[kCubeEdgeCount];
    for (EdgeVertex& e : edges) e = EdgeVertex{sentinel, sentinel};
    RecordingSink sink;
    extractSurface(grid.grid(), kThreshold, edges, sink);

    ASSERT_EQ(sink.cubes.size(), 1u);
    EXPECT_EQ(sink.cubes[0].cubeIndex, 252);
    const int crossed = (1 << 1) | (1 << 3) | (1 << 8) | (1 << 9);
    for (int e = 0; e < kCubeEdgeCount; ++e) {
        const bool untouched = sameBits(edges[e].position, sentinel) && sameBits(edges[e].normal, sentinel);
        EXPECT_EQ(untouched, (crossed & (1 << e)) == 0) << "edge " << e;
    }
}

TEST(ExtractSurface, CrossingPointsAreRoundedOnceFromDouble) {
    // Corner 0 at 0, the rest at 3: every crossing lies a third of the way from corner 0
    // along its edge (two thirds from the far corner for edge 3, which starts at corner 3),
    // so at -10 + 20/3 = -10/3. Carried in double and rounded once that is the float
    // nearest -10/3; in single precision it would come out as -3.33333302.
    const float kMinusTenThirds = -3.33333325f;
    ASSERT_TRUE(sameBits(kMinusTenThirds, static_cast<float>(-10.0 / 3.0)));

    SmallGrid grid(1, 3.0f);
    grid.corner(0).value = 0.0f;
    for (int c = 0; c < 8; ++c) grid.corner(c).normal = c == 0 ? Vector3(-10, -10, -10) : Vector3(10, 10, 10);

    EdgeVertex edges[kCubeEdgeCount];
    RecordingSink sink;
    extractSurface(grid.grid(), kThreshold, edges, sink);
    ASSERT_EQ(sink.cubes.size(), 1u);
    ASSERT_EQ(sink.cubes[0].cubeIndex, 1);

    struct Case {
        int edge;
        Vector3 position;
    };
    const Case cases[] = {
        {0, Vector3(-10, -10, kMinusTenThirds)},  // corner 0 to 1, along z
        {3, Vector3(-10, kMinusTenThirds, -10)},  // corner 3 to 0, along y
        {8, Vector3(kMinusTenThirds, -10, -10)},  // corner 0 to 4, along x
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(edges[c.edge].position, c.position)) << "edge " << c.edge;
        const Vector3 normal(kMinusTenThirds, kMinusTenThirds, kMinusTenThirds);
        EXPECT_TRUE(sameBits(edges[c.edge].normal, normal)) << "edge " << c.edge;
    }
}

TEST(ExtractSurface, CubesComeFromTheLastIndexDown) {
    // Only the middle vertex of a size-2 grid is below, so all eight cubes are crossed,
    // each at the one corner that is the middle vertex.
    SmallGrid grid(2);
    grid.at(1, 1, 1).value = 0.0f;
    const std::vector<RecordedCube> cubes = extract(grid.grid());

    const int expectedCubeIndex[8] = {1 << 6, 1 << 7, 1 << 5, 1 << 4, 1 << 2, 1 << 3, 1 << 1, 1 << 0};
    ASSERT_EQ(cubes.size(), 8u);
    for (int n = 0; n < 8; ++n) {
        const RecordedCube& cube = cubes[static_cast<std::size_t>(n)];
        EXPECT_EQ(cube.cube, 7 - n) << "cube " << n << " sent";
        EXPECT_EQ(cube.cubeIndex, expectedCubeIndex[7 - n]) << "cube " << cube.cube;
    }
}

TEST(ExtractSurface, TrianglesAreSentAsT0T2T1) {
    // Cube index 3 has the row 1 8 3, 9 8 1; its triangles go out reversed.
    SmallGrid grid(1);
    grid.setCubeIndex(3);
    EdgeVertex edges[kCubeEdgeCount];
    RecordingSink sink;
    extractSurface(grid.grid(), kThreshold, edges, sink);
    ASSERT_EQ(sink.cubes.size(), 1u);
    const int sent[6] = {1, 3, 8, 9, 1, 8};
    ASSERT_EQ(sink.cubes[0].vertices.size(), 6u);
    for (int v = 0; v < 6; ++v) {
        EXPECT_TRUE(sameBits(sink.cubes[0].vertices[static_cast<std::size_t>(v)].position, edges[sent[v]].position))
            << "vertex " << v;
    }
}

TEST(ExtractSurface, MatchesTheCornerReferenceWalkOverAWholeAnimationCycle) {
    AnimatedField field;
    StreamSink fast;
    StreamSink reference;
    EdgeVertex fastEdges[kCubeEdgeCount];
    EdgeVertex referenceEdges[kCubeEdgeCount];
    std::size_t longestFrame = 0;
    for (int frame = 1; frame <= 360; ++frame) {
        field.step();
        fast.words.clear();
        reference.words.clear();
        extractSurface(field.grid(), kThreshold, fastEdges, fast);
        extractSurfaceByCorners(field.grid(), kThreshold, referenceEdges, reference);
        ASSERT_EQ(fast.words, reference.words) << "frame " << frame;
        longestFrame = std::max(longestFrame, fast.words.size());
    }
    EXPECT_GT(longestFrame, 0u);
}

TEST(ExtractSurface, MatchesTheCornerReferenceWalkOnGridsFullOfTies) {
    // Values drawn from {0, 1, 2} put many corners exactly at the threshold.
    std::mt19937 random(20240611u);
    std::uniform_int_distribution<int> level(0, 2);
    for (int size : {1, 2, 3, 7, 40, 60}) {
        SmallGrid grid(size);
        for (int v = 0; v < grid.grid().vertexCount; ++v) {
            grid.grid().vertices[v].value = static_cast<float>(level(random));
            grid.grid().vertices[v].normal = Vector3(static_cast<float>(level(random)), 1.0f, -1.0f);
        }
        StreamSink fast;
        StreamSink reference;
        EdgeVertex edges[kCubeEdgeCount];
        extractSurface(grid.grid(), kThreshold, edges, fast);
        extractSurfaceByCorners(grid.grid(), kThreshold, edges, reference);
        EXPECT_EQ(fast.words, reference.words) << "size " << size;
        EXPECT_FALSE(fast.words.empty()) << "size " << size;
    }
}

TEST(ExtractSurface, MatchesTheCornerReferenceWalkAroundOneOddVertex) {
    // One vertex differs from all the others: the crossed cubes are the up to eight around
    // it, wherever it sits among the row words' first and last bits, the first and last
    // rows and planes, and in slabs that are otherwise uniform. Grid size 60 puts the last
    // vertex of a row at bit 60.
    struct Case {
        int size;
        int i, j, k;
        float odd;
        float others;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0.0f, 2.0f},   {1, 1, 1, 1, 2.0f, 0.0f},    {3, 1, 2, 3, 0.0f, 2.0f},
        {40, 0, 40, 0, 0.0f, 2.0f}, {40, 40, 0, 40, 2.0f, 0.0f}, {40, 20, 20, 20, 0.0f, kThreshold},
        {60, 60, 60, 60, 0.0f, 2.0f}, {60, 0, 0, 60, 2.0f, 0.0f}, {60, 30, 59, 1, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SmallGrid grid(c.size, c.others);
        grid.at(c.i, c.j, c.k).value = c.odd;
        StreamSink fast;
        StreamSink reference;
        EdgeVertex edges[kCubeEdgeCount];
        extractSurface(grid.grid(), kThreshold, edges, fast);
        extractSurfaceByCorners(grid.grid(), kThreshold, edges, reference);
        EXPECT_EQ(fast.words, reference.words) << "size " << c.size << " vertex " << c.i << ' ' << c.j << ' ' << c.k;
        EXPECT_FALSE(fast.words.empty()) << "size " << c.size << " vertex " << c.i << ' ' << c.j << ' ' << c.k;
    }
}

// The shell's camera: gluLookAt from (0, 0, 20) towards (0, 0, -8), a pure translation.
constexpr float kCameraModelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -20, 1};

TEST(ShadingCoordinate, FollowsTheNormalsFacing) {
    struct Case {
        Vector3 normal;
        float coordinate;
    };
    const Case cases[] = {
        {Vector3(0, 0, 1), kLightZ},   // facing the viewer: the top of the range
        {Vector3(0, 0, 2), kLightZ},   // normalised first
        {Vector3(0, 0, -1), 0.0f},     // facing away: clamped
        {Vector3(1, 0, 0), 0.0f},      // at the silhouette
        {Vector3(0, 0, 0), 0.0f},      // no direction at all
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(shadingCoordinate(kCameraModelView, c.normal), c.coordinate))
            << "normal (" << c.normal.x << ", " << c.normal.y << ", " << c.normal.z << ")";
    }
}

TEST(ShadingCoordinate, EyeNormalIsSummedInDouble) {
    // The third row (1, 1, 1) takes (1e8, 1, -1e8) to z = 1 when summed in double; summed
    // in float the 1 is lost and the coordinate would be 0.
    const float modelView[16] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(sameBits(shadingCoordinate(modelView, Vector3(1e8f, 1.0f, -1e8f)), kLightZ));
}

TEST(ShadingCoordinate, InBulkIsTheSameAsOneByOne) {
    // Edge cases (eye normals of float length exactly 1 and 0, lengths that overflow or
    // vanish in float, signed zeros, NaN, a rotation that rounds every row) and every crossed
    // edge's normal of a few frames, in a count that leaves a four, a pair and then one over
    // from the eights, under both matrices, at each kernel's width.
    const float rotation[16] = {0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 1, 0, 0, 0, -20, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vector3> normals = {Vector3(0, 0, 1),      Vector3(0, 0, 0),         Vector3(-0.0f, 0, -0.0f),
                                    Vector3(3e38f, 3e38f, 3e38f), Vector3(1e-45f, 0, 0), Vector3(nan, 0, 1),
                                    Vector3(0, 0, -1),     Vector3(0.6f, 0, -0.8f),  Vector3(0.1f, -0.2f, 0.3f),
                                    Vector3(1e-30f, 0, 1e-30f), Vector3(-7, 5, 1e-7f)};
    AnimatedField field;
    EdgeVertex edges[kCubeEdgeCount];
    auto collect = [&](const CrossedCube& cube) {
        for (const int* t = cube.triangles; *t != -1; ++t) normals.push_back(cube.edges[*t].normal);
    };
    for (int frame = 1; frame <= 90; ++frame) {
        field.step();
        if (frame % 30 == 0) extractSurface(field.grid(), kThreshold, edges, collect);
    }
    while (normals.size() % 8 != 7) normals.pop_back();

    const float(*const matrices[])[16] = {&kCameraModelView, &rotation};
    for (FieldKernel kernel :
         {FieldKernel::kScalar, FieldKernel::kVector, FieldKernel::kVectorAvx, FieldKernel::kVectorAvx512}) {
        if (!fieldKernelAvailable(kernel)) continue;
        for (const float(*matrix)[16] : matrices) {
            std::vector<float> bulk(normals.size());
            shadingCoordinates(*matrix, normals.data(), static_cast<int>(normals.size()), bulk.data(), kernel);
            for (std::size_t v = 0; v < normals.size(); ++v) {
                ASSERT_TRUE(sameBits(bulk[v], shadingCoordinate(*matrix, normals[v])))
                    << "normal " << v << ", kernel " << static_cast<int>(kernel);
            }
        }
    }
}

TEST(ShadingCoordinate, StaysWithinTheVisibleRampOverAWholeAnimationCycle) {
    AnimatedField field;
    EdgeVertex edges[kCubeEdgeCount];
    float lowest = 1.0f;
    float highest = 0.0f;
    auto check = [&](const CrossedCube& cube) {
        for (const int* t = cube.triangles; *t != -1; ++t) {
            const float s = shadingCoordinate(kCameraModelView, cube.edges[*t].normal);
            lowest = std::min(lowest, s);
            highest = std::max(highest, s);
        }
    };
    for (int frame = 1; frame <= 360; ++frame) {
        field.step();
        extractSurface(field.grid(), kThreshold, edges, check);
    }
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LE(highest, std::nextafter(kLightZ, 1.0f));  // 0.45 beyond rounding only
    EXPECT_GT(highest, 0.44f);  // the surface does face the viewer somewhere
}

}  // namespace
