// The walk on the below words the field update makes, with its slabs interpolated on the
// field threads: every consumer must see exactly the calls of the walk that classifies the
// grid itself on one thread, at any thread count, and the words must be the grid's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "app/scene.h"
#include "field/field_evaluation.h"
#include "field/field_threads.h"
#include "render/walk/surface_walk.h"
#include "tests/field/ball_scene.h"
#include "tests/render/small_grid.h"
#include "tests/render/surface_recording.h"

namespace {

// StreamSink, which also checks that every cube's edges are the caller's scratch array.
struct CheckedStream {
    const EdgeVertex* scratch;
    StreamSink stream;
    bool foreignEdges = false;

    void operator()(const CrossedCube& cube) {
        foreignEdges = foreignEdges || cube.edges != scratch;
        stream(cube);
    }
};

// The calls the walk on words makes, and those of the one-thread walk that classifies.
struct Streams {
    std::vector<std::uint32_t> fromWords;
    std::vector<std::uint32_t> classifying;
    bool foreignEdges = false;
};

Streams walkBoth(const CubeGrid& grid, const SurfaceClassification& below, float threshold) {
    EdgeVertex edges[kCubeEdgeCount];
    CheckedStream fromWords{edges, {}};
    extractSurface(grid, below, edges, fromWords);
    StreamSink classifying;
    EdgeVertex referenceEdges[kCubeEdgeCount];
    extractSurface(grid, threshold, referenceEdges, classifying);
    return {fromWords.stream.words, classifying.words, fromWords.foreignEdges};
}

class SurfaceWords : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(grid.createStorage()); }
    void TearDown() override { stopFieldThreads(); }

    CubeGrid grid;
    std::unique_ptr<SurfaceClassification> below = std::make_unique<SurfaceClassification>();
    std::unique_ptr<SurfaceClassification> expected = std::make_unique<SurfaceClassification>();
};

TEST_F(SurfaceWords, WholeCycleGivesTheOneThreadStreamAtAnyThreadCount) {
    // Sizes 40 (the program's) and 60 (bit 60, and slabs fuller than at 40), and 3: fewer
    // slabs than threads.
    for (int size : {kGridSize, CubeGrid::kMaxGridSize, 3}) {
        ASSERT_TRUE(grid.build(size));
        for (int threads : {1, 2, availableProcessorCount()}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(threads) + " threads");
            ASSERT_TRUE(startFieldThreads(threads));
            BallScene scene;
            std::size_t longest = 0;
            for (int frame = 1; frame <= 360; ++frame) {
                scene.step();
                evaluateField(grid, scene.balls, {fastestFieldKernel(), true, below.get(), kThreshold});
                ASSERT_TRUE(below->describes(grid));
                // The words are those of the values the update wrote.
                expected->classify(grid, kThreshold);
                for (int i = 0; i <= size; ++i) {
                    ASSERT_EQ(std::memcmp(below->planes[i].words, expected->planes[i].words, sizeof(RowBits) * (size + 1)), 0)
                        << "size " << size << " threads " << threads << " frame " << frame << " plane " << i;
                }
                const Streams streams = walkBoth(grid, *below, kThreshold);
                ASSERT_EQ(streams.fromWords, streams.classifying)
                    << "size " << size << " threads " << threads << " frame " << frame;
                ASSERT_FALSE(streams.foreignEdges);
                longest = std::max(longest, streams.fromWords.size());
            }
            EXPECT_GT(longest, 0u) << "size " << size;
        }
    }
}

// The field made near the surface alone gives the walk of the whole field, call for call:
// on the program's sizes and one of rows of four, with and without workers.
TEST_F(SurfaceWords, FieldNearTheSurfaceGivesTheWholeFieldsStream) {
    CubeGrid whole;
    ASSERT_TRUE(whole.createStorage());
    for (int size : {kGridSize, CubeGrid::kMaxGridSize, 3}) {
        ASSERT_TRUE(grid.build(size));
        ASSERT_TRUE(whole.build(size));
        for (int threads : {1, availableProcessorCount()}) {
            ASSERT_TRUE(startFieldThreads(threads));
            BallScene scene;
            for (int frame = 1; frame <= 360; ++frame) {
                scene.step();
                evaluateField(grid, scene.balls,
                              {fastestFieldKernel(), true, below.get(), kThreshold, FieldDetail::kNearSurface});
                evaluateField(whole, scene.balls, {fastestFieldKernel(), true, expected.get(), kThreshold});
                EdgeVertex edges[kCubeEdgeCount];
                StreamSink nearSurface;
                extractSurface(grid, *below, edges, nearSurface);
                StreamSink wholeField;
                extractSurface(whole, *expected, edges, wholeField);
                ASSERT_EQ(nearSurface.words, wholeField.words) << "size " << size << " threads " << threads << " frame " << frame;
            }
        }
    }
}

