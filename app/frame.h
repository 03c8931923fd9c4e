// What a frame is, shared by the demo and the headless tools: the fixed GL state, the resize
// handler, the camera, the scene's start-up and shutdown and one frame's drawing.
#pragma once

#include "field/metaballs.h"

constexpr float kThreshold = kSurfaceThreshold;  // field value at which the surface is drawn

// Viewport and projection for a client area; a height of 0 is taken as 1.
void handleResize(int width, int height);
// The fixed GL state set once after the window is shown.
void initGLState();
// initGLState, then the sine table, the shading ramp, the grid with its balls and the field
// update's threads, fieldThreads of them (the caller among them; 0 for the program's usual
// count, defaultFieldThreadCount() in field/metaballs.h). False (after one line on standard
// error) when the grid storage cannot be had.
bool startScene(int fieldThreads);
// Gives back what startScene made: the field threads, the grid storage, and the ramp texture
// in the context current now (a call with no context current deletes nothing, as the
// context's end does).
// Safe to call after a failed or no startScene, and twice.
void stopScene();
// The model-view matrix of the demo's camera, replacing the current one.
void loadCamera();
// Clear, camera, one field update of steps animation steps (updateMetaballField), bind the
// ramp and draw the surface; no present. Built with TESSALOON_GL_CHECK, it then asks GL for
// errors and, when there are any but the driver's out of memory, names them on one line of
// standard error and aborts; with no context current it asks nothing.
void drawFrame(int steps = 1);
