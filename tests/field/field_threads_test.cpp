// The field update shared among worker threads against the single-thread update, bit for
// bit, at 1, 2 and this machine's count of threads; the pool's start, stop and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "field/field_evaluation.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "tests/field/ball_scene.h"
#include "tests/support/allocation_interposer.h"

namespace {

class FieldThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(threaded.createStorage());
        ASSERT_TRUE(single.createStorage());
    }
    void TearDown() override { stopFieldThreads(); }

    void layOut(int gridSize) {
        ASSERT_TRUE(threaded.build(gridSize));
        ASSERT_TRUE(single.build(gridSize));
        // A vertex the threads skip keeps NaN and can never match by accident.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int i = 0; i < CubeGrid::kVertexCapacity; ++i) {
            threaded.vertices[i].value = nan;
            threaded.vertices[i].normal = Vector3(nan, nan, nan);
        }
    }
    // The first frame of balls at which the two grids differ anywhere, or 0.
    int firstDifferentFrame(int frames) {
        BallScene scene;
        for (int frame = 1; frame <= frames; ++frame) {
            scene.step();
            evaluateField(threaded, scene.balls);
            evaluateField(single, scene.balls, {fastestFieldKernel(), false});
            if (std::memcmp(threaded.vertices, single.vertices, sizeof(GridVertex) * threaded.vertexCount) != 0) {
                return frame;
            }
        }
        return 0;
    }

    CubeGrid threaded;
    CubeGrid single;
};

TEST_F(FieldThreads, WholeCycleMatchesTheSingleThreadUpdate) {
    layOut(kGridSize);
    for (int threads : {1, 2, availableProcessorCount()}) {
        ASSERT_TRUE(startFieldThreads(threads));
        ASSERT_EQ(fieldThreadCount(), threads);
        EXPECT_EQ(firstDifferentFrame(360), 0) << threads << " threads";
    }
}

TEST_F(FieldThreads, GridsWithFewerPlanesThanThreadsMatch) {
    // Sizes 1 to 3 have fewer x planes than most machines have processors; 60 is the
    // capacity. Every thread count in turn, so that workers also meet jobs right after a
    // restart.
    for (int threads : {2, 3, availableProcessorCount(), kMaxFieldThreads}) {
        ASSERT_TRUE(startFieldThreads(threads));
        for (int size : {1, 2, 3, 60}) {
            layOut(size);
            EXPECT_EQ(firstDifferentFrame(3), 0) << "size " << size << ", " << threads << " threads";
            // Nothing past the layout is written.
            EXPECT_TRUE(threaded.vertexCount == CubeGrid::kVertexCapacity ||
                        std::isnan(threaded.vertices[threaded.vertexCount].value))
                << "written past the layout: size " << size << ", " << threads << " threads";
        }
    }
}

TEST_F(FieldThreads, CountsAreClampedAndStoppingLeavesTheCallerAlone) {
    struct Case {
        int asked;
        int running;
    };
    const Case cases[] = {{0, 1}, {-3, 1}, {1, 1}, {5, 5}, {kMaxFieldThreads + 10, kMaxFieldThreads}, {2, 2}};
    for (const Case& c : cases) {
        ASSERT_TRUE(startFieldThreads(c.asked));
        EXPECT_EQ(fieldThreadCount(), c.running) << "asked for " << c.asked;
    }
    stopFieldThreads();
    EXPECT_EQ(fieldThreadCount(), 1);
    stopFieldThreads();
    EXPECT_EQ(fieldThreadCount(), 1);
    EXPECT_GE(availableProcessorCount(), 1);
}

TEST_F(FieldThreads, EveryPartRunsOnceAtAnyCount) {
    constexpr int kParts = 1000;
    struct Tally {
        std::atomic<int> runs[kParts];
    };
    auto tally = std::make_unique<Tally>();
    for (int threads : {1, 2, availableProcessorCount()}) {
        ASSERT_TRUE(startFieldThreads(threads));
        for (int parts : {0, 1, 2, 41, kParts}) {
            for (auto& r : tally->runs) r.store(0);
            auto count = [](void* t, int part) { static_cast<Tally*>(t)->runs[part].fetch_add(1); };
            // Run whole, then started with the workers spinning for it, the caller taking a
            // few parts of its own before it finishes.
            runFieldParts(count, tally.get(), parts);
            startFieldParts(count, tally.get(), parts, FieldJobEnd::kMoreFollow, threads);
            for (int taken = 0; taken < 3; ++taken) takeFieldPart();
            finishFieldParts();
            EXPECT_FALSE(takeFieldPart());
            for (int p = 0; p < kParts; ++p) {
                ASSERT_EQ(tally->runs[p].load(), p < parts ? 2 : 0)
                    << "part " << p << " of " << parts << ", " << threads << " threads";
            }
        }
    }
}

TEST_F(FieldThreads, FramesAllocateNothing) {
    if (!tess_test::allocationsCounted()) GTEST_SKIP() << "this build's allocations cannot be counted";
    layOut(kGridSize);
    ASSERT_TRUE(startFieldThreads(availableProcessorCount()));
    BallScene scene;
    scene.step();
    evaluateField(threaded, scene.balls);
    const long handedOut = tess_test::blocksHandedOut();
    for (int frame = 2; frame <= 20; ++frame) {
        scene.step();
        evaluateField(threaded, scene.balls);
    }
    tess_test::allocateOneBlock();
    EXPECT_EQ(tess_test::blocksHandedOut(), handedOut + 1) << "one is the control's";
}

}  // namespace

namespace {

// The grid alone starts no thread; the count the program is given does, and the threads stop
// with the grid.
TEST(ProgramFieldThreads, StartWhenToldAndStopWithTheGrid) {
    const auto field = std::make_unique<MetaballField>();
    ASSERT_TRUE(initMetaballs(*field));
    EXPECT_EQ(fieldThreadCount(), 1);
    // What the default count is, for known processors, is cpu_quota_test's.
    for (int threads : {3, defaultFieldThreadCount(), 1}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        startMetaballThreads(threads, "tess_field_test");
        EXPECT_EQ(fieldThreadCount(), threads);
    }
    startMetaballThreads(3, "tess_field_test");
    releaseMetaballs(*field);
    EXPECT_EQ(fieldThreadCount(), 1);
    EXPECT_EQ(field->grid.vertices, nullptr);
}

}  // namespace
