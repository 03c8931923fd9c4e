// The shader renderer: the surface drawn by GLSL programs, for WebGL 2 (the page) and desktop
// OpenGL 3.3 (the window, the screensavers and the snapshot tool).
// - the fixed renderer's triangles in its order (t0, t2, t1), each vertex with the same ramp
//   coordinate computed on the processor, shaded in bulk;
// - only what can show is sent: the faces towards the eye, then the back faces with an edge on
//   the contour (render/walk/surface_contour.h), as one float texture read by gl_VertexID;
// - a frame is one upload and two draw calls: the fill, then the outline as screen-space quads
//   10.1 px wide times the pixel ratio, smoothed over a pixel, with rounded ends;
// - the camera's matrices computed (render/camera.h); the ramp a 32 x 1 texture of 8-bit levels;
// - its GLSL in shader_sources.cpp, its entry points beyond GL 1.1 in shader_gl.h.
// Where it differs from FixedFunctionRenderer: no matrix stack, no line mode and no wide lines,
// so the outline is the contour's alone (docs/architecture.md says why the picture is the same).
#pragma once

#include <memory>

#include "render/renderer.h"

class ShaderRenderer final : public Renderer {
public:
    ShaderRenderer();
    ~ShaderRenderer() override;
    ShaderRenderer(const ShaderRenderer&) = delete;
    ShaderRenderer& operator=(const ShaderRenderer&) = delete;

    const char* name() const override { return "shaders"; }
    // Everything it draws comes through the walk, on the update's words.
    FieldDetail fieldDetail() const override { return FieldDetail::kNearSurface; }
    bool start(const ShadingRamp& ramp, const GLFlavour& flavour) override;
    void resize(int width, int height, double pixelRatio) override;
    void beginFrame(const Camera& camera) override;
    void drawSurface(const CubeGrid& grid, const SurfaceClassification& below) override;
    void stop() override;

private:
    struct State;  // its GL objects, sizes and the frame's buffers
    std::unique_ptr<State> state_;
};
