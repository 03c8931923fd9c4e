// The per-frame field update at the program's grid size: the plain baseline, the shipped
// update (on the program's field threads, and on a given number of them), each of its
// kernels on one thread, the kernel beside the baseline for their ratio, and the update near
// the surface alone.
//
// Counters: "per_vertex" is the time per grid vertex (68,921 of them per frame).
// BM_FieldUpdateSpeedup alternates one baseline frame and one frame of the shipped kernel on
// one thread per iteration, timing each separately, so both see the same machine state; its
// "speedup" counter is the baseline's total time divided by the shipped kernel's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "field/field_evaluation.h"
#include "field/field_reference.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "field/surface_classification.h"
#include "tests/field/ball_scene.h"

namespace {

// A grid and balls of its own.
struct FieldBench {
    CubeGrid grid;
    BallScene scene;
    bool ready = false;

    FieldBench() { ready = grid.createStorage() && grid.build(kGridSize); }
    void baselineFrame() {
        scene.step();
        evaluateFieldBaseline(grid, scene.balls);
    }
    // The shipped update on whatever field threads run.
    void shippedFrame() {
        scene.step();
        evaluateField(grid, scene.balls);
    }
    // The shipped update's kernel on the calling thread alone.
    void singleThreadFrame() {
        scene.step();
        evaluateField(grid, scene.balls, {fastestFieldKernel(), false});
    }
};

void countVertices(benchmark::State& state, const CubeGrid& grid) {
    state.counters["per_vertex"] = benchmark::Counter(static_cast<double>(grid.vertexCount),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// One frame(bench) per iteration, on a bench of its own.
template <class Frame>
void timeFrames(benchmark::State& state, Frame frame) {
    FieldBench bench;
    if (!bench.ready) {
        state.SkipWithError("no grid storage");
        return;
    }
    for (auto _ : state) {
        frame(bench);
        benchmark::ClobberMemory();
    }
    countVertices(state, bench.grid);
}

void BM_FieldUpdateBaseline(benchmark::State& state) {
    timeFrames(state, [](FieldBench& bench) { bench.baselineFrame(); });
}
BENCHMARK(BM_FieldUpdateBaseline)->Unit(benchmark::kMicrosecond);

// As the program runs it: on the field threads a scene starts.
void BM_FieldUpdate(benchmark::State& state) {
    if (!startFieldThreads(defaultFieldThreadCount())) {
        state.SkipWithError("cannot start the worker threads");
        return;
    }
    timeFrames(state, [](FieldBench& bench) { bench.shippedFrame(); });
    state.counters["threads"] = fieldThreadCount();
}
BENCHMARK(BM_FieldUpdate)->Unit(benchmark::kMicrosecond);

// Each kernel on its own: 0 scalar, 1 vector, 2 vector with AVX, 3 with AVX-512.
void BM_FieldKernel(benchmark::State& state) {
    const auto kernel = static_cast<FieldKernel>(state.range(0));
    if (!fieldKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available here");
        return;
    }
    timeFrames(state, [kernel](FieldBench& bench) {
        bench.scene.step();
        evaluateField(bench.grid, bench.scene.balls, {kernel, false});
    });
}
BENCHMARK(BM_FieldKernel)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The shipped update shared among a given number of threads (the caller and its workers;
// 0: one per processor).
void BM_FieldUpdateThreads(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    if (!startFieldThreads(threads > 0 ? threads : availableProcessorCount())) {
        state.SkipWithError("cannot start the worker threads");
        return;
    }
    timeFrames(state, [](FieldBench& bench) { bench.shippedFrame(); });
    state.counters["threads"] = fieldThreadCount();
    startFieldThreads(defaultFieldThreadCount());
}
BENCHMARK(BM_FieldUpdateThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMicrosecond);

// The update as the shader renderer has it made (FieldDetail::kNearSurface, with the walk's
// words), which runs on the calling thread.
void BM_FieldNearSurface(benchmark::State& state) {
    auto below = std::make_unique<SurfaceClassification>();
    timeFrames(state, [&below](FieldBench& bench) {
        bench.scene.step();
        evaluateField(bench.grid, bench.scene.balls,
                      {fastestFieldKernel(), true, below.get(), kSurfaceThreshold, FieldDetail::kNearSurface});
    });
}
BENCHMARK(BM_FieldNearSurface)->Unit(benchmark::kMicrosecond);

void BM_FieldUpdateSpeedup(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    FieldBench baseline;
    FieldBench shipped;
    if (!baseline.ready || !shipped.ready) {
        state.SkipWithError("no grid storage");
        return;
    }
    Clock::duration baselineTime{};
    Clock::duration shippedTime{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        baseline.baselineFrame();
        benchmark::ClobberMemory();
        const Clock::time_point t1 = Clock::now();
        shipped.singleThreadFrame();
        benchmark::ClobberMemory();
        const Clock::time_point t2 = Clock::now();
        baselineTime += t1 - t0;
        shippedTime += t2 - t1;
    }
    const double frames = static_cast<double>(state.iterations());
    const double baselineUs = std::chrono::duration<double, std::micro>(baselineTime).count();
    const double shippedUs = std::chrono::duration<double, std::micro>(shippedTime).count();
    state.counters["baseline_us"] = baselineUs / frames;
    state.counters["shipped_us"] = shippedUs / frames;
    state.counters["speedup"] = shippedUs > 0.0 ? baselineUs / shippedUs : 0.0;
}
BENCHMARK(BM_FieldUpdateSpeedup)->Unit(benchmark::kMicrosecond);

}  // namespace
