// The surface drawn with WebGL 2: a consumer of the same extraction walk as drawSurface that
// fills two vertex buffers a frame and draws them in two calls.
#pragma once

#include "field/cube_grid.h"
#include "render/camera_matrices.h"
#include "render/shading_ramp.h"

// Programs, buffers and the 32 x 1 ramp texture, on the current WebGL 2 context, which
// must have a depth buffer. False, after one line on standard error, when a shader fails.
bool startWebGlSurface(const ShadingRamp& ramp);
// The drawing buffer's size in device pixels and its pixels per CSS pixel, which scales the
// outline's width.
void resizeWebGlSurface(int width, int height, double pixelRatio);
// Clears to the background and draws the grid's surface at threshold: the outline pass, then
// the filled pass. Returns the triangle count.
int drawWebGlSurface(const CubeGrid& grid, float threshold);
// Deletes what startWebGlSurface made; harmless to repeat.
void stopWebGlSurface();
