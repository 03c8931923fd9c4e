// The scene (scene.h): the view's renderer and size, and the scene's start, frame and end.
#include "app/scene.h"

#include <cstdio>

#include "render/gl_check.h"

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
    renderer_ = makeRenderer(kind);
    if (sized_) renderer_->resize(width_, height_, pixelRatio_);
}

Scene::Scene(SceneView& view, const ShadingRamp& ramp)
    : view_(view), ramp_(ramp), field_(std::make_unique<MetaballField>()) {}

std::unique_ptr<Scene> Scene::start(SceneView& view, RendererKind kind, const ShadingRamp& ramp,
                                    const GLFlavour& flavour, const SceneSettings& settings) {
    view.useRenderer(kind);
    std::unique_ptr<Scene> scene(new Scene(view, ramp));
    MetaballField& field = scene->field();
    buildSineTable(field.sines);
    if (!view.renderer().start(scene->ramp_, flavour)) return nullptr;
    if (!initMetaballs(field, settings.field)) {
        reportNoGridStorage(flavour.program);
        return nullptr;
    }
    startMetaballThreads(settings.fieldThreads, flavour.program);
    scene->program_ = flavour.program;
    view.scene_ = scene.get();
    return scene;
}

Scene::~Scene() {
    if (view_.scene_ == this) view_.scene_ = nullptr;
    view_.renderer().stop();
    releaseMetaballs(*field_);
}

void Scene::drawFrame(int steps) {
    Renderer& renderer = view_.renderer();
    renderer.beginFrame();
    if (steps > 0) updateMetaballField(*field_, steps, renderer.fieldDetail());
    renderer.drawSurface(field_->grid, field_->classification);
#ifdef TESSALOON_GL_CHECK
    stopOnGLErrors(program_);
#endif
}

void Scene::loseContext() { view_.renderer().stop(); }

bool Scene::restoreContext(const GLFlavour& flavour) { return view_.renderer().start(ramp_, flavour); }
