// The straightforward marching-cubes walk, through each cube's eight corner references and
// one edge at a time: the reference the fast classification and interpolation of
// extractSurface are checked and timed against.
#pragma once

#include "field/cube_grid.h"
#include "render/walk/surface_walk.h"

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
        for (int e = kCubeEdgeCount - 1; e >= 0; --e) {
            if ((mask & (1 << e)) == 0) continue;
            edges[e] = crossingOnEdge(*cube.corners[kEdgeCorners[e][0]], *cube.corners[kEdgeCorners[e][1]], threshold);
        }
        sink(CrossedCube{c, cubeIndex, edges, kTriangleTable[cubeIndex]});
    }
}
