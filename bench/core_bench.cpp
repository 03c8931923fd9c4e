// The program's own part of a frame, without OpenGL: the field update and the extraction
// walk, with every emitted vertex taken (position and ramp coordinate) by a consumer that
// stores it. This is the job bench/peer compares with three.js's MarchingCubes.
//
// One iteration is a whole 360-frame animation cycle, so every iteration averages over the
// same states. Counters: "per_frame" is the time of one frame; "vertices" the vertices
// emitted per frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/scene.h"
#include "bench/walk_sink.h"
#include "field/field_evaluation.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "render/walk/surface_walk.h"
#include "tests/field/ball_scene.h"

namespace {

constexpr int kCycleFrames = 360;

void perFrame(benchmark::State& state, const ShadedVertexSink& sink) {
    state.counters["per_frame"] = benchmark::Counter(
        kCycleFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const double frames = static_cast<double>(state.iterations()) * kCycleFrames;
    state.counters["vertices"] = frames > 0.0 ? static_cast<double>(sink.sent) / frames : 0.0;
}

// The program's frame work on a field as a scene starts it: updateMetaballField, then the
// walk; as the fixed-function renderer has it (every vertex) and as the shader renderer has it
// (near the surface alone).
void fieldAndSurface(benchmark::State& state, FieldDetail detail) {
    static MetaballField& field = *new MetaballField;  // lives as long as the benchmarks
    static const bool ready = [] {
        buildSineTable(field.sines);
        if (!initMetaballs(field)) return false;
        startMetaballThreads(defaultFieldThreadCount(), "tessaloon_bench");  // as the program starts them
        return true;
    }();
    if (!ready) {
        state.SkipWithError("no grid storage");
        return;
    }
    auto sink = std::make_unique<ShadedVertexSink>();
    EdgeVertex edges[kCubeEdgeCount];
    for (auto _ : state) {
        for (int frame = 0; frame < kCycleFrames; ++frame) {
            updateMetaballField(field, 1, detail);
            extractSurface(field.grid, field.classification, edges, *sink);
            sink->shade();
            benchmark::ClobberMemory();
        }
    }
    perFrame(state, *sink);
}
void BM_FieldAndSurface(benchmark::State& state) { fieldAndSurface(state, FieldDetail::kEveryVertex); }
BENCHMARK(BM_FieldAndSurface)->Unit(benchmark::kMillisecond);
void BM_FieldAndSurfaceNearSurface(benchmark::State& state) { fieldAndSurface(state, FieldDetail::kNearSurface); }
BENCHMARK(BM_FieldAndSurfaceNearSurface)->Unit(benchmark::kMillisecond);

// The shader renderer's core at a parameter set: the field near the surface at CELLS cells a
// side with BALLS balls (the default threshold), the walk and the bulk shading, on the
// program's field threads, over whole cycles as above. bench/peer/compare.sh runs three.js's
// MarchingCubes at resolution CELLS with BALLS blobs beside it.
void BM_Core(benchmark::State& state) {
    FieldSettings settings;
    settings.cells = static_cast<int>(state.range(0));
    settings.balls = static_cast<int>(state.range(1));
    auto field = std::make_unique<MetaballField>();
    buildSineTable(field->sines);
    if (!initMetaballs(*field, settings)) {
        state.SkipWithError("no grid storage");
        return;
    }
    startMetaballThreads(defaultFieldThreadCount(), "tessaloon_bench");
    auto sink = std::make_unique<ShadedVertexSink>();
    EdgeVertex edges[kCubeEdgeCount];
    for (auto _ : state) {
        for (int frame = 0; frame < kCycleFrames; ++frame) {
            updateMetaballField(*field, 1, FieldDetail::kNearSurface);
            extractSurface(field->grid, field->classification, edges, *sink);
            sink->shade();
            benchmark::ClobberMemory();
        }
    }
    perFrame(state, *sink);
    releaseMetaballs(*field);
    startMetaballThreads(defaultFieldThreadCount(), "tessaloon_bench");
}
BENCHMARK(BM_Core)
    ->ArgNames({"cells", "balls"})
    ->Args({40, 3})
    ->Args({40, 16})
    ->Args({80, 3})
    ->Args({128, 16})
    ->Args({160, 3})
    ->Args({256, 16})
    ->Unit(benchmark::kMillisecond);

// The same job on a grid of its own at a given size (cells a side), with a given number of
// threads for the field update (0: one per processor).
void BM_FieldAndSurfaceAt(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(1));
    if (!startFieldThreads(threads > 0 ? threads : availableProcessorCount())) {
        state.SkipWithError("cannot start the worker threads");
        return;
    }
    auto grid = std::make_unique<CubeGrid>();
    if (!grid->createStorage() || !grid->build(static_cast<int>(state.range(0)))) {
        state.SkipWithError("no grid storage");
        return;
    }
    BallScene scene;
    auto below = std::make_unique<SurfaceClassification>();
    auto sink = std::make_unique<ShadedVertexSink>();
    EdgeVertex edges[kCubeEdgeCount];
    for (auto _ : state) {
        for (int frame = 0; frame < kCycleFrames; ++frame) {
            scene.step();
            evaluateField(*grid, scene.balls, {fastestFieldKernel(), true, below.get(), kThreshold});
            extractSurface(*grid, *below, edges, *sink);
            sink->shade();
            benchmark::ClobberMemory();
        }
    }
    perFrame(state, *sink);
    state.counters["threads"] = fieldThreadCount();
    // Back to the program's count for the benchmarks after this one.
    startFieldThreads(defaultFieldThreadCount());
}
BENCHMARK(BM_FieldAndSurfaceAt)
    ->ArgNames({"size", "threads"})
    ->ArgsProduct({{20, 40, 60}, {1, kMostFieldThreads, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
