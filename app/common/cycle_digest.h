// FNV-1a digests of the raw float bits of one whole animation cycle and of a parsed ramp: the
// lines tessaloon-field-digest prints, shared with the web page's digest mode so that every
// build is held to the same bits by the same code.
#pragma once

#include <cstdio>

#include "render/shading_ramp.h"

constexpr int kCycleFrames = 360;  // angle A returns to its start, and so does everything else

// Builds the sine table, lays out the grid and runs one cycle of a field as a scene starts it,
// writing the sines, grid, balls and field lines to out (with verbose, a line per
// frame too); the grid storage is released after. False, with nothing but the sines line
// written, when the grid storage cannot be had.
bool printFieldDigests(std::FILE* out, bool verbose);

// The "ramp 'LABEL' DIGEST" line of a ramp as read, the label quoted as an echoed value is
// (app/common/program_io.h); with verbose, every texel's bits first.
void printRampDigest(std::FILE* out, const char* label, const ShadingRamp& ramp, bool verbose);
