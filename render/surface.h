// Marching-cubes extraction of the grid's surface, kept apart from its GL emission so
// that tests and benchmarks can walk the same triangles with other consumers.
#pragma once

#include "field/cube_grid.h"
#include "math/vector3.h"

struct EdgeVertex {
    Vector3 position;
    Vector3 normal;
};

// Filled at start of CubeGrid::drawSurface; the walk and its consumers are declared here.
