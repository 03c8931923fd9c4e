// The fixed-function renderer: OpenGL 1.1's pipeline, the GLU camera and the per-cube stream of
// CubeGrid::drawSurface (fixed_surface.cpp), exactly as the demo has always drawn.
// - FixedFunctionRenderer: the seam (render/renderer.h) over the pieces below, its ramp texture
//   its one GL object;
// - the pieces themselves, for tests and benchmarks that set up its state without a scene.
// Where it differs from ShaderRenderer: GL keeps the matrices (gluPerspective, gluLookAt), the
// ramp is a 1D texture of float texels, and every crossed cube is sent at once in immediate
// mode, its filled triangles and then its back faces as 10.1-pixel smoothed lines: thousands
// of small batches a frame where the shader renderer makes a few draw calls.
#pragma once

#include "render/renderer.h"
#include "render/shading_ramp.h"

class FixedFunctionRenderer final : public Renderer {
public:
    ~FixedFunctionRenderer() override = default;
    const char* name() const override { return "fixed"; }
    // The per-cube stream classifies every cube from its corners' values.
    FieldDetail fieldDetail() const override { return FieldDetail::kEveryVertex; }
    bool start(const ShadingRamp& ramp, const GLFlavour& flavour) override;
    void resize(int width, int height, double pixelRatio) override;
    void beginFrame(const Camera& camera) override;
    void drawSurface(const CubeGrid& grid, const SurfaceClassification& below) override;
    void stop() override;

    // The ramp's texture name (0 before start and after stop).
    unsigned int rampTexture() const { return rampTexture_; }

private:
    unsigned int rampTexture_ = 0;
};

// Whether the context current now offers GL 1.1's fixed-function pipeline: a context before 3.0,
// a 3.0 one that is not forward-compatible, a 3.1 one with GL_ARB_compatibility, a later one of
// the compatibility profile; true with no context current. start refuses a context without it.
bool fixedFunctionPipelineOffered();

// The fixed GL state, set once after the window is shown.
void initGLState();
// Viewport and projection (gluPerspective) for a client area; a height of 0 is taken as 1.
// The model-view matrix is left current, as the identity.
void setFixedProjection(int width, int height);
// The model-view matrix of the camera (gluLookAt), replacing the current one.
void loadCamera(const Camera& camera = Camera{});
// Uploads the ramp as a nearest-filtered 32-texel 1D texture, left bound; its name.
unsigned int uploadShadingRamp(const ShadingRamp& ramp);
// Deletes a texture uploadShadingRamp made, in the context current now, and zeroes its name;
// nothing for 0.
void deleteShadingRamp(unsigned int& texture);
