// The surface stage of a frame: the marching-cubes extraction alone (the shipped walk and
// the walk through corner references it replaces), and drawSurface into headless Mesa.
//
// Counters: "per_cube" is the time per grid cube (64,000 per frame at size 40);
// "crossed" is the number of cubes the surface passes through in the state measured.
// Each extraction benchmark takes an animation frame number as its argument.
#include <benchmark/benchmark.h>

#include "app/scene.h"
#include "bench/bench_gl.h"
#include "bench/walk_sink.h"
#include "field/field_evaluation.h"
#include "field/metaballs.h"
#include "render/fixed/fixed_renderer.h"
#include "render/gl.h"
#include "render/walk/surface_walk.h"
#include "tests/field/ball_scene.h"
#include "tests/render/reference_walk.h"

namespace {

// The program's field on a grid of its own, advanced to a given animation frame.
struct SurfaceBench {
    CubeGrid grid;
    BallScene scene;
    bool ready = false;

    explicit SurfaceBench(int frames) {
        ready = grid.createStorage() && grid.build(kGridSize);
        for (int f = 0; f < frames && ready; ++f) scene.step();
        if (ready) evaluateField(grid, scene.balls);
    }
};

void perCube(benchmark::State& state, const CubeGrid& grid, long long crossed) {
    state.counters["per_cube"] = benchmark::Counter(static_cast<double>(grid.cubeCount),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["crossed"] = static_cast<double>(crossed);
}

template <bool kShipped>
void extractionBenchmark(benchmark::State& state) {
    SurfaceBench bench(static_cast<int>(state.range(0)));
    if (!bench.ready) {
        state.SkipWithError("no grid storage");
        return;
    }
    EdgeVertex edges[kCubeEdgeCount];
    long long crossed = 0;
    for (auto _ : state) {
        CountingSink sink;
        if (kShipped) {
            extractSurface(bench.grid, kThreshold, edges, sink);
        } else {
            extractSurfaceByCorners(bench.grid, kThreshold, edges, sink);
        }
        benchmark::DoNotOptimize(sink.sum);
        crossed = sink.crossed;
    }
    perCube(state, bench.grid, crossed);
}

void BM_ExtractSurface(benchmark::State& state) { extractionBenchmark<true>(state); }
void BM_ExtractSurfaceByCorners(benchmark::State& state) { extractionBenchmark<false>(state); }

// Several states of the 360-frame cycle: the balls apart, passing and merging.
BENCHMARK(BM_ExtractSurface)->Arg(1)->Arg(45)->Arg(90)->Arg(180)->Arg(270);
BENCHMARK(BM_ExtractSurfaceByCorners)->Arg(1)->Arg(45)->Arg(90)->Arg(180)->Arg(270);

// drawSurface as a frame calls it, in a 600 x 300 pbuffer with the shell's state, until
// the GL has finished drawing; the field is not updated between iterations.
void BM_DrawSurface(benchmark::State& state) {
    if (!useBenchGL(state)) return;
    SurfaceBench bench(static_cast<int>(state.range(0)));
    if (!bench.ready) {
        state.SkipWithError("no grid storage");
        return;
    }
    initGLState();
    setFixedProjection(kBenchWidth, kBenchHeight);
    float texels[32][3];
    for (int t = 0; t < 32; ++t) texels[t][0] = texels[t][1] = texels[t][2] = static_cast<float>(t) / 31.0f;
    GLuint ramp = 0;
    glGenTextures(1, &ramp);
    glBindTexture(GL_TEXTURE_1D, ramp);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 32, 0, GL_RGB, GL_FLOAT, texels);

    auto draw = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        loadCamera();
        glEnable(GL_TEXTURE_1D);
        glBindTexture(GL_TEXTURE_1D, ramp);
        bench.grid.drawSurface(kThreshold);
        glFinish();
    };
    // llvmpipe compiles code for each new combination of state the first time it draws with
    // it; that is start-up work, not part of drawing the surface.
    draw();
    for (auto _ : state) draw();
    glDeleteTextures(1, &ramp);
}

BENCHMARK(BM_DrawSurface)->Arg(1)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
