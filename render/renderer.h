// The renderer seam: what a frame needs from whoever draws the surface. Two implement it,
// each a value owning its GL objects (makeRenderer makes the one a kind names):
// - FixedFunctionRenderer (render/fixed/): GL 1.1's fixed-function pipeline and the per-cube
//   stream of CubeGrid::drawSurface, exactly; the demo window's default.
// - ShaderRenderer (render/shaders/): GLSL programs and a few draw calls a frame, for WebGL 2
//   (the page) and desktop OpenGL 3.3.
// Every function is called on the thread the context is current on, never concurrently.
#pragma once

#include <memory>

#include "field/cube_grid.h"
#include "field/field_types.h"
#include "field/surface_classification.h"
#include "render/camera.h"
#include "render/shading_ramp.h"

// Which GL the renderer is started on: desktop OpenGL (the fixed-function renderer needs only
// GL 1.1; the shader renderer needs 3.3) or WebGL 2 (GLES 3.0).
enum class GLApi { kDesktop, kWebGL2 };

// A GL entry point as the context's get-proc-address returns it, before it is cast to its type.
using GLFunction = void (*)();
using GLGetProcAddress = GLFunction (*)(const char* name);

// What a renderer is started with besides its ramp: which GL, where its entry points are, and
// whose lines it writes.
struct GLFlavour {
    GLApi api = GLApi::kDesktop;
    // Where a desktop renderer finds the entry points newer than GL 1.1 (Windows' opengl32
    // exports no others); unused by the fixed-function renderer and on the page.
    GLGetProcAddress getProcAddress = nullptr;
    // The program every line on standard error begins with (the scene's own lines too).
    const char* program = "tessaloon";
};

// The program's renderers, as the command lines name them ("fixed", "shaders").
enum class RendererKind {
    kFixedFunction,  // the per-cube fixed-function stream
    kShaders,        // the shader renderer
};

class Renderer {
public:
    virtual ~Renderer() = default;

    // "fixed" or "shaders", as the command lines spell them.
    virtual const char* name() const = 0;
    // How much of the field drawSurface reads (field/field_types.h): a frame's update makes that
    // much. kNearSurface only for a renderer that reads the field through the walk alone.
    virtual FieldDetail fieldDetail() const = 0;
    // On the context current now: its GL state, programs and buffers, and the ramp (already
    // read) as its texture; false, after one line on standard error naming what failed. A size
    // resize was given before start is applied by start.
    virtual bool start(const ShadingRamp& ramp, const GLFlavour& flavour) = 0;
    // The drawing buffer's size in pixels (a height of 0 is taken as 1) and its pixels per CSS
    // pixel (1 on the desktop). May come before start, as a window's first resize does; it
    // must then need nothing start makes.
    virtual void resize(int width, int height, double pixelRatio) = 0;
    // Clear to the background and set the camera; no present.
    virtual void beginFrame(const Camera& camera) = 0;
    // The grid's surface from the words the field update has just made for it, at their
    // threshold; words made for another grid make the walk classify the grid itself. No
    // allocation in a frame like the last.
    virtual void drawSurface(const CubeGrid& grid, const SurfaceClassification& below) = 0;
    // Deletes what start made, in the context current now (with none current GL deletes
    // nothing, as the context's end does); harmless after a failed start and twice.
    virtual void stop() = 0;
};

// A new, unstarted renderer of the kind (render/renderers.cpp). The page's build has the
// shader renderer alone, and makes it for either kind.
std::unique_ptr<Renderer> makeRenderer(RendererKind kind);
