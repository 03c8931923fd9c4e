// The renderer seam: what a frame needs from whoever draws the surface, one small table of
// functions per renderer. Two implement it:
//   fixedFunctionRenderer()  render/fixed/fixed_renderer.cpp: GL 1.1's fixed-function pipeline and
//                            the per-cube stream of CubeGrid::drawSurface, exactly; the default.
//   shaderRenderer()         render/shaders/shader_renderer.cpp: GLSL programs and a few draw calls a
//                            frame, for WebGL 2 (the page) and desktop OpenGL 3.3.
//
// What an implementation must do:
// - start: on the context current now, set its GL state, make its programs and buffers and
//   upload the ramp (already read, render/shading_ramp.h) as its texture; false, after one line
//   on standard error naming what failed, when it cannot. A size resize was given before start
//   is applied by start.
// - resize: take the drawing buffer's size in pixels (a height of 0 is taken as 1) and the
//   pixels per CSS pixel (1 on the desktop). It may come before start, as a window's first
//   resize does; it must then not need anything start makes.
// - beginFrame: clear to the background and set the camera; no present.
// - drawSurface: draw the grid's surface from the words the field update has just made for it
//   (field/surface_classification.h), at their threshold; words made for another grid make the
//   walk classify the grid itself. No allocation in a frame like the last.
// - stop: delete what start made, in the context current now (with none current, GL deletes
//   nothing, as the context's end does); harmless after a failed start and twice.
// - fieldDetail: how much of the field drawSurface reads (field/metaballs.h): the frame's
//   update makes that much. kNearSurface only for a renderer that reads the field through the
//   walk (render/walk/surface_walk.h) alone.
// Every function is called on the thread the context is current on, never concurrently.
#pragma once

#include "field/cube_grid.h"
#include "field/metaballs.h"
#include "field/surface_classification.h"
#include "render/shading_ramp.h"

// Which GL the renderer is started on: desktop OpenGL (the fixed-function renderer needs only
// GL 1.1; the shader renderer needs 3.3) or WebGL 2 (GLES 3.0).
enum class GLApi { kDesktop, kWebGL2 };

// A GL entry point as the context's get-proc-address returns it, before it is cast to its type.
using GLFunction = void (*)();
using GLGetProcAddress = GLFunction (*)(const char* name);

struct GLFlavour {
    GLApi api = GLApi::kDesktop;
    // Where a desktop renderer finds the entry points newer than GL 1.1 (Windows' opengl32
    // exports no others); unused by the fixed-function renderer and on the page.
    GLGetProcAddress getProcAddress = nullptr;
};

struct Renderer {
    const char* name;  // "fixed" or "shaders", as the command lines spell them
    bool (*start)(const ShadingRamp& ramp, const GLFlavour& flavour);
    void (*resize)(int width, int height, double pixelRatio);
    void (*beginFrame)();
    void (*drawSurface)(const CubeGrid& grid, const SurfaceClassification& below);
    void (*stop)();
    FieldDetail fieldDetail;
};

const Renderer& fixedFunctionRenderer();
const Renderer& shaderRenderer();
