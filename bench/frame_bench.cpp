// The whole frame as the demo draws it, headless at 600 x 300 and 1920 x 1080, on the
// fixed-function renderer (BM_Frame) and on the shader renderer (BM_FrameShaders), and how the
// fixed-function frame's time splits between the field update, the extraction walk and OpenGL.
//
// Each repetition runs exactly one animation cycle: after 360 frames both angles are back
// where they began, so every repetition averages over the same states whichever frame it
// starts on. Times are wall-clock, since llvmpipe rasterises on threads of its own that the
// calling thread's CPU time would not see.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/scene.h"
#include "bench/bench_gl.h"
#include "bench/walk_sink.h"
#include "field/field_evaluation.h"
#include "field/metaballs.h"
#include "render/gl.h"
#include "render/renderer.h"
#include "render/walk/surface_walk.h"

#include <GL/glext.h>

namespace {

constexpr int kCycleFrames = 360;

// The demo's scene in the shared context, started once per renderer: it lives on from one
// benchmark to the next, as it does from one frame to the next in the demo, and is started
// anew when the last benchmark drew with the other renderer.
struct BenchScene {
    SceneView view;
    std::unique_ptr<Scene> scene;
};
BenchScene& benchScene() {
    static BenchScene& bench = *new BenchScene;  // lives as long as the benchmarks
    return bench;
}

// The scene on renderer kind; false, with the benchmark skipped, when it cannot start.
Scene* sceneOn(benchmark::State& state, RendererKind kind) {
    if (!useBenchGL(state)) return nullptr;
    BenchScene& bench = benchScene();
    if (bench.scene == nullptr || bench.view.rendererKind() != kind) {
        bench.scene.reset();
        GLFlavour flavour;
        flavour.getProcAddress = EglContext::getProcAddress();
        SceneSettings settings;
        settings.fieldThreads = defaultFieldThreadCount();
        bench.view.resize(kBenchWidth, kBenchHeight);
        bench.scene = Scene::start(bench.view, kind, readShadingRampFile(kShadingRampPath), flavour, settings);
        if (bench.scene == nullptr) {
            state.SkipWithError("the scene cannot start");
            return nullptr;
        }
        // llvmpipe compiles code for each new combination of state the first time it draws
        // with it; that belongs to the first frames of a run, not to a frame.
        bench.scene->drawFrame();
        bench.scene->drawFrame();
        glFinish();
    }
    return bench.scene.get();
}

// Where a frame larger than the shared context's surface is drawn: a framebuffer of its own
// with colour and depth, bound while it lives; at the surface's size, the surface itself.
class FrameTarget {
public:
    FrameTarget(int width, int height) {
        if (width == kBenchWidth && height == kBenchHeight) return;
        load(genFramebuffers_, "glGenFramebuffers");
        load(bindFramebuffer_, "glBindFramebuffer");
        load(deleteFramebuffers_, "glDeleteFramebuffers");
        load(genRenderbuffers_, "glGenRenderbuffers");
        load(bindRenderbuffer_, "glBindRenderbuffer");
        load(deleteRenderbuffers_, "glDeleteRenderbuffers");
        load(renderbufferStorage_, "glRenderbufferStorage");
        load(framebufferRenderbuffer_, "glFramebufferRenderbuffer");
        load(checkFramebufferStatus_, "glCheckFramebufferStatus");
        if (!loaded_) return;
        genRenderbuffers_(2, renderbuffers_);
        const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
        for (int i = 0; i < 2; ++i) {
            bindRenderbuffer_(GL_RENDERBUFFER, renderbuffers_[i]);
            renderbufferStorage_(GL_RENDERBUFFER, formats[i], width, height);
        }
        genFramebuffers_(1, &framebuffer_);
        bindFramebuffer_(GL_FRAMEBUFFER, framebuffer_);
        framebufferRenderbuffer_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
        framebufferRenderbuffer_(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
        loaded_ = checkFramebufferStatus_(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~FrameTarget() {
        if (framebuffer_ == 0) return;
        bindFramebuffer_(GL_FRAMEBUFFER, 0);
        deleteFramebuffers_(1, &framebuffer_);
        deleteRenderbuffers_(2, renderbuffers_);
    }
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;
    bool ok() const { return loaded_; }

private:
    template <class Function>
    void load(Function& function, const char* name) {
        function = reinterpret_cast<Function>(eglGetProcAddress(name));
        loaded_ = loaded_ && function != nullptr;
    }

    bool loaded_ = true;
    GLuint framebuffer_ = 0;
    GLuint renderbuffers_[2] = {};
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers_ = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer_ = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers_ = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers_ = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer_ = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers_ = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage_ = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer_ = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus_ = nullptr;
};

// What drew the frames, for the record: renderer and version strings.
std::string rendererName() {
    auto text = [](GLenum name) {
        const GLubyte* value = glGetString(name);
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string("?");
    };
    return text(GL_RENDERER) + ", " + text(GL_VERSION);
}

// The demo's loop without the window: drawFrame, then glFinish in place of the buffer swap,
// so that each frame is completely drawn before the next begins; on renderer, at width x height.
void frameLoop(benchmark::State& state, RendererKind kind, int width, int height) {
    Scene* const scene = sceneOn(state, kind);
    if (scene == nullptr) return;
    SceneView& view = benchScene().view;
    {
        FrameTarget target(width, height);
        if (!target.ok()) {
            state.SkipWithError("no framebuffer of that size");
            return;
        }
        view.resize(width, height);
        if (width != kBenchWidth || height != kBenchHeight) {
            // A new size is new state to llvmpipe too.
            scene->drawFrame();
            glFinish();
        }
        for (auto _ : state) {
            scene->drawFrame();
            glFinish();
        }
    }
    view.resize(kBenchWidth, kBenchHeight);
    state.counters["per_frame"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::string(scene->renderer().name()) + ": " + rendererName());
}

void BM_Frame(benchmark::State& state) {
    frameLoop(state, RendererKind::kFixedFunction, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
void BM_FrameShaders(benchmark::State& state) {
    frameLoop(state, RendererKind::kShaders, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
// The demo's window and a full-HD screen, one animation cycle each.
void atFrameSizes(benchmark::internal::Benchmark* frame) {
    frame->Args({kBenchWidth, kBenchHeight})->Args({1920, 1080});
    frame->Iterations(kCycleFrames)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Frame)->Apply(atFrameSizes);
BENCHMARK(BM_FrameShaders)->Apply(atFrameSizes);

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
    Scene* const scene = sceneOn(state, RendererKind::kFixedFunction);
    if (scene == nullptr) return;
    benchScene().view.resize(kBenchWidth, kBenchHeight);
    MetaballField& metaballs = scene->field();

    Clock::duration untilReturn{};
    Clock::duration finishing{};
    Clock::duration field{};
    Clock::duration extraction{};
    long long crossed = 0;
    long long triangles = 0;
    EdgeVertex edges[kCubeEdgeCount];
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        scene->drawFrame();
        const Clock::time_point t1 = Clock::now();
        glFinish();
        const Clock::time_point t2 = Clock::now();
        evaluateField(metaballs.grid, metaballs.balls, {fastestFieldKernel(), true, &metaballs.classification, kThreshold});
        benchmark::ClobberMemory();
        const Clock::time_point t3 = Clock::now();
        CountingSink sink;
        extractSurface(metaballs.grid, metaballs.classification, edges, sink);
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
    state.counters["field_ns_per_vertex"] = 1.0e6 * fieldMs / metaballs.grid.vertexCount;
    state.counters["extract_ns_per_cube"] = 1.0e6 * extractMs / metaballs.grid.cubeCount;
    state.counters["gl_us_per_crossed"] = crossedPerFrame > 0.0 ? 1.0e3 * glMs / crossedPerFrame : 0.0;
    state.counters["crossed"] = crossedPerFrame;
    state.counters["triangles"] = static_cast<double>(triangles) / frames;
    state.SetLabel(rendererName());
}
BENCHMARK(BM_FrameSplit)->Iterations(kCycleFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
