// The lattice in slabs (CubeGrid::buildInSlabs, every grid beyond the stored sizes) against
// the whole field: over random ball sets, thresholds and sizes, the blocks the bound settles
// and the vertices the estimate settles never change a word or a vertex the walk reads, and
// the walk hands on exactly the stream of the walk over the whole field, at any row length and
// thread count; the digest of a cycle is the same at one thread and eight.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/common/cycle_digest.h"
#include "field/field_evaluation.h"
#include "field/field_reference.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "render/walk/surface_walk.h"
#include "tests/render/reference_walk.h"
#include "tests/render/surface_recording.h"

namespace {

// A ball set: count balls anywhere near the box, with the radii a field of count gives them;
// now and then one sits on a lattice point.
std::vector<Metaball> randomBalls(std::mt19937& random, int count, int cells) {
    std::uniform_real_distribution<float> where(-9.0f, 9.0f);
    std::uniform_int_distribution<int> point(0, cells);
    std::vector<Metaball> balls(static_cast<std::size_t>(count));
    for (int b = 0; b < count; ++b) {
        Metaball& ball = balls[static_cast<std::size_t>(b)];
        ball.position = Vector3(where(random), where(random), where(random));
        if (b % 5 == 4) ball.position.y = CubeGrid::coordinate(point(random), cells);
        ball.squaredRadius = ballSquaredRadius(b, count);
    }
    return balls;
}

// The whole field of a lattice of any size, every vertex by the plain baseline.
struct WholeLattice {
    int n;
    std::vector<GridVertex> vertices;

    WholeLattice(int cells, const std::vector<Metaball>& balls)
        : n(cells + 1), vertices(static_cast<std::size_t>(n) * n * n) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) {
                    vertices[static_cast<std::size_t>((i * n + j) * n + k)].position =
                        Vector3(CubeGrid::coordinate(i, cells), CubeGrid::coordinate(j, cells),
                                CubeGrid::coordinate(k, cells));
                }
            }
        }
        // The baseline reads only the vertices and their count.
        CubeGrid view;
        view.vertices = vertices.data();
        view.vertexCount = static_cast<int>(vertices.size());
        evaluateFieldBaseline(view, balls.data(), static_cast<int>(balls.size()));
        view.vertices = nullptr;
        view.vertexCount = 0;
    }
    const GridVertex& at(int i, int j, int k) const { return vertices[static_cast<std::size_t>((i * n + j) * n + k)]; }
};

bool sameBits(const GridVertex& a, const GridVertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class LatticeInSlabs : public ::testing::Test {
protected:
    void TearDown() override { stopFieldThreads(); }
};

// Plane by plane, with each vector kernel's widths: the words are the whole field's, and every
// vertex at an end of a lattice edge whose ends' words differ (all the walk reads) holds the
// whole field's bits.
TEST_F(LatticeInSlabs, EveryPlaneHoldsTheWholeFieldsWordsAndBitsWhereTheWalkReads) {
    std::mt19937 random(30301u);
    struct Case {
        int cells, balls;
        float threshold;
    };
    const Case cases[] = {{8, 1, 1.0f}, {13, 3, 0.25f}, {40, 16, 1.0f}, {63, 7, 2.5f}, {64, 64, 4.0f}, {70, 2, 0.6f}};
    for (const Case& c : cases) {
        for (int trial = 0; trial < 2; ++trial) {
            SCOPED_TRACE(::testing::Message() << c.cells << " cells, " << c.balls << " balls, threshold "
                                              << c.threshold << ", trial " << trial);
            const std::vector<Metaball> balls = randomBalls(random, c.balls, c.cells);
            const WholeLattice whole(c.cells, balls);
            for (FieldKernel kernel : {FieldKernel::kVector, FieldKernel::kVectorAvx, FieldKernel::kVectorAvx512}) {
                if (!fieldKernelAvailable(kernel)) continue;
                SCOPED_TRACE(::testing::Message() << "kernel " << static_cast<int>(kernel));
                CubeGrid grid;
                ASSERT_TRUE(grid.buildInSlabs(c.cells));
                FieldEvaluation how;
                how.kernel = kernel;
                how.threshold = c.threshold;
                evaluateField(grid, balls.data(), c.balls, how);
                const int n = c.cells + 1;
                std::vector<GridVertex> plane(static_cast<std::size_t>(n) * n);
                std::vector<RowBits> words(static_cast<std::size_t>(n + 2) * kSlabWords);
                std::vector<std::vector<RowBits>> expected(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    grid.slabs->refinePlane(i, plane.data(), words.data());
                    for (int j = 0; j < n; ++j) {
                        for (int k = 0; k < n; ++k) {
                            const bool below = whole.at(i, j, k).value < c.threshold;
                            const bool said = (words[static_cast<std::size_t>(j * kSlabWords + k / 64)] >> (k % 64) & 1) != 0;
                            ASSERT_EQ(said, below) << "plane " << i << " row " << j << " vertex " << k;
                        }
                    }
                    // Edges within the plane (along y and z); those along x against the plane before.
                    auto reads = [&](int j, int k) {
                        const bool below = whole.at(i, j, k).value < c.threshold;
                        auto differs = [&](int i2, int j2, int k2) {
                            return i2 >= 0 && i2 < n && j2 >= 0 && j2 < n && k2 >= 0 && k2 < n &&
                                   (whole.at(i2, j2, k2).value < c.threshold) != below;
                        };
                        return differs(i, j, k - 1) || differs(i, j, k + 1) || differs(i, j - 1, k) || differs(i, j + 1, k) ||
                               differs(i - 1, j, k) || differs(i + 1, j, k);
                    };
                    for (int j = 0; j < n; ++j) {
                        for (int k = 0; k < n; ++k) {
                            if (!reads(j, k)) continue;
                            ASSERT_TRUE(sameBits(plane[static_cast<std::size_t>(j * n + k)], whole.at(i, j, k)))
                                << "plane " << i << " row " << j << " vertex " << k;
                        }
                    }
                }
            }
        }
    }
}

// The walk over slabs against the walk over the whole field, call for call: sizes whose rows
// fill words exactly (64 cells: 65 points, one past a word) and not, with the ranges of slabs
// on the field threads and without, the estimate made by the update or by the walk.
TEST_F(LatticeInSlabs, WalkHandsOnTheWholeFieldsStreamAtAnyRowLengthAndThreadCount) {
    std::mt19937 random(30302u);
    struct Case {
        int cells, balls;
        float threshold;
    };
    const Case cases[] = {{9, 3, 1.0f}, {40, 5, 0.8f}, {63, 16, 1.0f}, {64, 3, 1.0f}, {100, 24, 1.5f}};
    for (int threads : {1, availableProcessorCount()}) {
        ASSERT_TRUE(startFieldThreads(threads));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.cells << " cells, " << c.balls << " balls, " << threads
                                              << " threads");
            const std::vector<Metaball> balls = randomBalls(random, c.balls, c.cells);
            const WholeLattice whole(c.cells, balls);
            EdgeVertex edges[kCubeEdgeCount];
            StreamSink reference;
            extractSurfaceByLattice(whole.vertices.data(), whole.n, c.threshold, edges, reference);
            EXPECT_FALSE(reference.words.empty());
            // The estimate made by the update, and left to the walk as the program's update
            // leaves it.
            for (bool estimateInWalk : {false, true}) {
                CubeGrid grid;
                ASSERT_TRUE(grid.buildInSlabs(c.cells));
                auto below = std::make_unique<SurfaceClassification>();
                FieldEvaluation how;
                how.threshold = c.threshold;
                how.below = below.get();
                how.estimateInWalk = estimateInWalk;
                evaluateField(grid, balls.data(), c.balls, how);
                EXPECT_EQ(grid.slabs->estimatePending(), estimateInWalk);
                StreamSink inSlabs;
                extractSurface(grid, *below, edges, inSlabs);
                EXPECT_EQ(inSlabs.words, reference.words) << (estimateInWalk ? "estimate in the walk" : "");
            }
        }
    }
}

