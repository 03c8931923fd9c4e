// The shipped field kernels against the plain baseline, bit for bit, the near-surface
// evaluation against it where the walk reads, and the per-frame update's promise to allocate
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "field/field_evaluation.h"
#include "field/field_reference.h"
#include "field/metaballs.h"
#include "field/surface_classification.h"
#include "tests/field/ball_scene.h"
#include "tests/support/allocation_interposer.h"

namespace {

// Values and normals of every vertex in capacity set to NaN, so a vertex a kernel forgets
// to write cannot agree with the baseline by accident.
void poisonFields(CubeGrid& grid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < CubeGrid::kVertexCapacity; ++i) {
        grid.vertices[i].value = nan;
        grid.vertices[i].normal = Vector3(nan, nan, nan);
    }
}

// Every vertex of got's layout the same as the baseline's, bit for bit; otherwise the first
// one that is not.
::testing::AssertionResult sameVertices(const CubeGrid& got, const CubeGrid& baseline) {
    for (int i = 0; i < got.vertexCount; ++i) {
        if (std::memcmp(&got.vertices[i], &baseline.vertices[i], sizeof(GridVertex)) != 0) {
            return ::testing::AssertionFailure() << "first different vertex " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// The grid under test and the baseline's, laid out alike, the one under test poisoned.
template <class Base>
class TwoGrids : public Base {
protected:
    void SetUp() override {
        ASSERT_TRUE(shipped.createStorage());
        ASSERT_TRUE(baseline.createStorage());
    }
    void layOut(int gridSize) {
        ASSERT_TRUE(shipped.build(gridSize));
        ASSERT_TRUE(baseline.build(gridSize));
        poisonFields(shipped);
    }
    CubeGrid shipped;
    CubeGrid baseline;
};

class FieldKernelTest : public TwoGrids<::testing::TestWithParam<FieldKernel>> {
protected:
    void SetUp() override {
        if (!fieldKernelAvailable(GetParam())) {
            GTEST_SKIP() << "kernel not available on this processor or build";
        }
        TwoGrids::SetUp();
    }
    // Both grids evaluated for the balls, the shipped one with the kernel under test.
    ::testing::AssertionResult evaluatesLikeTheBaseline(const Metaball (&balls)[kMetaballCount]) {
        evaluateField(shipped, balls, {GetParam(), false});
        evaluateFieldBaseline(baseline, balls);
        return sameVertices(shipped, baseline);
    }
};

TEST_P(FieldKernelTest, WholeCycleMatchesTheBaseline) {
    layOut(kGridSize);
    BallScene scene;
    for (int frame = 1; frame <= 360; ++frame) {
        scene.step();
        ASSERT_TRUE(evaluatesLikeTheBaseline(scene.balls)) << "frame " << frame;
    }
}

// Layouts whose rows of n = size + 1 vertices split into lane groups evenly (n = 2, 4, 8) or
// end in a group that overlaps the one before (n = 3, 5, 41, 61), with balls placed exactly
// on vertices at different lanes and row ends, so the coincident-centre rule is taken lane
// by lane. Vertices past the count are never touched.
TEST_P(FieldKernelTest, SmallLayoutsAndBallsOnVertices) {
    struct Case {
        int gridSize;
        int ballVertex[kMetaballCount];  // -1: the ball stays on its path
    };
    const Case cases[] = {
        {1, {-1, -1, -1}}, {1, {0, 5, 7}},    {2, {5, 14, 26}},  {2, {13, 13, 13}},
        {3, {0, 63, 21}},  {4, {7, 124, 62}}, {4, {-1, 1, -1}},  {7, {511, 256, -1}},
        {40, {68920, 34460, 2}}, {60, {226980, 113490, 61}},
        // Lanes of one group from the end of a row and the start of the next (eight lanes
        // through a plane, not a row): balls on either side of the split and at the plane's
        // last vertex, whose group overlaps the one before.
        {8, {9, 80, 728}}, {10, {11, 120, 1330}}, {40, {1721, 1722, 1680}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.gridSize << ", balls on " << c.ballVertex[0] << ' '
                                          << c.ballVertex[1] << ' ' << c.ballVertex[2]);
        layOut(c.gridSize);
        BallScene scene;
        scene.step();
        for (int b = 0; b < kMetaballCount; ++b) {
            if (c.ballVertex[b] >= 0) {
                scene.balls[b].position = shipped.vertices[c.ballVertex[b]].position;
            }
        }
        EXPECT_TRUE(evaluatesLikeTheBaseline(scene.balls));
        if (shipped.vertexCount < CubeGrid::kVertexCapacity) {
            EXPECT_TRUE(std::isnan(shipped.vertices[shipped.vertexCount].value));
            EXPECT_TRUE(std::isnan(shipped.vertices[shipped.vertexCount].normal.z));
        }
    }
}

// Ball coordinates far from the lattice's kind of values: subnormal offsets that give tiny
// nonzero distances (and infinite sums), coordinates near the float limit, negative zeros,
// and coordinates one float step off lattice points.
TEST_P(FieldKernelTest, ExtremeBallPositionsMatchTheBaseline) {
    const float huge = std::numeric_limits<float>::max();
    const float tiniest = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* name;
        Vector3 positions[kMetaballCount];
    };
    const Case cases[] = {
        {"subnormal offsets from the centre vertex",
         {Vector3(1e-40f, 0.0f, 0.0f), Vector3(0.0f, -1e-40f, 0.0f), Vector3(0.0f, 0.0f, tiniest)}},
        {"near the float limit",
         {Vector3(3e38f, -3e38f, 0.0f), Vector3(-huge, 0.0f, huge), Vector3(0.25f, -0.0f, 0.125f)}},
        {"off the lattice by one float step",
         {Vector3(std::nextafter(0.5f, 1.0f), -2.0f, 1.0f), Vector3(-0.0f, -0.0f, -0.0f),
          Vector3(3.3333333f, std::nextafter(-10.0f, 0.0f), 10.0f)}},
    };
    layOut(kGridSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BallScene scene;
        for (int b = 0; b < kMetaballCount; ++b) {
            scene.balls[b].position = c.positions[b];
        }
        EXPECT_TRUE(evaluatesLikeTheBaseline(scene.balls));
    }
}

// Ball 2 sits on ball 1 with the opposite radius and ball 0 adds nothing, so each vertex
// keeps only what rounding ball 1's contribution to float left behind. That residual shows
// a change of one unit in the last place of any double step (such as summing the squares in
// another order), which sums of positive terms almost never would.
TEST_P(FieldKernelTest, CancellingBallsExposeEveryDoubleStep) {
    layOut(kGridSize);
    BallScene scene;
    // Small coordinates give differences with many significant bits, so the squares and
    // their sums are rounded (at coordinates like 0.3 they are all exact).
    const Vector3 where(0.0123f, -0.00456f, 0.0789f);
    scene.balls[0].position = Vector3(-4.1f, 2.2f, 0.7f);
    scene.balls[0].squaredRadius = 0.0f;
    scene.balls[1].position = where;
    scene.balls[1].squaredRadius = 5.5f;
    scene.balls[2].position = where;
    scene.balls[2].squaredRadius = -5.5f;
    EXPECT_TRUE(evaluatesLikeTheBaseline(scene.balls));
}

// The walk's words made with the values are those PlaneBits::classify makes of the values
// stored: over part of the cycle at the program's size, at sizes whose rows (or planes) split
// into lane groups evenly or end in one that overlaps the one before, and at thresholds that the
// values at a row's ends and its overlapped lanes equal exactly (equal is not below).
TEST_P(FieldKernelTest, MakesTheWordsOfTheValuesItStores) {
    const auto below = std::make_unique<SurfaceClassification>();
    const auto expected = std::make_unique<SurfaceClassification>();
    auto wordsOfTheValues = [&]() -> ::testing::AssertionResult {
        if (!below->describes(shipped)) return ::testing::AssertionFailure() << "the words describe another grid";
        expected->classify(shipped, below->threshold);
        for (int i = 0; i < expected->points; ++i) {
            if (std::memcmp(below->planes[i].words, expected->planes[i].words, sizeof expected->planes[i].words) != 0) {
                return ::testing::AssertionFailure() << "plane " << i;
            }
        }
        return ::testing::AssertionSuccess();
    };
    for (int size : {1, 2, 3, 4, 7, 8, 10, kGridSize, CubeGrid::kMaxGridSize}) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        layOut(size);
        const int n = size + 1;
        BallScene scene;
        for (int frame = 1; frame <= (size == kGridSize ? 90 : 5); ++frame) {
            scene.step();
            evaluateField(shipped, scene.balls, {GetParam(), false, below.get(), kSurfaceThreshold});
            ASSERT_TRUE(wordsOfTheValues()) << "frame " << frame;
        }
        // Rows of plane 1, row 1: its first and last vertex and the two before the last.
        const int row = (n + 1) * n;
        for (int k : {0, n - 1, n - 2, n - 3}) {
            if (k < 0) continue;
            const float threshold = shipped.vertices[row + k].value;
            evaluateField(shipped, scene.balls, {GetParam(), false, below.get(), threshold});
            ASSERT_TRUE(wordsOfTheValues()) << "threshold the value of vertex " << k << " of a row";
            EXPECT_EQ(below->planes[1].words[1] >> k & 1, 0u) << "vertex " << k << " of a row";
        }
    }
}

TEST_P(FieldKernelTest, GridWithoutLayoutOrStorageIsLeftAlone) {
    poisonFields(shipped);
    BallScene scene;
    evaluateField(shipped, scene.balls, {GetParam(), false});
    EXPECT_TRUE(std::isnan(shipped.vertices[0].value));

    CubeGrid never;
    evaluateField(never, scene.balls, {GetParam(), false});
    EXPECT_EQ(never.vertexCount, 0);
}

std::string kernelName(const ::testing::TestParamInfo<FieldKernel>& kernelInfo) {
    switch (kernelInfo.param) {
        case FieldKernel::kScalar:
            return "Scalar";
        case FieldKernel::kVector:
            return "Vector";
        case FieldKernel::kVectorAvx:
            return "VectorAvx";
        case FieldKernel::kVectorAvx512:
            return "VectorAvx512";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kernels, FieldKernelTest,
                         ::testing::Values(FieldKernel::kScalar, FieldKernel::kVector,
                                           FieldKernel::kVectorAvx, FieldKernel::kVectorAvx512),
                         kernelName);

// The near-surface evaluation against every vertex's: the same words, and the same value
// and normal at each vertex the walk can read (an end of a lattice edge whose ends' words
// differ). expected holds the baseline's vertices and words.
::testing::AssertionResult agreesNearTheSurface(const CubeGrid& got, const SurfaceClassification& gotBelow,
                                                const CubeGrid& expected, const SurfaceClassification& expectedBelow) {
    const int n = expectedBelow.points;
    if (!gotBelow.describes(got) || gotBelow.points != n) {
        return ::testing::AssertionFailure() << "the words describe another grid";
    }
    auto bit = [&](int i, int j, int k) { return expectedBelow.planes[i].words[j] >> k & 1; };
    for (int i = 0; i < n; ++i) {
        if (std::memcmp(gotBelow.planes[i].words, expectedBelow.planes[i].words, sizeof gotBelow.planes[i].words) != 0) {
            return ::testing::AssertionFailure() << "the words of plane " << i;
        }
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                const bool nearSurface = (i > 0 && bit(i - 1, j, k) != bit(i, j, k)) ||
                                         (i + 1 < n && bit(i + 1, j, k) != bit(i, j, k)) ||
                                         (j > 0 && bit(i, j - 1, k) != bit(i, j, k)) ||
                                         (j + 1 < n && bit(i, j + 1, k) != bit(i, j, k)) ||
                                         (k > 0 && bit(i, j, k - 1) != bit(i, j, k)) ||
                                         (k + 1 < n && bit(i, j, k + 1) != bit(i, j, k));
                const int v = (i * n + j) * n + k;
                if (nearSurface && std::memcmp(&got.vertices[v], &expected.vertices[v], sizeof(GridVertex)) != 0) {
                    return ::testing::AssertionFailure() << "vertex " << v << " by the surface";
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Vertices whose value a poisoned grid no longer holds as NaN: the ones written.
int writtenVertices(const CubeGrid& grid) {
    int written = 0;
    for (int v = 0; v < grid.vertexCount; ++v) written += std::isnan(grid.vertices[v].value) ? 0 : 1;
    return written;
}

// Each vector kernel's widths of the estimate and the exact steps (rows too short for a
// kernel's width take a narrower one).
class NearSurfaceField : public TwoGrids<::testing::TestWithParam<FieldKernel>> {
protected:
    void SetUp() override {
        if (!fieldKernelAvailable(GetParam())) GTEST_SKIP() << "kernel not available on this processor or build";
        TwoGrids::SetUp();
    }
    ::testing::AssertionResult agrees(const Metaball (&balls)[kMetaballCount], float threshold = kSurfaceThreshold) {
        FieldEvaluation how{GetParam(), false, below.get(), threshold, FieldDetail::kNearSurface};
        evaluateField(shipped, balls, how);
        evaluateFieldBaseline(baseline, balls);
        expected->classify(baseline, threshold);
        return agreesNearTheSurface(shipped, *below, baseline, *expected);
    }
    std::unique_ptr<SurfaceClassification> below = std::make_unique<SurfaceClassification>();
    std::unique_ptr<SurfaceClassification> expected = std::make_unique<SurfaceClassification>();
};

// The animation's frames, the shipped grid poisoned once: what it holds by the surface is
// each frame's own. It writes a small part of the grid, which is what it is for.
TEST_P(NearSurfaceField, WholeCycleAgreesWhereTheWalkReads) {
    layOut(kGridSize);
    BallScene scene;
    scene.step();
    ASSERT_TRUE(agrees(scene.balls));
    EXPECT_LT(writtenVertices(shipped), shipped.vertexCount / 4);
    for (int frame = 2; frame <= 360; ++frame) {
        scene.step();
        ASSERT_TRUE(agrees(scene.balls)) << "frame " << frame;
    }
}

// Where the estimate is least sure or does not hold: thresholds equal to stored values
// (equal is not below), layouts with rows of four and with an overlapping last group, balls
// on vertices (the coincident distance), extreme positions, and balls that cancel (a
// negative radius: the estimate's bound is void and every vertex is evaluated).
TEST_P(NearSurfaceField, EdgeCasesAgreeWhereTheWalkReads) {
    const float huge = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        int gridSize;
        int ballVertex[kMetaballCount];  // -1: the ball keeps its place
        bool placed;                     // the balls moved to positions
        Vector3 positions[kMetaballCount];
        float lastSquaredRadius;
    };
    const Vector3 onPath;  // unused, where placed is false
    const Case cases[] = {
        {"rows of four", 3, {0, 63, 21}, false, {onPath, onPath, onPath}, 7.0f},
        {"rows of five", 4, {-1, 1, -1}, false, {onPath, onPath, onPath}, 7.0f},
        {"the program's size, balls on vertices", kGridSize, {68920, 34460, 2}, false, {onPath, onPath, onPath}, 7.0f},
        {"the largest size", CubeGrid::kMaxGridSize, {-1, 113490, -1}, false, {onPath, onPath, onPath}, 7.0f},
        {"subnormal offsets", kGridSize, {-1, -1, -1}, true,
         {Vector3(1e-40f, 0.0f, 0.0f), Vector3(0.0f, -1e-40f, 0.0f), Vector3(0.0f, 0.0f, 1e-45f)}, 7.0f},
        {"near the float limit", kGridSize, {-1, -1, -1}, true,
         {Vector3(3e38f, -3e38f, 0.0f), Vector3(-huge, 0.0f, huge), Vector3(0.25f, -0.0f, 0.125f)}, 7.0f},
        {"a huge radius from afar, its squared distance beyond the floats", kGridSize, {-1, -1, -1}, true,
         {Vector3(-4.1f, 2.2f, 0.7f), Vector3(0.0123f, -0.00456f, 0.0789f), Vector3(2e19f, 0.0f, 0.0f)}, 3e38f},
        {"a small radius within 1e-21 of a vertex, its squared distance subnormal in float", kGridSize,
         {-1, -1, -1}, true, {Vector3(-4.1f, 2.2f, 0.7f), Vector3(0.0123f, -0.00456f, 0.0789f), Vector3(0.0f, 0.0f, 1e-21f)},
         1e-4f},
        {"cancelling balls", kGridSize, {-1, -1, -1}, true,
         {Vector3(-4.1f, 2.2f, 0.7f), Vector3(0.0123f, -0.00456f, 0.0789f), Vector3(0.0123f, -0.00456f, 0.0789f)},
         -6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layOut(c.gridSize);
        BallScene scene;
        scene.step();
        for (int b = 0; b < kMetaballCount; ++b) {
            if (c.ballVertex[b] >= 0) scene.balls[b].position = shipped.vertices[c.ballVertex[b]].position;
            else if (c.placed) scene.balls[b].position = c.positions[b];
        }
        scene.balls[2].squaredRadius = c.lastSquaredRadius;
        if (c.lastSquaredRadius < 0.0f) scene.balls[1].squaredRadius = -c.lastSquaredRadius;
        EXPECT_TRUE(agrees(scene.balls));
        // Thresholds at the values of a row's first and last vertex, of the vertex before the
        // last, of the vertices under balls and of the one where the field peaks (such a
        // vertex is alone on its side), and one float step either side: an estimate cannot
        // tell them apart.
        const int n = c.gridSize + 1;
        const int row = (n / 2 * n + n / 2) * n;
        evaluateFieldBaseline(baseline, scene.balls);
        int peak = 0;
        for (int v = 1; v < baseline.vertexCount; ++v) {
            if (baseline.vertices[v].value > baseline.vertices[peak].value) peak = v;
        }
        for (int v : {row, row + n - 1, row + n - 2, c.ballVertex[0], c.ballVertex[1], c.ballVertex[2], peak}) {
            if (v < 0) continue;
            const float value = baseline.vertices[v].value;
            for (float threshold : {value, std::nextafter(value, -huge), std::nextafter(value, huge)}) {
                EXPECT_TRUE(agrees(scene.balls, threshold)) << "vertex " << v << ", threshold " << threshold;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, NearSurfaceField,
                         ::testing::Values(FieldKernel::kVector, FieldKernel::kVectorAvx, FieldKernel::kVectorAvx512),
                         kernelName);

// The program's own per-frame call on a field as a scene starts it.
class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        field = std::make_unique<MetaballField>();
        buildSineTable(field->sines);
        ASSERT_TRUE(initMetaballs(*field));
        startMetaballThreads(defaultFieldThreadCount(), "tess_field_test");  // as the program starts them
    }
    void TearDown() override { releaseMetaballs(*field); }
    std::unique_ptr<MetaballField> field;
};

TEST_F(ProgramUpdate, WholeCycleMatchesTheBaseline) {
    CubeGrid baseline;
    ASSERT_TRUE(baseline.createStorage());
    ASSERT_TRUE(baseline.build(kGridSize));
    BallScene scene;
    for (int frame = 1; frame <= 360; ++frame) {
        updateMetaballField(*field);
        scene.step();
        evaluateFieldBaseline(baseline, scene.balls);
        ASSERT_EQ(std::memcmp(field->balls, scene.balls, sizeof scene.balls), 0) << "frame " << frame;
        ASSERT_TRUE(sameVertices(field->grid, baseline)) << "frame " << frame;
    }
}

// Near the surface alone, on the program's threads: what the walk reads is every vertex's.
TEST_F(ProgramUpdate, WholeCycleNearTheSurfaceAgreesWhereTheWalkReads) {
    CubeGrid baseline;
    ASSERT_TRUE(baseline.createStorage());
    ASSERT_TRUE(baseline.build(kGridSize));
    const auto expected = std::make_unique<SurfaceClassification>();
    BallScene scene;
    for (int frame = 1; frame <= 360; ++frame) {
        updateMetaballField(*field, 1, FieldDetail::kNearSurface);
        scene.step();
        evaluateFieldBaseline(baseline, scene.balls);
        expected->classify(baseline, kSurfaceThreshold);
        ASSERT_TRUE(agreesNearTheSurface(field->grid, field->classification, baseline, *expected)) << "frame " << frame;
    }
}

TEST_F(ProgramUpdate, NothingIsAllocatedAfterTheFirstFrame) {
    if (!tess_test::allocationsCounted()) GTEST_SKIP() << "this build's allocations cannot be counted";
    for (FieldDetail detail : {FieldDetail::kEveryVertex, FieldDetail::kNearSurface}) {
        SCOPED_TRACE(detail == FieldDetail::kEveryVertex ? "every vertex" : "near the surface");
        updateMetaballField(*field, 1, detail);
        const long handedOut = tess_test::blocksHandedOut();
        for (int frame = 2; frame <= 20; ++frame) {
            updateMetaballField(*field, 1, detail);
        }
        tess_test::allocateOneBlock();
        EXPECT_EQ(tess_test::blocksHandedOut(), handedOut + 1) << "one is the control's";
    }
}

}  // namespace
