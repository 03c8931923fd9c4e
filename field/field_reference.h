// The field evaluation exactly as the text orders it, kept as the yardstick the shipped
// kernels are tested and benchmarked against. Not used by the program itself.
#pragma once

#include "field/cube_grid.h"
#include "field/metaballs.h"

// Zeroes every vertex in use, then adds the balls 2, 1, 0 in turn, each over the vertices
// from the last to the first, rounding the value and normal in the grid after every ball.
void evaluateFieldBaseline(CubeGrid& grid, const Metaball (&balls)[kMetaballCount]);