// The stored grid and the same size in slabs walk alike over part of the program's cycle.
TEST_F(LatticeInSlabs, ProgramsCycleWalksAsTheStoredGridDoes) {
    ASSERT_TRUE(startFieldThreads(availableProcessorCount()));
    for (int balls : {3, 16}) {
        MetaballField stored;
        FieldSettings settings;
        settings.balls = balls;
        buildSineTable(stored.sines);
        ASSERT_TRUE(initMetaballs(stored, settings));
        CubeGrid slabs;
        ASSERT_TRUE(slabs.buildInSlabs(kGridSize));
        auto slabWords = std::make_unique<SurfaceClassification>();
        for (int frame = 1; frame <= 360; frame += 1) {
            updateMetaballField(stored, 1, frame % 2 == 0 ? FieldDetail::kNearSurface : FieldDetail::kEveryVertex);
            if (frame % 23 != 0) continue;
            evaluateField(slabs, stored.balls, stored.ballCount,
                          {fastestFieldKernel(), true, slabWords.get(), kSurfaceThreshold});
            EdgeVertex edges[kCubeEdgeCount];
            StreamSink fromSlabs;
            extractSurface(slabs, *slabWords, edges, fromSlabs);
            StreamSink fromStored;
            extractSurface(stored.grid, stored.classification, edges, fromStored);
            ASSERT_EQ(fromSlabs.words, fromStored.words) << balls << " balls, frame " << frame;
        }
        releaseMetaballs(stored);
    }
}

std::string digestsAt(const FieldSettings& settings, int threads) {
    EXPECT_TRUE(startFieldThreads(threads));
    std::FILE* out = std::tmpfile();
    if (out == nullptr) return "no temporary file";
    const bool printed = printFieldDigests(out, true, settings);
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    const std::size_t read = std::fread(&text[0], 1, text.size(), out);
    std::fclose(out);
    return printed && read == text.size() ? text : "not printed";
}

// Each parameter set's digest of a cycle, frame by frame, at one thread and eight; a stored
// size digests its field, a size in slabs its surface.
TEST_F(LatticeInSlabs, DigestsAreTheSameAtOneThreadAndEight) {
    struct Case {
        int cells, balls;
        float threshold;
        const char* label;
    };
    const Case cases[] = {{24, 7, 0.6f, "\nfield "}, {72, 16, 1.0f, "\nsurface "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cells << " cells, " << c.balls << " balls");
        FieldSettings settings;
        settings.cells = c.cells;
        settings.balls = c.balls;
        settings.threshold = c.threshold;
        const std::string one = digestsAt(settings, 1);
        EXPECT_NE(one.find(c.label), std::string::npos) << one.substr(0, 200);
        EXPECT_EQ(one, digestsAt(settings, 8));
    }
}

}  // namespace