TEST_F(SurfaceWords, SlabsTooFullForTheirStoreAndWordsOfAnotherGridGiveTheSameStream) {
    // Values drawn from {0, 1, 2} cross nearly every cube, on the caller and in ranges on the
    // threads. Words made before the grid was laid out again, or for none, are not used.
    std::mt19937 random(20261224u);
    std::uniform_int_distribution<int> level(0, 2);
    for (int threads : {1, 2, availableProcessorCount()}) {
        ASSERT_TRUE(startFieldThreads(threads));
        for (int size : {1, 7, 40, 60}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", " + std::to_string(threads) + " threads");
            ASSERT_TRUE(grid.build(size));
            for (int v = 0; v < grid.vertexCount; ++v) {
                grid.vertices[v].value = static_cast<float>(level(random));
                grid.vertices[v].normal = Vector3(static_cast<float>(level(random)), 1.0f, -1.0f);
            }
            below->classify(grid, kThreshold);
            const Streams full = walkBoth(grid, *below, kThreshold);
            EXPECT_EQ(full.fromWords, full.classifying) << "threads " << threads << " size " << size;
            EXPECT_FALSE(full.fromWords.empty());
            EXPECT_FALSE(full.foreignEdges);
            // The same words as an update on the threads leaves them: the walk in ranges.
            below->onFieldThreads = true;
            const Streams inRanges = walkBoth(grid, *below, kThreshold);
            EXPECT_EQ(inRanges.fromWords, full.classifying) << "threads " << threads << " size " << size;

            SurfaceClassification* const stale = below.get();
            ASSERT_TRUE(grid.build(size == 1 ? 2 : size - 1));
            const Streams relaidOut = walkBoth(grid, *stale, kThreshold);
            EXPECT_EQ(relaidOut.fromWords, relaidOut.classifying) << "threads " << threads << " size " << size;

            auto none = std::make_unique<SurfaceClassification>();
            none->threshold = kThreshold;
            const Streams unclassified = walkBoth(grid, *none, kThreshold);
            EXPECT_EQ(unclassified.fromWords, unclassified.classifying) << "threads " << threads << " size " << size;
        }
    }
}

TEST_F(SurfaceWords, FieldUpdateLeavesTheFieldAsWithoutWordsAndDescribesOnlyLayouts) {
    ASSERT_TRUE(startFieldThreads(availableProcessorCount()));
    CubeGrid plain;
    ASSERT_TRUE(plain.createStorage());
    ASSERT_TRUE(plain.build(kGridSize));
    ASSERT_TRUE(grid.build(kGridSize));
    BallScene scene;
    for (int frame = 1; frame <= 360; frame += 7) {
        for (int s = 0; s < 7; ++s) scene.step();
        evaluateField(grid, scene.balls, {fastestFieldKernel(), true, below.get(), kThreshold});
        evaluateField(plain, scene.balls, {fastestFieldKernel(), false});
        ASSERT_EQ(std::memcmp(grid.vertices, plain.vertices, sizeof(GridVertex) * grid.vertexCount), 0) << "frame " << frame;
    }
    // Counts that are not a layout's are evaluated vertex by vertex and classified not at all.
    grid.vertexCount -= 1;
    evaluateField(grid, scene.balls, {fastestFieldKernel(), true, below.get(), kThreshold});
    EXPECT_FALSE(below->describes(grid));
    CubeGrid empty;
    evaluateField(empty, scene.balls, {fastestFieldKernel(), true, below.get(), kThreshold});
    EXPECT_FALSE(below->describes(empty));
}

}  // namespace
