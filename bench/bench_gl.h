// The one headless context every GL benchmark of the binary draws in, the size of the demo's
// window.
#pragma once

#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include "app/demo_identity.h"
#include "app/egl/egl_context.h"

constexpr int kBenchWidth = kDemoWindowWidth;
constexpr int kBenchHeight = kDemoWindowHeight;

// Opens the shared context on first use and keeps it current until the process ends, so
// that llvmpipe's compiled state and the textures made in it last across benchmarks. False,
// with the benchmark skipped, when it cannot be had or is no longer current (a benchmark
// that made a context of its own current): drawing on would time a GL that draws nothing.
inline bool useBenchGL(benchmark::State& state) {
    static EglContext gl;
    static const bool ready = gl.open(kBenchWidth, kBenchHeight);
    if (!ready) {
        state.SkipWithError(gl.error().c_str());
        return false;
    }
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) {
        state.SkipWithError("the shared GL context was lost: a benchmark closed a context of its own");
        return false;
    }
    return true;
}
