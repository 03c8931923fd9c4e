// Reading a screenshot of the demo's window: the grey background, the black outline, the
// greys of the shading ramp, and the pictures the end-to-end tests wait for.
#pragma once

#include <set>
#include <string>

#include "tests/support/x_window.h"

namespace tess_test {

// The clear colour 0.7, which is 178.5 of 255: a conversion may round it either way.
bool isBackground(const Rgb& p);
// Black, or near it where the outline's edge is smoothed.
bool isOutline(const Rgb& p);
bool isGrey(const Rgb& p);
bool samePicture(const Screenshot& a, const Screenshot& b);

// How one picture of a frame agrees with another of the same frame: the intersection over
// union of their non-background pixels, and the share of the pixels where both show a band
// (neither background nor outline) that show the same grey, within one level.
struct Agreement {
    double silhouette = 0.0;
    double bands = 0.0;
};
Agreement agreementOf(const Screenshot& a, const Screenshot& b);

// The background in all four corners. A picture under 8 x 8 (or none) never counts: it has
// no middle to show a surface in.
bool cornersAreBackground(const Screenshot& shot);

// The 8-bit greys the surface can show with the ramp file at rampPath: texels 0 to 14 (the
// shading coordinate stays within 0 ... 0.45), leaving out the levels that cannot be told
// from the outline or the background. Empty when the file cannot be read.
std::set<int> visibleBandLevels(const std::string& rampPath);

// --- The pictures the tests wait for ---------------------------------------------------------

// The clear colour in the top left corner: the window has shown at least one frame.
bool showsAFrame(const Screenshot& shot);

// Grey corners, and in the middle half both black outline and shaded surface.
bool showsOutlinedSurface(const Screenshot& shot);

// Grey corners, only greys anywhere, and in the middle half both black outline and at least
// two bands of levels.
bool showsToonSurface(const Screenshot& shot, const std::set<int>& levels);

// Grey corners and at least two of levels each covering a visible area somewhere: a ramp
// that was not found gives a black surface, which shows none of them.
bool showsBands(const Screenshot& shot, const std::set<int>& levels);

// Anything but the background in the rows above row: a picture that reaches that high.
bool drawsAboveRow(const Screenshot& shot, int row);

// A thousand black pixels or more anywhere: the outline, and the fill of a ramp that was not
// found, so a drawn surface whatever its shading.
bool showsBlackSurface(const Screenshot& shot);

}  // namespace tess_test
