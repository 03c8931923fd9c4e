// The marching-cubes tables, written for the cube corner numbering of field/cube_grid.h:
// which corners each edge joins, which edges a cube index crosses, and its triangles.
#pragma once

#include <array>

constexpr int kCubeEdgeCount = 12;
constexpr int kCubeIndexCount = 256;  // one per pattern of corners below the threshold
constexpr int kTriangleRowLength = 16;  // up to five triangles, then -1

// The two corners at the ends of each edge, first corner first.
inline constexpr int kEdgeCorners[kCubeEdgeCount][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0},  // the ring at i
    {4, 5}, {5, 6}, {6, 7}, {7, 4},  // the ring at i + 1
    {0, 4}, {1, 5}, {2, 6}, {3, 7},  // the edges along x joining the rings
};

// Bit e is set when the corners of edge e fall on different sides of the threshold in
// cubeIndex; derived from kEdgeCorners so the two tables cannot disagree.
constexpr int crossedEdges(int cubeIndex) {
    int mask = 0;
    for (int e = 0; e < kCubeEdgeCount; ++e) {
        const int a = (cubeIndex >> kEdgeCorners[e][0]) & 1;
        const int b = (cubeIndex >> kEdgeCorners[e][1]) & 1;
        if (a != b) mask |= 1 << e;
    }
    return mask;
}

constexpr std::array<int, kCubeIndexCount> makeEdgeTable() {
    std::array<int, kCubeIndexCount> table{};
    for (int i = 0; i < kCubeIndexCount; ++i) table[static_cast<std::size_t>(i)] = crossedEdges(i);
    return table;
}

inline constexpr std::array<int, kCubeIndexCount> kEdgeTable = makeEdgeTable();

// Row i: the triangles of cube index i as edge numbers, three per triangle, ended by -1.
// Drawn as t0, t2, t1, each triangle turns counter-clockwise towards the corners below.
extern const int kTriangleTable[kCubeIndexCount][kTriangleRowLength];
