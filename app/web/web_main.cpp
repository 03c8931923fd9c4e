// The web page's front end: what x11_window.cpp and win32_window.cpp are to the desktop
// shell, for a browser. index.html fetches the ramp, sizes the canvas and calls these entry
// points, and controls.js hands on the address's parameters, the panel's values and the
// viewer's keys, drag and wheel; the page's text shows what the program prints on standard
// output.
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
#include "app/viewer_controls.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "render/renderer.h"
#include "render/shading_ramp.h"
#include "render/walk/surface_walk.h"

namespace {

constexpr char kCanvasSelector[] = "#tessaloon";

// The page's whole state: the scene and its view, the viewer's controls (the parameters the
// scene starts from and follows, the pause and the speed) and the page's animation loop.
struct WebPage {
    SceneView view{RendererKind::kShaders};
    std::unique_ptr<Scene> scene;  // from tessaloonStart on
    ViewerControls controls;
    AnimationClock clock;
    long long stepsTaken = 0;
    bool contextLost = false;  // until the browser restores it
    bool looping = false;      // a frame callback is registered
    std::string text;          // what the last entry point returning text returned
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
// A tick of the clock draws a frame; at a slow speed some take no step, and show the field as
// it stands.
EM_BOOL animationFrame(double nowMs, void*) {
    if (gPage.controls.paused() || gPage.contextLost) {
        gPage.looping = false;
        return EM_FALSE;
    }
    const int ticks = animationStepsDue(gPage.clock, nowMs);
    if (ticks > 0) drawFrame(static_cast<int>(gPage.controls.stepsFor(ticks)));
    return EM_TRUE;
}

// The loop starts on a fresh clock: the time it stood still is not caught up.
void startAnimationLoop() {
    if (gPage.looping || gPage.controls.paused() || gPage.contextLost || gPage.scene == nullptr) return;
    gPage.looping = true;
    gPage.clock = AnimationClock{};
    emscripten_request_animation_frame_loop(animationFrame, nullptr);
}

// What the controls changed, taken to the scene once it runs: the field and the camera, the
// loop started again on a resume, and a picture that stands still drawn again.
void afterViewerChanges(unsigned changes) {
    if (gPage.scene == nullptr || changes == kNothingChanged) return;
    applyViewerChanges(*gPage.scene, gPage.controls, changes);
    if ((changes & kPauseChanged) != 0) startAnimationLoop();
    if (!gPage.looping && !gPage.contextLost && gPage.stepsTaken > 0) drawFrame(0);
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
                               webGlFlavour(), gPage.controls.settings());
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
        gPage.controls.setPaused(true);
        drawFrame(1);
    }
    startAnimationLoop();
}

// The page's pause control: paused, the loop ends at its next frame; resumed, the animation
// goes on from the step it stood on.
EMSCRIPTEN_KEEPALIVE void tessaloonPause() { gPage.controls.setPaused(true); }
EMSCRIPTEN_KEEPALIVE void tessaloonResume() {
    gPage.controls.setPaused(false);
    startAnimationLoop();
}
EMSCRIPTEN_KEEPALIVE int tessaloonPaused() { return gPage.controls.paused() ? 1 : 0; }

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

// Draws animation frame n once (the state after the steps n ticks take), then nothing more.
EMSCRIPTEN_KEEPALIVE void tessaloonShowFrame(int n) {
    const long long steps = gPage.controls.stepsFor(n);
    drawFrame(cycleStepsFor(steps));
}

// --- The viewer's parameters, keys, drag and wheel (controls.js) -------------------------

// A parameter by its name ("balls", "cells", "threshold", "speed", "camera") set from text,
// before tessaloonStart (the address) or while the scene runs (the panel): null when taken,
// else why not, in one line.
EMSCRIPTEN_KEEPALIVE const char* tessaloonSetParameter(const char* name, const char* text) {
    SceneParameter parameter = SceneParameter::kBalls;
    if (!findSceneParameter(name, parameter)) return "no such parameter";
    unsigned changes = kNothingChanged;
    const char* refusal = gPage.controls.setParameter(parameter, text, changes);
    afterViewerChanges(changes);
    return refusal;
}

