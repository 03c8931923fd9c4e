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

// The same walk over any lattice of n vertices a side held whole (x slowest, z fastest), its
// cubes' corners by lattice offsets: the reference for lattices beyond the grid's storage.
template <class Sink>
void extractSurfaceByLattice(const GridVertex* vertices, int n, float threshold, EdgeVertex (&edges)[kCubeEdgeCount],
                             Sink& sink) {
    const int g = n - 1;
    for (int c = g * g * g - 1; c >= 0; --c) {
        const int i = c / (g * g);
        const int j = c / g % g;
        const int k = c % g;
        const GridVertex* const base = vertices + (static_cast<long long>(i) * n + j) * n + k;
        int cubeIndex = 0;
        for (int corner = 0; corner < 8; ++corner) {
            if (base[surface_detail::cornerOffsetOf(corner, n)].value < threshold) cubeIndex |= 1 << corner;
        }
        const int mask = kEdgeTable[static_cast<std::size_t>(cubeIndex)];
        if (mask == 0) continue;
        for (int e = kCubeEdgeCount - 1; e >= 0; --e) {
            if ((mask & (1 << e)) == 0) continue;
            edges[e] = crossingOnEdge(base[surface_detail::cornerOffsetOf(kEdgeCorners[e][0], n)],
                                      base[surface_detail::cornerOffsetOf(kEdgeCorners[e][1], n)], threshold);
        }
        sink(CrossedCube{c, cubeIndex, edges, kTriangleTable[cubeIndex]});
    }
}
