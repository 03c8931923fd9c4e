// What the picture looks like, whichever renderer draws it: the background, the outline's
// width and the light the ramp coordinate is taken against.
#pragma once

// The background: a light grey, cleared with an alpha of 0.
constexpr float kBackgroundGrey = 0.7f;
constexpr float kBackgroundAlpha = 0.0f;

// The outline's width in pixels (on the page, CSS pixels).
constexpr float kOutlineWidth = 10.1f;

// z of the eye-space light vector (0, 0, 0.45): the shading coordinate never exceeds it.
constexpr float kLightZ = 0.45f;
