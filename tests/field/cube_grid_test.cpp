// CubeGrid: storage, layout of positions and corner references, refusals and release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "field/cube_grid.h"
#include "tests/support/allocation_interposer.h"

namespace {

// Drives CubeGrid through its life: createStorage allocates two zeroed arrays, build lays out
// positions and corner pointers for a given size, and releaseStorage or the destructor gives the
// arrays back. Layout is checked by turning corner pointers into vertex indices and comparing them
// with vertexIndex. Storage is checked by comparing the count of live heap blocks before and
// after, with refused requests standing in for exhausted memory. These byte sizes pick which
// array's request is refused.
constexpr std::size_t kVertexArrayBytes = sizeof(GridVertex) * CubeGrid::kVertexCapacity;
constexpr std::size_t kCubeArrayBytes = sizeof(GridCube) * CubeGrid::kCubeCapacity;

// Index of lattice point (i, j, k), with n = gridSize + 1 vertices along each axis. At size 40, n
// is 41, so (1, 2, 3) is (1 * 41 + 2) * 41 + 3 = 1766.
int vertexIndex(int gridSize, int i, int j, int k) {
    const int n = gridSize + 1;
    return (i * n + j) * n + k;
}

// Compares exactly, without a tolerance, so a coordinate that is off by one rounding step fails. A
// failure is reported at these lines, which is why callers in loops name their case with
// SCOPED_TRACE.
void expectPosition(const GridVertex& vertex, float x, float y, float z) {
    EXPECT_EQ(vertex.position.x, x);
    EXPECT_EQ(vertex.position.y, y);
    EXPECT_EQ(vertex.position.z, z);
}

// Gives each test its own grid laid out at size 40. A failed ASSERT in SetUp keeps the test body
// from running on a grid without storage.
class LaidOutGrid : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(grid.createStorage());
        ASSERT_TRUE(grid.build(40));
    }
    CubeGrid grid;
};

TEST_F(LaidOutGrid, CountsAtTheProgramsSize) {
    // 41 * 41 * 41 vertices and 40 * 40 * 40 cubes.
    EXPECT_EQ(grid.vertexCount, 68921);
    EXPECT_EQ(grid.cubeCount, 64000);
    EXPECT_EQ(grid.gridSize(), 40);
}

TEST_F(LaidOutGrid, PositionsRunXSlowestAndZFastest) {
    struct Case {
        int index;
        float x, y, z;
    };
    // At size 40 neighbouring vertices are 20 / 40 = 0.5 apart, and one step in z, y or x moves
    // the index by 1, 41 or 1681.
    const Case cases[] = {
        {0, -10.0f, -10.0f, -10.0f},
        {1, -10.0f, -10.0f, -9.5f},                          // vertex (0, 0, 1)
        {41, -10.0f, -9.5f, -10.0f},                         // vertex (0, 1, 0)
        {1681, -9.5f, -10.0f, -10.0f},                       // vertex (1, 0, 0)
        {vertexIndex(40, 1, 2, 3), -9.5f, -9.0f, -8.5f},
        {vertexIndex(40, 20, 20, 20), 0.0f, 0.0f, 0.0f},     // the centre is exactly 0
        {68920, 10.0f, 10.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        expectPosition(grid.vertices[c.index], c.x, c.y, c.z);
    }
}

TEST_F(LaidOutGrid, FirstCubeCornersFollowTheNumbering) {
    const GridCube& cube = grid.cubes[0];
    // Corners 0 to 3 go round the face at x index 0 and 4 to 7 repeat that round one x step on, so
    // each of the last four is 1681 more than its partner: 42 becomes 1723.
    const int expected[8] = {0, 1, 42, 41, 1681, 1682, 1723, 1722};
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        // Corners are pointers into the vertex array, so subtracting its start gives the index.
        EXPECT_EQ(cube.corners[c] - grid.vertices, expected[c]);
    }
}

TEST_F(LaidOutGrid, LayoutLeavesValuesAndNormalsAlone) {
    grid.vertices[5].value = 3.25f;
    grid.vertices[5].normal = Vector3(1.0f, 2.0f, 3.0f);
    // A second build at the same size rewrites the layout over the marked vertex, so the marks
    // survive only if build writes neither value nor normal.
    ASSERT_TRUE(grid.build(40));
    EXPECT_EQ(grid.vertices[5].value, 3.25f);
    EXPECT_EQ(grid.vertices[5].normal.z, 3.0f);
}

