// The shipped field kernels against the plain baseline, bit for bit, and the per-frame
// update's promise to allocate nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "scene.h"
#include "field/field_evaluation.h"
#include "field/field_reference.h"
#include "field/metaballs.h"
#include "field/surface_classification.h"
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

class FieldKernelTest : public ::testing::TestWithParam<FieldKernel> {
protected:
    void SetUp() override {
        if (!fieldKernelAvailable(GetParam())) {
            GTEST_SKIP() << "kernel not available on this processor or build";
        }
        buildSineTable();
        ASSERT_TRUE(shipped.createStorage());
        ASSERT_TRUE(baseline.createStorage());
    }
    void layOut(int gridSize) {
        ASSERT_TRUE(shipped.build(gridSize));
        ASSERT_TRUE(baseline.build(gridSize));
        poisonFields(shipped);
    }
    // Both grids evaluated for the balls, the shipped one with the kernel under test.
    ::testing::AssertionResult evaluatesLikeTheBaseline(const Metaball (&balls)[kMetaballCount]) {
        evaluateField(shipped, balls, {GetParam(), false});
        evaluateFieldBaseline(baseline, balls);
        return sameVertices(shipped, baseline);
    }
    CubeGrid shipped;
    CubeGrid baseline;
};

TEST_P(FieldKernelTest, WholeCycleMatchesTheBaseline) {
    layOut(kGridSize);
    Scene scene;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.gridSize << ", balls on " << c.ballVertex[0] << ' '
                                          << c.ballVertex[1] << ' ' << c.ballVertex[2]);
        layOut(c.gridSize);
        Scene scene;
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
        Scene scene;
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
    Scene scene;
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
// stored: over part of the cycle at the program's size, at sizes whose rows split into lane
// groups evenly or end in one that overlaps the one before, and at thresholds that the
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
    for (int size : {1, 2, 3, 4, 7, kGridSize, CubeGrid::kMaxGridSize}) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        layOut(size);
        const int n = size + 1;
        Scene scene;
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
    Scene scene;
    evaluateField(shipped, scene.balls, {GetParam(), false});
    EXPECT_TRUE(std::isnan(shipped.vertices[0].value));

    CubeGrid never;
    evaluateField(never, scene.balls, {GetParam(), false});
    EXPECT_EQ(never.vertexCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FieldKernelTest,
                         ::testing::Values(FieldKernel::kScalar, FieldKernel::kVector,
                                           FieldKernel::kVectorAvx),
                         [](const ::testing::TestParamInfo<FieldKernel>& kernelInfo) {
                             switch (kernelInfo.param) {
                                 case FieldKernel::kScalar:
                                     return "Scalar";
                                 case FieldKernel::kVector:
                                     return "Vector";
                                 case FieldKernel::kVectorAvx:
                                     return "VectorAvx";
                             }
                             return "Unknown";
                         });

// The program's own per-frame call on the program-wide state.
class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        buildSineTable();
        ASSERT_TRUE(initMetaballs());
        startMetaballThreads(defaultFieldThreadCount());  // as the program starts them
        gAnimation = MetaballAnimation();
    }
    void TearDown() override { gCubeGrid.releaseStorage(); }
};

TEST_F(ProgramUpdate, WholeCycleMatchesTheBaseline) {
    CubeGrid baseline;
    ASSERT_TRUE(baseline.createStorage());
    ASSERT_TRUE(baseline.build(kGridSize));
    Scene scene;
    for (int frame = 1; frame <= 360; ++frame) {
        updateMetaballField();
        scene.step();
        evaluateFieldBaseline(baseline, scene.balls);
        ASSERT_EQ(std::memcmp(gMetaballs, scene.balls, sizeof gMetaballs), 0) << "frame " << frame;
        ASSERT_TRUE(sameVertices(gCubeGrid, baseline)) << "frame " << frame;
    }
}

TEST_F(ProgramUpdate, NothingIsAllocatedAfterTheFirstFrame) {
    updateMetaballField();
    const long handedOut = tess_test::blocksHandedOut();
    for (int frame = 2; frame <= 20; ++frame) {
        updateMetaballField();
    }
    EXPECT_EQ(tess_test::blocksHandedOut(), handedOut);
}

}  // namespace
