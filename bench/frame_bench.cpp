// The whole frame as the demo draws it, headless at 600 x 300, and how its time splits
// between the field update, the extraction walk and OpenGL.
//
// Each repetition runs exactly one animation cycle: after 360 frames both angles are back
// where they began, so every repetition averages over the same states whichever frame it
// starts on. Times are wall-clock, since llvmpipe rasterises on threads of its own that the
// calling thread's CPU time would not see.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/frame.h"
#include "bench/bench_gl.h"
#include "bench/walk_sink.h"
#include "field/field_evaluation.h"
#include "field/metaballs.h"
#include "render/gl.h"
#include "render/surface.h"

namespace {

constexpr int kCycleFrames = 360;

// The demo's start-up, once per process: the scene is the program's own state and lives on
// from one benchmark to the next, as it does from one frame to the next in the demo.
bool startSceneOnce(benchmark::State& state) {
    if (!useBenchGL(state)) return false;
    static const bool started = [] {
        if (!startScene(defaultFieldThreadCount())) return false;
        // llvmpipe compiles code for each new combination of state the first time it draws
        // with it; that belongs to the first frames of a run, not to a frame.
        handleResize(kBenchWidth, kBenchHeight);
        drawFrame();
        drawFrame();
        glFinish();
        return true;
    }();
    if (!started) state.SkipWithError("no grid storage");
    return started;
}

// What drew the frames, for the record: renderer and version strings.
std::string rendererName() {
    auto text = [](GLenum name) {
        const GLubyte* value = glGetString(name);
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string("?");
    };
    return text(GL_RENDERER) + ", " + text(GL_VERSION);
}

// The demo's loop without the window: drawFrame, then glFinish in place of the buffer swap,
// so that each frame is completely drawn before the next begins.
void BM_Frame(benchmark::State& state) {
    if (!startSceneOnce(state)) return;
    handleResize(kBenchWidth, kBenchHeight);
    for (auto _ : state) {
        drawFrame();
        glFinish();
    }
    state.counters["per_frame"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(rendererName());
}
BENCHMARK(BM_Frame)->Iterations(kCycleFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The frame exactly as BM_Frame draws it, timed in two parts: until drawFrame returns (field
// update, extraction and GL submission, with whatever rasterising llvmpipe's threads keep
// up with meanwhile) and the glFinish after it (the rasterising still outstanding). After
// each frame, outside the frame's time, the field evaluation (with the walk's below words) and
// the extraction walk are run again on the state the frame has just drawn, alone: the
// evaluation writes the same values again, and the walk hands its cubes to a counter instead
// of to GL. What the frame spent
// beyond those two is OpenGL's: clear, camera, texture bind, the two batches per crossed
// cube and their rasterisation. The reported time is the frame's.
void BM_FrameSplit(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    if (!startSceneOnce(state)) return;
    handleResize(kBenchWidth, kBenchHeight);

    Clock::duration untilReturn{};
    Clock::duration finishing{};
    Clock::duration field{};
    Clock::duration extraction{};
    long long crossed = 0;
    long long triangles = 0;
    EdgeVertex edges[kCubeEdgeCount];
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        drawFrame();
        const Clock::time_point t1 = Clock::now();
        glFinish();
        const Clock::time_point t2 = Clock::now();
        evaluateField(gCubeGrid, gMetaballs, {fastestFieldKernel(), true, &gSurfaceClassification, kThreshold});
        benchmark::ClobberMemory();
        const Clock::time_point t3 = Clock::now();
        CountingSink sink;
        extractSurface(gCubeGrid, gSurfaceClassification, edges, sink);
        benchmark::DoNotOptimize(sink.sum);
        const Clock::time_point t4 = Clock::now();

        untilReturn += t1 - t0;
        finishing += t2 - t1;
        field += t3 - t2;
        extraction += t4 - t3;
        crossed += sink.crossed;
        triangles += sink.triangles;
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }

    const double frames = static_cast<double>(state.iterations());
    if (frames == 0.0) return;
    const double frameMs = milliseconds(untilReturn + finishing) / frames;
    const double fieldMs = milliseconds(field) / frames;
    const double extractMs = milliseconds(extraction) / frames;
    const double submitMs = milliseconds(untilReturn) / frames - fieldMs - extractMs;
    const double finishMs = milliseconds(finishing) / frames;
    const double glMs = submitMs + finishMs;
    const double crossedPerFrame = static_cast<double>(crossed) / frames;

    state.counters["fps"] = 1000.0 / frameMs;
    state.counters["field_ms"] = fieldMs;
    state.counters["extract_ms"] = extractMs;
    state.counters["gl_submit_ms"] = submitMs;
    state.counters["gl_finish_ms"] = finishMs;
    state.counters["field_pct"] = 100.0 * fieldMs / frameMs;
    state.counters["extract_pct"] = 100.0 * extractMs / frameMs;
    state.counters["gl_pct"] = 100.0 * glMs / frameMs;
    state.counters["field_ns_per_vertex"] = 1.0e6 * fieldMs / gCubeGrid.vertexCount;
    state.counters["extract_ns_per_cube"] = 1.0e6 * extractMs / gCubeGrid.cubeCount;
    state.counters["gl_us_per_crossed"] = crossedPerFrame > 0.0 ? 1.0e3 * glMs / crossedPerFrame : 0.0;
    state.counters["crossed"] = crossedPerFrame;
    state.counters["triangles"] = static_cast<double>(triangles) / frames;
    state.SetLabel(rendererName());
}
BENCHMARK(BM_FrameSplit)->Iterations(kCycleFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
