// The web page's front end: what x11_window.cpp and win32_window.cpp are to the desktop
// shell, for a browser. index.html fetches the ramp, sizes the canvas and calls these entry
// points; the page's text shows what the program prints on standard output.
// Where it differs from its siblings: the browser owns the frame loop (one callback per
// displayed frame, paced by app/animation_clock.h), the ramp arrives as bytes in memory, drawing
// is WebGL 2 on the shader renderer (render/renderer.h), and there is no shutdown: the page just
// goes away.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>

#include <cstdio>

#include "app/common/cycle_digest.h"
#include "app/demo_identity.h"
#include "app/scene.h"
#include "app/animation_clock.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "render/renderer.h"
#include "render/shading_ramp.h"
#include "render/walk/surface_walk.h"

namespace {

constexpr char kCanvasSelector[] = "#tessaloon";

// The page's whole state: the scene and its view, and the page's animation loop.
struct WebPage {
    SceneView view{RendererKind::kShaders};
    std::unique_ptr<Scene> scene;  // from tessaloonStart on
    AnimationClock clock;
    long long stepsTaken = 0;
    bool paused = false;       // the page's pause control, or reduced motion
    bool contextLost = false;  // until the browser restores it
    bool looping = false;      // a frame callback is registered
};

WebPage gPage;

// Reads the ramp text by the desktop's rules, through a stream over the bytes. No bytes (the
// file was not found, or empty) read as no lines: the all-zero ramp.
ShadingRamp rampFromBytes(const char* text, int length) {
    if (text == nullptr || length <= 0) return ShadingRamp{};
    std::FILE* stream = fmemopen(const_cast<char*>(text), static_cast<std::size_t>(length), "r");
    const ShadingRamp ramp = readShadingRamp(stream);
    if (stream != nullptr) std::fclose(stream);
    return ramp;
}

GLFlavour webGlFlavour() {
    GLFlavour flavour;
    flavour.api = GLApi::kWebGL2;
    return flavour;
}

// One frame of steps animation steps (none: the field as it stands), as every front end draws it.
void drawFrame(int steps) {
    gPage.scene->drawFrame(steps);
    gPage.stepsTaken += steps;
}

// Paused or without a context, the loop ends: no step taken, nothing drawn.
EM_BOOL animationFrame(double nowMs, void*) {
    if (gPage.paused || gPage.contextLost) {
        gPage.looping = false;
        return EM_FALSE;
    }
    const int steps = animationStepsDue(gPage.clock, nowMs);
    if (steps > 0) drawFrame(steps);
    return EM_TRUE;
}

// The loop starts on a fresh clock: the time it stood still is not caught up.
void startAnimationLoop() {
    if (gPage.looping || gPage.paused || gPage.contextLost || gPage.scene == nullptr) return;
    gPage.looping = true;
    gPage.clock = AnimationClock{};
    emscripten_request_animation_frame_loop(animationFrame, nullptr);
}

// A walk consumer that only counts, for timing the core alone.
struct TriangleCount {
    long long triangles = 0;
    void operator()(const CrossedCube& cube) {
        for (const int* t = cube.triangles; *t != -1; t += 3) ++triangles;
    }
};

// Waits for the GPU to finish the frame, as glFinish does on the desktop: a one-pixel read
// cannot return before every earlier command has drawn.
void finishDrawing() {
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

}  // namespace

extern "C" {

// The scene's start-up data and the WebGL context on the page's canvas, whose drawing buffer
// index.html sizes afterwards. rampText is the ramp file's bytes (read here, not kept), or
// null when it was not found.
EMSCRIPTEN_KEEPALIVE int tessaloonStart(const char* rampText, int rampLength, int preserveDrawing) {
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;  // the clear colour's alpha of 0 must not show the page through
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;  // the desktop window is single-sampled too
    attributes.preserveDrawingBuffer = preserveDrawing != 0 ? EM_TRUE : EM_FALSE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(kCanvasSelector, &attributes);
    if (context <= 0 || emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        std::fputs("tessaloon: cannot create a WebGL 2 context on the page's canvas\n", stderr);
        return 0;
    }

    // One thread in the page's own module; in the threaded one (a cross-origin isolated
    // page), as the desktop starts them, on the Web Workers the module made when it loaded.
    gPage.scene = Scene::start(gPage.view, RendererKind::kShaders, rampFromBytes(rampText, rampLength),
                               webGlFlavour(), SceneSettings{});
    return gPage.scene != nullptr ? 1 : 0;
}

// The drawing buffer's real size in device pixels (what the browser gave, which may be less
// than asked) and its device pixels per CSS pixel.
EMSCRIPTEN_KEEPALIVE void tessaloonResize(int width, int height, double pixelRatio) {
    gPage.view.resize(width, height, pixelRatio);
}

// The device pixels per CSS pixel the drawing was last given (what the outline is widened by).
EMSCRIPTEN_KEEPALIVE double tessaloonPixelRatio() { return gPage.view.pixelRatio(); }

// Runs the animation, one frame per display refresh, until the page goes away or pauses it;
// started paused, it shows the first frame and waits.
EMSCRIPTEN_KEEPALIVE void tessaloonAnimate(int startPaused) {
    if (startPaused != 0) {
        gPage.paused = true;
        drawFrame(1);
    }
    startAnimationLoop();
}

// The page's pause control: paused, the loop ends at its next frame; resumed, the animation
// goes on from the step it stood on.
EMSCRIPTEN_KEEPALIVE void tessaloonPause() { gPage.paused = true; }
EMSCRIPTEN_KEEPALIVE void tessaloonResume() {
    gPage.paused = false;
    startAnimationLoop();
}

// Draws the field as it stands, without a step: a resized buffer of a picture that stands still.
EMSCRIPTEN_KEEPALIVE void tessaloonRedraw() {
    if (!gPage.contextLost && gPage.stepsTaken > 0) drawFrame(0);
}

// The browser took the WebGL context away: nothing is drawn until it gives it back. The
// renderer lets go of its objects now, while deleting them is a no-op: they went with the
// context, and the restored one would refuse them as none of its own.
EMSCRIPTEN_KEEPALIVE void tessaloonContextLost() {
    gPage.contextLost = true;
    gPage.scene->loseContext();
}

// The context is back with none of the renderer's objects: they are made again. The page
// then sizes the buffer and resumes or redraws.
EMSCRIPTEN_KEEPALIVE int tessaloonContextRestored() {
    if (!gPage.scene->restoreContext(webGlFlavour())) return 0;
    gPage.contextLost = false;
    return 1;
}

// Draws animation frame n once (the state after n steps), then nothing more.
EMSCRIPTEN_KEEPALIVE void tessaloonShowFrame(int n) { drawFrame(n); }

// The page is titled as the desktop window is.
EMSCRIPTEN_KEEPALIVE void tessaloonSetTitle() { emscripten_set_window_title(kDemoTitle); }

// The threads the field update runs on now: 1 in the page's own module, more in the threaded
// one after tessaloonStart.
EMSCRIPTEN_KEEPALIVE int tessaloonFieldThreads() { return fieldThreadCount(); }

// The animation steps taken so far.
EMSCRIPTEN_KEEPALIVE double tessaloonStepsTaken() { return static_cast<double>(gPage.stepsTaken); }

// tessaloon-field-digest's lines for the ramp given: the sines, the grid, the balls and the
// field of a whole cycle, and the ramp (when there is one) under its file name.
EMSCRIPTEN_KEEPALIVE int tessaloonPrintDigests(const char* rampText, int rampLength) {
    // On the threads the page's animation would have: the bits may not depend on them.
    startMetaballThreads(defaultFieldThreadCount(), "tessaloon");
    if (!printFieldDigests(stdout, false)) {
        reportNoGridStorage("tessaloon");
        return 0;
    }
    if (rampText != nullptr) printRampDigest(stdout, "data/shader.txt", rampFromBytes(rampText, rampLength), false);
    std::fflush(stdout);
    return 1;
}

// Times frames in the page after tessaloonStart, and prints milliseconds per frame, each over
// frames steps: of the field update alone, of the core (field update and extraction), and of
// the whole frame (core, buffers, draw calls and the GPU's work).
EMSCRIPTEN_KEEPALIVE void tessaloonMeasure(int frames) {
    Scene& scene = *gPage.scene;
    MetaballField& field = scene.field();
    TriangleCount count;
    EdgeVertex edges[kCubeEdgeCount] = {};
    double start = emscripten_get_now();
    const FieldDetail detail = scene.renderer().fieldDetail();
    for (int i = 0; i < frames; ++i) updateMetaballField(field, 1, detail);
    const double fieldMs = (emscripten_get_now() - start) / frames;

    start = emscripten_get_now();
    for (int i = 0; i < frames; ++i) {
        updateMetaballField(field, 1, detail);
        extractSurface(field.grid, field.classification, edges, count);
    }
    const double coreMs = (emscripten_get_now() - start) / frames;

    // One frame drawn before the timing: the GL implementation builds its pipelines for the
    // shaders' first draws, once, as the peer page's timing also leaves out.
    scene.drawFrame(0);
    finishDrawing();
    start = emscripten_get_now();
    for (int i = 0; i < frames; ++i) {
        scene.drawFrame(1);
        finishDrawing();
    }
    const double frameMs = (emscripten_get_now() - start) / frames;
    gPage.stepsTaken += 3 * frames;
    std::printf("field %.3f ms per frame\ncore %.3f ms per frame\nframe %.3f ms per frame\ntriangles %.1f per frame\n",
                fieldMs, coreMs, frameMs, static_cast<double>(count.triangles) / frames);
    std::fflush(stdout);
}

}  // extern "C"
