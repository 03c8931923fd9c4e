// The shader renderer's GLSL sources (shader_sources.cpp), without their #version lines.
#pragma once

// The start both vertex shaders share: sentVertex(i), sent vertex i's texel.
extern const char* const kSentVertexSource;
// The filled pass: the front faces shaded from the ramp by their sent coordinate.
extern const char* const kFillVertexShader;
extern const char* const kFillFragmentShader;
// The outline pass: each outlined edge a screen-space quad, smoothed at its sides and ends.
extern const char* const kOutlineVertexShader;
extern const char* const kOutlineFragmentShader;
