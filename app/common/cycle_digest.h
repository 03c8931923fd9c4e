// FNV-1a digests of the raw float bits of one whole animation cycle and of a parsed ramp: the
// lines tessaloon-field-digest prints, shared with the web page's digest mode so that every
// build is held to the same bits by the same code.
#pragma once

#include <cstdio>

#include "field/metaballs.h"
#include "render/shading_ramp.h"

constexpr int kCycleFrames = 360;  // angle A returns to its start, and so does everything else

// Builds the sine table, lays out the grid and runs one cycle of a field as a scene starts it
// at settings, writing the sines, grid, balls and field lines to out (with verbose, a line per
// frame too); the grid storage is released after. A grid laid out in slabs (beyond
// CubeGrid::kMaxGridSize cells) stores no field: its "surface" line in place of "field"
// digests what the walk hands on each frame, every crossed cube and its triangles' corners.
// False, with nothing but the sines line written, when the grid storage cannot be had or the
// settings are refused.
bool printFieldDigests(std::FILE* out, bool verbose, const FieldSettings& settings = FieldSettings{});

// The "ramp 'LABEL' DIGEST" line of a ramp as read, the label quoted as an echoed value is
// (app/common/program_io.h); with verbose, every texel's bits first.
void printRampDigest(std::FILE* out, const char* label, const ShadingRamp& ramp, bool verbose);
