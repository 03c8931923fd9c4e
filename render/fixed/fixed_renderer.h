// The fixed-function renderer's pieces (render/fixed/fixed_renderer.cpp), for the tests and
// benchmarks that set up its state without a whole scene; everyone else takes it whole
// through fixedFunctionRenderer() (render/renderer.h).
#pragma once

#include "render/shading_ramp.h"

// The fixed GL state, set once after the window is shown.
void initGLState();
// Viewport and projection (gluPerspective) for a client area; a height of 0 is taken as 1.
// The model-view matrix is left current, as the identity.
void setFixedProjection(int width, int height);
// The model-view matrix of the camera (gluLookAt), replacing the current one.
void loadCamera();
// Uploads the ramp as the program's nearest-filtered 32-texel 1D texture, left bound.
void uploadShadingRamp(const ShadingRamp& ramp);
// Deletes the texture uploadShadingRamp made, in the context current now; nothing when none was made.
void unloadShadingRamp();
// The GL texture name made by uploadShadingRamp (0 before it runs and after unloadShadingRamp).
unsigned int shadingRampTexture();
