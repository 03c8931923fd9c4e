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
#include "app/frame.h"
#include "app/animation_clock.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "render/renderer.h"
#include "render/shading_ramp.h"
#include "render/walk/surface_walk.h"

namespace {

constexpr char kCanvasSelector[] = "#tessaloon";

AnimationClock gClock;
long long gStepsTaken = 0;
ShadingRamp gRamp;          // kept for a context that is restored after a loss
bool gPaused = false;       // the page's pause control, or reduced motion
bool gContextLost = false;  // until the browser restores it
bool gLooping = false;      // a frame callback is registered
double gPixelRatio = 1.0;   // the last the page gave

// Reads the ramp text by the desktop's rules, through a stream over the bytes. No bytes (the
// file was not found, or empty) read as no lines: the all-zero ramp.
ShadingRamp rampFromBytes(const char* text, int length) {
    if (text == nullptr || length <= 0) return ShadingRamp{};
    std::FILE* stream = fmemopen(const_cast<char*>(text), static_cast<std::size_t>(length), "r");
    const ShadingRamp ramp = readShadingRamp(stream);
    if (stream != nullptr) std::fclose(stream);
    return ramp;
}

// Steps the animation count times; the field is evaluated for the last step only, which is
// all a frame shows.
void advance(int count) {
    if (count > 0) updateMetaballField(count, shaderRenderer().fieldDetail);
    gStepsTaken += count;
}

GLFlavour webGlFlavour() {
    GLFlavour flavour;
    flavour.api = GLApi::kWebGL2;
    return flavour;
}

// The frame as app/frame.cpp orders it, on the page's renderer.
void drawSurface() {
    shaderRenderer().beginFrame();
    shaderRenderer().drawSurface(gCubeGrid, gSurfaceClassification);
}

// Paused or without a context, the loop ends: no step taken, nothing drawn.
EM_BOOL animationFrame(double nowMs, void*) {
    if (gPaused || gContextLost) {
        gLooping = false;
        return EM_FALSE;
    }
    const int steps = animationStepsDue(gClock, nowMs);
    if (steps > 0) {
        advance(steps);
        drawSurface();
    }
    return EM_TRUE;
}

// The loop starts on a fresh clock: the time it stood still is not caught up.
void startAnimationLoop() {
    if (gLooping || gPaused || gContextLost) return;
    gLooping = true;
    gClock = AnimationClock{};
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

    buildSineTable();
    if (!initMetaballs()) {
        reportNoGridStorage("tessaloon");
        return 0;
    }
    // One thread in the page's own module; in the threaded one (a cross-origin isolated
    // page), as the desktop starts them, on the Web Workers the module made when it loaded.
    startMetaballThreads(defaultFieldThreadCount());
    gRamp = rampFromBytes(rampText, rampLength);
    return shaderRenderer().start(gRamp, webGlFlavour()) ? 1 : 0;
}

// The drawing buffer's real size in device pixels (what the browser gave, which may be less
// than asked) and its device pixels per CSS pixel.
EMSCRIPTEN_KEEPALIVE void tessaloonResize(int width, int height, double pixelRatio) {
    gPixelRatio = pixelRatio;
    shaderRenderer().resize(width, height, pixelRatio);
}

// The device pixels per CSS pixel the page last gave the drawing (what the outline is widened by).
EMSCRIPTEN_KEEPALIVE double tessaloonPixelRatio() { return gPixelRatio; }

// Runs the animation, one frame per display refresh, until the page goes away or pauses it;
// started paused, it shows the first frame and waits.
EMSCRIPTEN_KEEPALIVE void tessaloonAnimate(int startPaused) {
    if (startPaused != 0) {
        gPaused = true;
        advance(1);
        drawSurface();
    }
    startAnimationLoop();
}

// The page's pause control: paused, the loop ends at its next frame; resumed, the animation
// goes on from the step it stood on.
EMSCRIPTEN_KEEPALIVE void tessaloonPause() { gPaused = true; }
EMSCRIPTEN_KEEPALIVE void tessaloonResume() {
    gPaused = false;
    startAnimationLoop();
}

// Draws the field as it stands, without a step: a resized buffer of a picture that stands still.
EMSCRIPTEN_KEEPALIVE void tessaloonRedraw() {
    if (!gContextLost && gStepsTaken > 0) drawSurface();
}

// The browser took the WebGL context away: nothing is drawn until it gives it back. The
// renderer lets go of its objects now, while deleting them is a no-op: they went with the
// context, and the restored one would refuse them as none of its own.
EMSCRIPTEN_KEEPALIVE void tessaloonContextLost() {
    gContextLost = true;
    shaderRenderer().stop();
}

// The context is back with none of the renderer's objects: they are made again. The page
// then sizes the buffer and resumes or redraws.
EMSCRIPTEN_KEEPALIVE int tessaloonContextRestored() {
    if (!shaderRenderer().start(gRamp, webGlFlavour())) return 0;
    gContextLost = false;
    return 1;
}

// Draws animation frame n once (the state after n steps), then nothing more.
EMSCRIPTEN_KEEPALIVE void tessaloonShowFrame(int n) {
    advance(n);
    drawSurface();
}

// The page is titled as the desktop window is.
EMSCRIPTEN_KEEPALIVE void tessaloonSetTitle() { emscripten_set_window_title(kDemoTitle); }

// The threads the field update runs on now: 1 in the page's own module, more in the threaded
// one after tessaloonStart.
EMSCRIPTEN_KEEPALIVE int tessaloonFieldThreads() { return fieldThreadCount(); }

// The animation steps taken so far.
EMSCRIPTEN_KEEPALIVE double tessaloonStepsTaken() { return static_cast<double>(gStepsTaken); }

// tessaloon-field-digest's lines for the ramp given: the sines, the grid, the balls and the
// field of a whole cycle, and the ramp (when there is one) under its file name.
EMSCRIPTEN_KEEPALIVE int tessaloonPrintDigests(const char* rampText, int rampLength) {
    // On the threads the page's animation would have: the bits may not depend on them.
    startMetaballThreads(defaultFieldThreadCount());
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
    TriangleCount count;
    EdgeVertex edges[kCubeEdgeCount] = {};
    double start = emscripten_get_now();
    const FieldDetail detail = shaderRenderer().fieldDetail;
    for (int i = 0; i < frames; ++i) updateMetaballField(1, detail);
    const double fieldMs = (emscripten_get_now() - start) / frames;

    start = emscripten_get_now();
    for (int i = 0; i < frames; ++i) {
        updateMetaballField(1, detail);
        extractSurface(gCubeGrid, gSurfaceClassification, edges, count);
    }
    const double coreMs = (emscripten_get_now() - start) / frames;

    // One frame drawn before the timing: the GL implementation builds its pipelines for the
    // shaders' first draws, once, as the peer page's timing also leaves out.
    drawSurface();
    finishDrawing();
    start = emscripten_get_now();
    for (int i = 0; i < frames; ++i) {
        updateMetaballField(1, detail);
        drawSurface();
        finishDrawing();
    }
    const double frameMs = (emscripten_get_now() - start) / frames;
    gStepsTaken += 3 * frames;
    std::printf("field %.3f ms per frame\ncore %.3f ms per frame\nframe %.3f ms per frame\ntriangles %.1f per frame\n",
                fieldMs, coreMs, frameMs, static_cast<double>(count.triangles) / frames);
    std::fflush(stdout);
}

}  // extern "C"