// Every corner of every cube sits at the lattice offset its number stands for, at a size
// small enough to walk completely and large enough to make every axis distinct.
TEST(CubeGridCorners, EveryCornerOfEveryCubeAtItsOffset) {
    constexpr int kSize = 3;
    const int offsets[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                               {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    CubeGrid grid;
    ASSERT_TRUE(grid.createStorage());
    ASSERT_TRUE(grid.build(kSize));
    // Counts on across all three loops, which also pins the order of the cubes: x slowest, z
    // fastest. Cube (1, 2, 0) is number 15, and its corner 6 is vertex (2, 3, 1), index 45.
    int cubeIndex = 0;
    for (int i = 0; i < kSize; ++i) {
        for (int j = 0; j < kSize; ++j) {
            for (int k = 0; k < kSize; ++k, ++cubeIndex) {
                for (int c = 0; c < 8; ++c) {
                    const int expected =
                        vertexIndex(kSize, i + offsets[c][0], j + offsets[c][1], k + offsets[c][2]);
                    ASSERT_EQ(grid.cubes[cubeIndex].corners[c] - grid.vertices, expected)
                        << "cube " << cubeIndex << " corner " << c;
                }
            }
        }
    }
}

// Every accepted size spans exactly -10 ... +10 with the counts it promises.
TEST(CubeGridSizes, EverySizeUpToCapacitySpansTheCube) {
    // One grid serves all sizes, so storage made once must hold the largest layout, and each build
    // must replace the counts of the size before.
    CubeGrid grid;
    ASSERT_TRUE(grid.createStorage());
    for (int size = 1; size <= CubeGrid::kMaxGridSize; ++size) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(grid.build(size));
        const int n = size + 1;
        EXPECT_EQ(grid.vertexCount, n * n * n);
        EXPECT_EQ(grid.cubeCount, size * size * size);
        EXPECT_EQ(grid.gridSize(), size);
        expectPosition(grid.vertices[0], -10.0f, -10.0f, -10.0f);
        expectPosition(grid.vertices[grid.vertexCount - 1], 10.0f, 10.0f, 10.0f);
        // Corner 6 is the one a step further along all three axes, so in the last cube it must be
        // the last vertex. At size 1 that is vertex 7 of the only cube.
        EXPECT_EQ(grid.cubes[grid.cubeCount - 1].corners[6] - grid.vertices, grid.vertexCount - 1);
    }
}

// At size 3 the coordinate -10/3 rounds differently when the division and subtraction are
// carried in single precision; the layout must give the double result.
TEST(CubeGridSizes, CoordinatesAreComputedInDouble) {
    CubeGrid grid;
    ASSERT_TRUE(grid.createStorage());
    ASSERT_TRUE(grid.build(3));
    const float inDouble = static_cast<float>((1.0 * 20.0) / 3.0 - 10.0);
    const float inSingle = (1.0f * 20.0f) / 3.0f - 10.0f;
    // If both ways of computing rounded to the same float, the check below could not tell them
    // apart.
    ASSERT_NE(inDouble, inSingle);
    expectPosition(grid.vertices[vertexIndex(3, 1, 1, 1)], inDouble, inDouble, inDouble);
}

TEST(CubeGridStorage, NewVerticesAreZeroWhateverTheHeapHeld) {
    CubeGrid grid;
    ASSERT_TRUE(grid.createStorage());
    EXPECT_EQ(grid.vertexCount, 0);
    EXPECT_EQ(grid.cubeCount, 0);
    // The allocator fills blocks with a pattern, so a missed field would show here.
    for (int i = 0; i < CubeGrid::kVertexCapacity; ++i) {
        // Walks the whole capacity although vertexCount is still 0, since the zeroing must cover
        // vertices that only a later, larger layout will use.
        const GridVertex& v = grid.vertices[i];
        const float fields[7] = {v.position.x, v.position.y, v.position.z, v.value,
                                 v.normal.x, v.normal.y, v.normal.z};
        for (float f : fields) {
            ASSERT_EQ(f, 0.0f) << "vertex " << i;
        }
    }
}

TEST(CubeGridStorage, ReleaseIsSafeToRepeatAndOnANeverAllocatedGrid) {
    CubeGrid never;
    never.releaseStorage();
    never.releaseStorage();
    EXPECT_EQ(never.vertexCount, 0);
    EXPECT_EQ(never.cubeCount, 0);
    EXPECT_EQ(never.vertices, nullptr);
    EXPECT_EQ(never.cubes, nullptr);

    // Taken before the grid gets storage, so an equal count after release means both arrays went
    // back.
    const long before = tess_test::liveBlocks();
    CubeGrid grid;
    ASSERT_TRUE(grid.createStorage());
    ASSERT_TRUE(grid.build(40));
    grid.releaseStorage();
    EXPECT_EQ(tess_test::liveBlocks(), before);
    // Freeing the same arrays again would push the live count below its starting value.
    grid.releaseStorage();
    EXPECT_EQ(tess_test::liveBlocks(), before);
    EXPECT_EQ(grid.vertexCount, 0);
    EXPECT_EQ(grid.cubeCount, 0);
    EXPECT_EQ(grid.vertices, nullptr);
    EXPECT_EQ(grid.cubes, nullptr);
    EXPECT_EQ(grid.gridSize(), 0);
}

TEST(CubeGridStorage, DestructionGivesTheArraysBack) {
    const long before = tess_test::liveBlocks();
    {
        CubeGrid grid;
        ASSERT_TRUE(grid.createStorage());
        // One block for each array. The inner scope then ends the grid's life without
        // releaseStorage, leaving the work to the destructor.
        EXPECT_EQ(tess_test::liveBlocks(), before + 2);
    }
    EXPECT_EQ(tess_test::liveBlocks(), before);
}

TEST(CubeGridStorage, CreatingAgainReplacesRatherThanLeaks) {
    CubeGrid grid;
    ASSERT_TRUE(grid.createStorage());
    ASSERT_TRUE(grid.build(40));
    // Counts the two arrays already held; keeping them beside the new pair would raise the count
    // by two.
    const long held = tess_test::liveBlocks();
    ASSERT_TRUE(grid.createStorage());
    EXPECT_EQ(tess_test::liveBlocks(), held);
    // Fresh storage has nothing laid out in it.
    EXPECT_EQ(grid.vertexCount, 0);
    EXPECT_EQ(grid.cubeCount, 0);
    EXPECT_TRUE(grid.build(40));
}

// A failed request for either array leaves a grid with nothing: no storage, counts 0, and
// no block kept behind. Both a fresh grid and one that already held storage are covered.
TEST(CubeGridStorage, EitherArrayFailingLeavesNothing) {
    struct Case {
        const char* name;
        std::size_t failAtLeast;
        bool heldStorageBefore;
    };
    const Case cases[] = {
        {"vertex array, fresh grid", kVertexArrayBytes, false},
        {"cube array, fresh grid", kCubeArrayBytes, false},
        {"vertex array, grid with storage", kVertexArrayBytes, true},
        {"cube array, grid with storage", kCubeArrayBytes, true},
    };
    // With the threshold at the cube array's size, the smaller vertex request passes and the cube
    // array is refused. Were the sizes the other way round, that threshold would catch the vertex
    // array too.
    static_assert(kCubeArrayBytes > kVertexArrayBytes, "the cube array is the larger request");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read after SCOPED_TRACE, so memory the trace holds is already counted and does not look
        // like a leak.
        const long before = tess_test::liveBlocks();
        {
            CubeGrid grid;
            if (c.heldStorageBefore) {
                ASSERT_TRUE(grid.createStorage());
                ASSERT_TRUE(grid.build(40));
            }
            tess_test::refuseRequestOfAtLeast(c.failAtLeast);
            EXPECT_FALSE(grid.createStorage());
            // Nothing after this point may meet a refusal that createStorage left unused.
            tess_test::withdrawRefusal();
            // The count was read before the grid existed, so in the cases with earlier storage
            // this also requires the old arrays to be gone.
            EXPECT_EQ(tess_test::liveBlocks(), before);
            EXPECT_EQ(grid.vertices, nullptr);
            EXPECT_EQ(grid.cubes, nullptr);
            EXPECT_EQ(grid.vertexCount, 0);
            EXPECT_EQ(grid.cubeCount, 0);
            EXPECT_FALSE(grid.build(40));
        }
        // Checked again once the destructor has run, which must find nothing left to free.
        EXPECT_EQ(tess_test::liveBlocks(), before);
    }
}

