// The frame as every front end draws it: the scene's start-up and shutdown and one frame's
// order, on the renderer the scene was started with. Nothing here knows which platform it runs
// on, nor which GL: the renderers (render/) make every GL call.
#include "app/frame.h"

#include <cstdio>

#include "field/metaballs.h"
#include "render/gl_check.h"
#include "render/shading_ramp.h"

namespace {

const Renderer* gRenderer = &fixedFunctionRenderer();
bool gStarted = false;
// The last size handleResize was given, for a renderer started after it, and whether the
// chosen renderer has had it.
bool gSized = false;
bool gResized = false;
int gWidth = 0;
int gHeight = 0;

}  // namespace

void chooseRenderer(const Renderer& renderer) {
    if (&renderer == gRenderer) return;
    if (gStarted) gRenderer->stop();
    gStarted = false;
    gRenderer = &renderer;
    gResized = false;
}

void handleResize(int width, int height) {
    gSized = true;
    gWidth = width;
    gHeight = height;
    gResized = true;
    gRenderer->resize(width, height, 1.0);
}

bool startScene(int fieldThreads, const Renderer& renderer, const GLFlavour& flavour) {
    chooseRenderer(renderer);
    buildSineTable();
    if (!renderer.start(readShadingRampFile(kShadingRampPath), flavour)) return false;
    gStarted = true;
    if (gSized && !gResized) {
        gResized = true;
        renderer.resize(gWidth, gHeight, 1.0);
    }
    if (!initMetaballs()) {
        reportNoGridStorage("tessaloon");
        return false;
    }
    startMetaballThreads(fieldThreads);
    return true;
}

void stopScene() {
    if (gStarted) gRenderer->stop();
    gStarted = false;
    releaseMetaballs();
}

void drawFrame(int steps) {
    gRenderer->beginFrame();
    updateMetaballField(steps, gRenderer->fieldDetail);
    gRenderer->drawSurface(gCubeGrid, gSurfaceClassification);
#ifdef TESSALOON_GL_CHECK
    stopOnGLErrors();
#endif
}
