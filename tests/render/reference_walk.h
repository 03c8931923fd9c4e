// The straightforward marching-cubes walk, through each cube's eight corner references:
// the reference the fast classification of extractSurface is checked and timed against.
#pragma once

#include "field/cube_grid.h"
#include "render/surface.h"

template <class Sink>
void extractSurfaceByCorners(const CubeGrid& grid, float threshold, EdgeVertex (&edges)[kCubeEdgeCount],
                             Sink& sink) {
    for (int c = grid.cubeCount - 1; c >= 0; --c) {
        const GridCube& cube = grid.cubes[c];
        int cubeIndex = 0;
        for (int corner = 0; corner < 8; ++corner) {
            if (cube.corners[corner]->value < threshold) cubeIndex |= 1 << corner;
        }
        const int mask = kEdgeTable[static_cast<std::size_t>(cubeIndex)];
        if (mask == 0) continue;
        interpolateCrossedEdges(cube.corners, mask, threshold, edges);
        sink(CrossedCube{c, cubeIndex, edges, kTriangleTable[cubeIndex]});
    }
}
