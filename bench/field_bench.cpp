// The per-frame field update at the program's grid size: the plain baseline, the shipped
// update and each of its kernels, and the two side by side for their ratio.
//
// Counters: "per_vertex" is the time per grid vertex (68,921 of them per frame).
// BM_FieldUpdateSpeedup alternates one baseline frame and one shipped frame per iteration,
// timing each separately, so both see the same machine state; its "speedup" counter is
// the baseline's total time divided by the shipped update's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "field/field_evaluation.h"
#include "field/field_reference.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "tests/field/scene.h"

namespace {

// A grid and balls of its own, so the program-wide grid, balls and angles stay untouched.
struct FieldBench {
    CubeGrid grid;
    Scene scene;
    bool ready = false;

    FieldBench() {
        buildSineTable();
        ready = grid.createStorage() && grid.build(kGridSize);
    }
    void baselineFrame() {
        scene.step();
        evaluateFieldBaseline(grid, scene.balls);
    }
    void shippedFrame() {
        scene.step();
        evaluateField(grid, scene.balls);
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

void BM_FieldUpdate(benchmark::State& state) {
    timeFrames(state, [](FieldBench& bench) { bench.shippedFrame(); });
}
BENCHMARK(BM_FieldUpdate)->Unit(benchmark::kMicrosecond);

// Each kernel on its own: 0 scalar, 1 vector, 2 vector with AVX.
void BM_FieldKernel(benchmark::State& state) {
    const auto kernel = static_cast<FieldKernel>(state.range(0));
    if (!fieldKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available here");
        return;
    }
    timeFrames(state, [kernel](FieldBench& bench) {
        bench.scene.step();
        evaluateFieldWith(kernel, bench.grid, bench.scene.balls);
    });
}
BENCHMARK(BM_FieldKernel)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The shipped update shared among a given number of threads (the caller and its workers).
void BM_FieldUpdateThreads(benchmark::State& state) {
    if (!startFieldThreads(static_cast<int>(state.range(0)))) {
        state.SkipWithError("cannot start the worker threads");
        return;
    }
    timeFrames(state, [](FieldBench& bench) { bench.shippedFrame(); });
    state.counters["threads"] = fieldThreadCount();
}
BENCHMARK(BM_FieldUpdateThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMicrosecond);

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
        shipped.shippedFrame();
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
