// The field evaluation in its plainest order of operations, kept as the yardstick the shipped
// kernels are tested and benchmarked against. Not used by the program itself.
#pragma once

#include "field/cube_grid.h"
#include "field/metaballs.h"

// Zeroes every vertex in use, then adds the balls from the last to the first in turn, each over the vertices
// from the last to the first, rounding the value and normal in the grid after every ball.
void evaluateFieldBaseline(CubeGrid& grid, const Metaball* balls, int ballCount);
template <int kCount>
void evaluateFieldBaseline(CubeGrid& grid, const Metaball (&balls)[kCount]) {
    evaluateFieldBaseline(grid, balls, kCount);
}