// Sizes that would divide by zero or run past the fixed capacity are refused and change
// nothing, whether the grid was laid out before or not.
TEST(CubeGridBuild, RefusedSizesLeaveTheGridAsItWas) {
    CubeGrid grid;
    ASSERT_TRUE(grid.createStorage());
    ASSERT_TRUE(grid.build(40));
    std::uint32_t bitsBefore[7];
    std::memcpy(bitsBefore, &grid.vertices[68920], sizeof bitsBefore);
    GridVertex* const cornerBefore = grid.cubes[63999].corners[6];

    // Beyond kMaxGridSize a size up to kMostCells is laid out in slabs; past that it is refused.
    for (int size : {0, -1, kMostCells + 1, 1000}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(grid.build(size));
        EXPECT_EQ(grid.vertexCount, 68921);
        EXPECT_EQ(grid.cubeCount, 64000);
        EXPECT_EQ(std::memcmp(bitsBefore, &grid.vertices[68920], sizeof bitsBefore), 0);
        EXPECT_EQ(grid.cubes[63999].corners[6], cornerBefore);
    }

    CubeGrid fresh;
    ASSERT_TRUE(fresh.createStorage());
    EXPECT_FALSE(fresh.build(0));
    EXPECT_EQ(fresh.vertexCount, 0);
    EXPECT_EQ(fresh.cubeCount, 0);
}

// Covers both ways to have no storage, never created and already released; build must refuse
// rather than write through null arrays.
TEST(CubeGridBuild, RefusedWithoutStorage) {
    CubeGrid never;
    EXPECT_FALSE(never.build(40));
    EXPECT_EQ(never.vertexCount, 0);
    EXPECT_EQ(never.cubeCount, 0);

    CubeGrid released;
    ASSERT_TRUE(released.createStorage());
    released.releaseStorage();
    EXPECT_FALSE(released.build(40));
    EXPECT_EQ(released.vertexCount, 0);
    EXPECT_EQ(released.cubeCount, 0);
}

}  // namespace
