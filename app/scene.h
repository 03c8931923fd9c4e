// The scene: everything a frame draws, as one value every front end (the shell, the page, the
// snapshot tool) starts and draws through the same calls.
// - SceneView: the renderer and the drawing buffer's size, made before the window, whose
//   creation hands it the first size;
// - Scene: the field (grid, balls, sines, animation, words), the ramp and the started renderer,
//   made only by Scene::start on a view once its context is current, ended by its destructor;
// - Scene::drawFrame: begin the frame, the field update, the surface; no present.
// Nothing here knows which platform it runs on, nor which GL: the renderers make every GL call.
#pragma once

#include <memory>

#include "app/scene_settings.h"
#include "app/viewer_controls.h"
#include "field/metaballs.h"
#include "render/renderer.h"

constexpr float kThreshold = kSurfaceThreshold;  // field value at which the surface is drawn

// Where a scene is drawn: the renderer of a kind and the size it draws at. Every size goes to
// the renderer at once (the fixed-function one sets the viewport and projection then; the
// shader renderer keeps it for its start), and the last is kept for a renderer started later.
class Scene;

class SceneView {
public:
    explicit SceneView(RendererKind kind = RendererKind::kFixedFunction);
    SceneView(const SceneView&) = delete;
    SceneView& operator=(const SceneView&) = delete;

    // The drawing buffer's size in pixels (a height of 0 is taken as 1 by the renderers) and its
    // pixels per CSS pixel (1 on the desktop).
    void resize(int width, int height, double pixelRatio = 1.0);
    double pixelRatio() const { return pixelRatio_; }
    RendererKind rendererKind() const { return kind_; }
    Renderer& renderer() { return *renderer_; }
    // The scene drawn in this view now, from its start to its end; null outside them.
    const Scene* scene() const { return scene_; }

private:
    friend class Scene;
    // A renderer of another kind in place of this one, unstarted, handed the last size.
    void useRenderer(RendererKind kind);

    RendererKind kind_;
    std::unique_ptr<Renderer> renderer_;
    const Scene* scene_ = nullptr;
    bool sized_ = false;
    int width_ = 0;
    int height_ = 0;
    double pixelRatio_ = 1.0;
};

class Scene {
public:
    // On the view's context, current now: the renderer of kind (the view's own, or one it
    // switches to, as when the context could not give the kind the view was made for) started
    // with the ramp (read by the caller) and the flavour of GL, then the field laid out at the
    // settings' sizes with its threads. Null, after one line on standard error, when the
    // renderer cannot start or the grid storage cannot be had; what was made is given back.
    static std::unique_ptr<Scene> start(SceneView& view, RendererKind kind, const ShadingRamp& ramp,
                                        const GLFlavour& flavour, const SceneSettings& settings = SceneSettings{});
    // Gives back the field threads, the grid storage, and the renderer's GL objects in the
    // context current now (with none current GL deletes nothing, as the context's end does).
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Begin the frame (clear, camera), one field update of steps animation steps (as much of
    // the field as the renderer reads; none for 0, the field drawn as it stands unless
    // changeField changed it), draw the surface; no present. Built with TESSALOON_GL_CHECK, it then asks GL for errors and, when
    // there are any but the driver's out of memory, names them on one line of standard error
    // and aborts; with no context current it asks nothing.
    void drawFrame(int steps = 1);

    // The renderer lost its context (the page's WebGL context taken away): its objects are let
    // go. restoreContext makes them again on the context current now, from the kept ramp.
    void loseContext();
    bool restoreContext(const GLFlavour& flavour);

    // The field at other settings, from the next frame on: the threshold in place; other cells
    // or balls lay the field out again (its storage and threads given back and made anew,
    // never in a frame), the animation going on from the step it stood on, the balls where a
    // field laid out so from the start would have them at that step. False, after one line on
    // standard error, when that layout cannot be had: the field is then laid out as before.
    bool changeField(const FieldSettings& settings);

    // The camera the frames are drawn from: the default's until a viewer turns it.
    void setCamera(const Camera& camera) { camera_ = camera; }
    const Camera& camera() const { return camera_; }

    MetaballField& field() { return *field_; }
    const MetaballField& field() const { return *field_; }
    Renderer& renderer() { return view_.renderer(); }
    const ShadingRamp& ramp() const { return ramp_; }

private:
    Scene(SceneView& view, const ShadingRamp& ramp);

    SceneView& view_;
    int fieldThreads_ = 0;
    bool fieldChanged_ = false;  // the next frame updates the field even without a step
    ShadingRamp ramp_;
    std::unique_ptr<MetaballField> field_;
    Camera camera_;
    const char* program_ = "tessaloon";  // the flavour's, for the frame's error check
};

// What the viewer's controls changed (ViewerChange bits) taken to the scene: the field laid out
// anew, or the controls told the layout the scene kept where the new one cannot be had; the
// camera turned. The speed and the pause are the controls' own (ViewerControls::stepsFor).
void applyViewerChanges(Scene& scene, ViewerControls& controls, unsigned changes);
