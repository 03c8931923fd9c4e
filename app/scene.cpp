// The scene (scene.h): the view's renderer and size, and the scene's start, frame and end.
#include "app/scene.h"

#include <cstdio>
#include <string>

#include "render/gl_check.h"

// Keeps a renderer and its last size in a view that outlives the scenes drawn through it.
// Scene::start picks the renderer, starts it, then lays out the field and its threads, and
// registers itself with the view last. drawFrame and changeField share fieldChanged_, which makes
// the next frame refresh the field even with no step to take.
SceneView::SceneView(RendererKind kind) : kind_(kind), renderer_(makeRenderer(kind)) {}

void SceneView::resize(int width, int height, double pixelRatio) {
    sized_ = true;
    width_ = width;
    height_ = height;
    pixelRatio_ = pixelRatio;
    renderer_->resize(width, height, pixelRatio);
}

void SceneView::useRenderer(RendererKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    // The old renderer is destroyed here, so a reference taken earlier from renderer() no longer
    // holds.
    renderer_ = makeRenderer(kind);
    // Before the first resize there is only the initial 0 by 0, which is not passed on.
    if (sized_) renderer_->resize(width_, height_, pixelRatio_);
}

Scene::Scene(SceneView& view, const ShadingRamp& ramp)
    : view_(view), ramp_(ramp), field_(std::make_unique<MetaballField>()) {}

std::unique_ptr<Scene> Scene::start(SceneView& view, RendererKind kind, const ShadingRamp& ramp,
                                    const GLFlavour& flavour, const SceneSettings& settings) {
    view.useRenderer(kind);
    // The constructor is private, so make_unique cannot call it. From here an early return runs
    // the destructor, which stops the renderer and releases the field.
    std::unique_ptr<Scene> scene(new Scene(view, ramp));
    MetaballField& field = scene->field();
    buildSineTable(field.sines);
    // The orbit is worked out from the sine table, so the table has to be filled first.
    scene->camera_ = orbitCamera(settings.camera, field.sines);
    if (!view.renderer().start(scene->ramp_, flavour)) return nullptr;
    if (!initMetaballs(field, settings.field)) {
        reportNoGridStorage(flavour.program);
        return nullptr;
    }
    startMetaballThreads(settings.fieldThreads, flavour.program);
    scene->fieldThreads_ = settings.fieldThreads;
    scene->program_ = flavour.program;
    view.scene_ = scene.get();
    return scene;
}

Scene::~Scene() {
    // A scene that failed to start was never registered, so the view's pointer is left alone then.
    if (view_.scene_ == this) view_.scene_ = nullptr;
    view_.renderer().stop();
    releaseMetaballs(*field_);
}

void Scene::drawFrame(int steps) {
    Renderer& renderer = view_.renderer();
    renderer.beginFrame(camera_);
    if (steps > 0 || fieldChanged_) updateMetaballField(*field_, steps, renderer.fieldDetail());
    fieldChanged_ = false;
    renderer.drawSurface(field_->grid, field_->classification);
#ifdef TESSALOON_GL_CHECK
    stopOnGLErrors(program_);
#endif
}

namespace {

// The balls where the angles put them, as the step that reached the angles left them: the
// angles go back one step (A by one degree, B by two) and the step is taken again.
void placeBalls(MetaballField& field, const MetaballAnimation& animation) {
    // Adding 359 instead of subtracting 1 keeps the remainder from going negative: angle 0 becomes
    // 359, where (0 - 1) % 360 would give -1.
    field.animation.angleA = (animation.angleA + 359) % 360;
    field.animation.angleB = (animation.angleB + 358) % 360;
    stepMetaballs(field.animation, field.balls, field.ballCount, field.sines);
}

}  // namespace

bool Scene::changeField(const FieldSettings& settings) {
    MetaballField& field = *field_;
    fieldChanged_ = true;
    if (settings.cells == field.settings.cells && settings.balls == field.settings.balls) {
        field.settings.threshold = settings.threshold;
        return true;
    }
    // Copied before the release, since both the fallback layout and the placing of the balls need
    // the old values.
    const MetaballAnimation animation = field.animation;
    const FieldSettings before = field.settings;
    releaseMetaballs(field);
    const bool laidOut = initMetaballs(field, settings);
    if (!laidOut) {
        std::fprintf(stderr, "%s: cannot lay the field out at %d cells and %d balls; it stays at %d and %d\n",
                     program_, settings.cells, settings.balls, before.cells, before.balls);
        if (!initMetaballs(field, before)) reportNoGridStorage(program_);
    }
    startMetaballThreads(fieldThreads_, program_);
    // Done for the new layout and the fallback alike, so the animation keeps its step either way.
    placeBalls(field, animation);
    return laidOut;
}

void Scene::loseContext() { view_.renderer().stop(); }

bool Scene::restoreContext(const GLFlavour& flavour) { return view_.renderer().start(ramp_, flavour); }

void applyViewerChanges(Scene& scene, ViewerControls& controls, unsigned changes) {
    if ((changes & kFieldChanged) != 0 && !scene.changeField(controls.settings().field)) {
        // On a refusal the controls take over the settings the field still has, so they do not
        // show a layout that is not drawn.
        controls.setField(scene.field().settings);
    }
    if ((changes & kCameraChanged) != 0) scene.setCamera(orbitCamera(controls.orbit(), scene.field().sines));
}