// A parameter's value as the address writes it, and whether it is the default's.
EMSCRIPTEN_KEEPALIVE const char* tessaloonParameter(const char* name) {
    SceneParameter parameter = SceneParameter::kBalls;
    if (!findSceneParameter(name, parameter)) return "";
    gPage.text = sceneParameterText(parameter, gPage.controls.settings());
    return gPage.text.c_str();
}
EMSCRIPTEN_KEEPALIVE int tessaloonParameterIsDefault(const char* name) {
    SceneParameter parameter = SceneParameter::kBalls;
    return findSceneParameter(name, parameter) && sceneParameterIsDefault(parameter, gPage.controls.settings()) ? 1
                                                                                                                : 0;
}

// One input of the viewer's (app/viewer_input.h: kind 0 key, 1 down, 2 move, 3 up, 4 wheel),
// as the desktop's window hands it on; what it changed (app/viewer_controls.h, ViewerChange).
EMSCRIPTEN_KEEPALIVE unsigned tessaloonViewerInput(int kind, int character, int repeat, int x, int y, int wheel) {
    if (kind < 0 || kind > static_cast<int>(ViewerInputKind::kWheel)) return kNothingChanged;
    ViewerInput input;
    input.kind = static_cast<ViewerInputKind>(kind);
    if (input.kind == ViewerInputKind::kKey && !isTypedCharacter(character)) return kNothingChanged;
    input.character = static_cast<char>(character);
    input.repeat = repeat != 0;
    input.x = x;
    input.y = y;
    input.wheel = wheel;
    const unsigned changes = gPage.controls.handle(input);
    afterViewerChanges(changes);
    return changes;
}

// The panel's reset: the parameters and the camera the defaults' again.
EMSCRIPTEN_KEEPALIVE unsigned tessaloonReset() {
    const unsigned changes = gPage.controls.reset();
    afterViewerChanges(changes);
    return changes;
}

EMSCRIPTEN_KEEPALIVE int tessaloonShowingKeys() { return gPage.controls.showingKeys() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const char* tessaloonKeysText() { return kViewerKeysText; }

// The page is titled as the desktop window is.
EMSCRIPTEN_KEEPALIVE void tessaloonSetTitle() { emscripten_set_window_title(kDemoTitle); }

// The threads the field update runs on now: 1 in the page's own module, more in the threaded
// one after tessaloonStart.
EMSCRIPTEN_KEEPALIVE int tessaloonFieldThreads() { return fieldThreadCount(); }

// The animation steps taken so far.
EMSCRIPTEN_KEEPALIVE double tessaloonStepsTaken() { return static_cast<double>(gPage.stepsTaken); }

// tessaloon-field-digest's lines for the ramp given and the field's settings (cells, balls,
// threshold, as its --cells, --balls and --threshold take them): the sines, the grid, the
// balls and the field (or surface) of a whole cycle, and the ramp (when there is one) under its
// file name. Settings refused are said in one line, and nothing is printed.
EMSCRIPTEN_KEEPALIVE int tessaloonPrintDigests(const char* rampText, int rampLength, int cells, int balls,
                                               double threshold) {
    FieldSettings settings;
    settings.cells = cells;
    settings.balls = balls;
    settings.threshold = static_cast<float>(threshold);
    if (const char* refusal = fieldSettingsRefusal(settings)) {
        std::fprintf(stderr, "tessaloon: cannot digest cells %d, balls %d, threshold %g: %s\n", cells, balls,
                     threshold, refusal);
        return 0;
    }
    // On the threads the page's animation would have: the bits may not depend on them.
    startMetaballThreads(defaultFieldThreadCount(), "tessaloon");
    if (!printFieldDigests(stdout, false, settings)) {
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
