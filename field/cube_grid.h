// CubeGrid: the sampling lattice over [-10, 10]^3 and its cells, with fixed-capacity storage.
#pragma once

#include <cstddef>
#include <cstdio>

#include "field/field_types.h"

#include "math/vector3.h"

struct GridVertex {
    Vector3 position;
    float value = 0.0f;  // rewritten every frame by the field update
    Vector3 normal;      // unnormalised; rewritten every frame by the field update
};

// The field's kernels and the surface walk read a vertex's floats in runs (position and value,
// value and normal), and GL reads a position as three consecutive floats.
static_assert(offsetof(GridVertex, value) == 3 * sizeof(float) &&
                  offsetof(GridVertex, normal) == offsetof(GridVertex, value) + sizeof(float) &&
                  sizeof(Vector3) == 3 * sizeof(float),
              "a vertex is the floats x, y, z, value, nx, ny, nz");

// Corner c of the cell at lattice position (i, j, k) is the vertex at
//   0 (i, j, k)     1 (i, j, k+1)     2 (i, j+1, k+1)     3 (i, j+1, k)
//   4 (i+1, j, k)   5 (i+1, j, k+1)   6 (i+1, j+1, k+1)   7 (i+1, j+1, k)
// The renderer's edge and triangle tables are written for this numbering.
struct SurfaceClassification;

class FieldSlabs;

struct GridCube {
    GridVertex* corners[8];
};

class CubeGrid {
public:
    // Storage is always made for this many cells per axis, whatever size is laid out.
    static constexpr int kMaxGridSize = 60;
    static constexpr int kVertexCapacity = (kMaxGridSize + 1) * (kMaxGridSize + 1) * (kMaxGridSize + 1);
    static constexpr int kCubeCapacity = kMaxGridSize * kMaxGridSize * kMaxGridSize;

    CubeGrid() = default;
    ~CubeGrid();
    CubeGrid(const CubeGrid&) = delete;
    CubeGrid& operator=(const CubeGrid&) = delete;

    // Obtains both arrays at full capacity; false when either cannot be had (nothing is kept then).
    bool createStorage();
    // Lays out (gridSize + 1)^3 vertices and gridSize^3 cubes; x slowest, z fastest.
    // Refuses (false, grid unchanged) a size below 1 or, up to kMaxGridSize, a grid without
    // storage. A size beyond kMaxGridSize, up to kMostCells, is laid out in slabs instead, without the
    // storage: no vertex and no cube is stored (both counts 0), and slabs holds what the field
    // update leaves for the walk (false when that cannot be had).
    bool build(int gridSize);
    // The layout in slabs at any size 1 ... kMostCells (the same bits as a stored layout's).
    bool buildInSlabs(int gridSize);
    // Frees both arrays and zeroes both counts; harmless to repeat.
    void releaseStorage();

    // Draws the surface where the field equals threshold (the renderer defines this).
    void drawSurface(float threshold) const;
    // The same, from the below words the field update has just made for this grid
    // (field/surface_classification.h), at their threshold.
    void drawSurface(const SurfaceClassification& below) const;

    // Cells per axis of the current layout, derived from the cube count (0 before build), or
    // of the layout in slabs.
    int gridSize() const;
    // Lattice coordinate index of an axis of gridSize cells, spanning -10 ... +10.
    static float coordinate(int index, int gridSize);

    // The layout in slabs, or null.
    FieldSlabs* slabs = nullptr;

    int vertexCount = 0;
    GridVertex* vertices = nullptr;
    int cubeCount = 0;
    GridCube* cubes = nullptr;
};

// The line every program prints on standard error when createStorage fails, after its name.
inline void reportNoGridStorage(const char* program) {
    std::fprintf(stderr, "%s: cannot allocate the cube grid storage\n", program);
}
