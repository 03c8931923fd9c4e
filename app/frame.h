// What a frame is, shared by the demo and the headless tools: the resize handler the window
// files call, the scene's start-up and shutdown and one frame's drawing, on the renderer the
// scene was started with (render/renderer.h). Nothing here calls GL itself.
#pragma once

#include "field/metaballs.h"
#include "render/renderer.h"

constexpr float kThreshold = kSurfaceThreshold;  // field value at which the surface is drawn

// The renderer handleResize and startScene go to, the fixed-function one until another is
// chosen. A window hands its first size to handleResize before startScene, so a shell that
// draws with another renderer chooses it before it makes the window.
void chooseRenderer(const Renderer& renderer);
// The client area's size, handed to the chosen renderer (a height of 0 is taken as 1): the
// fixed-function one sets the viewport and projection at once, the shader renderer keeps it
// for its start. startScene hands the last size to a renderer it starts that had not had it.
void handleResize(int width, int height);
// The sine table, the shading ramp read from data/shader.txt, the renderer started with it on
// the current context (with the flavour of GL it has), the grid with its balls and the field
// update's threads, fieldThreads of them (the caller among them; 0 for the program's usual
// count, defaultFieldThreadCount() in field/metaballs.h). False (after one line on standard
// error) when the renderer cannot start or the grid storage cannot be had.
bool startScene(int fieldThreads, const Renderer& renderer = fixedFunctionRenderer(),
                const GLFlavour& flavour = GLFlavour{});
// Gives back what startScene made: the field threads, the grid storage, and the renderer's GL
// objects in the context current now (a call with no context current deletes nothing, as the
// context's end does). Safe to call after a failed or no startScene, and twice.
void stopScene();
// Begin the frame (clear, camera), one field update of steps animation steps
// (updateMetaballField, with as much of the field as the renderer reads), draw the surface; no
// present. Built with TESSALOON_GL_CHECK, it then
// asks GL for errors and, when there are any but the driver's out of memory, names them on one
// line of standard error and aborts; with no context current it asks nothing.
void drawFrame(int steps = 1);
