// A hand-set grid for the surface tests: storage, a layout at a small size, and access to
// vertices by lattice position and to the corners of the single cube of a size-1 grid.
#pragma once

#include <stdexcept>

#include "field/cube_grid.h"

class SmallGrid {
public:
    // Every value starts at fill; normals stay zero until a test sets them.
    explicit SmallGrid(int size, float fill = 2.0f) : size_(size) {
        if (!grid_.createStorage() || !grid_.build(size)) throw std::runtime_error("no grid storage");
        for (int v = 0; v < grid_.vertexCount; ++v) grid_.vertices[v].value = fill;
    }

    CubeGrid& grid() { return grid_; }
    int size() const { return size_; }

    GridVertex& at(int i, int j, int k) {
        const int n = size_ + 1;
        return grid_.vertices[(i * n + j) * n + k];
    }

    // Corner c of cube 0, by the numbering of GridCube.
    GridVertex& corner(int c) { return *grid_.cubes[0].corners[c]; }

    void setAllValues(float value) {
        for (int v = 0; v < grid_.vertexCount; ++v) grid_.vertices[v].value = value;
    }

    // Shrinks the lattice's positions, so a size-1 cube of side 20 fits the shell's view.
    void scalePositions(float factor) {
        for (int v = 0; v < grid_.vertexCount; ++v) {
            Vector3& p = grid_.vertices[v].position;
            p = Vector3(p.x * factor, p.y * factor, p.z * factor);
        }
    }

    // Values for one cube index of cube 0: below corners get below, the others above.
    void setCubeIndex(int cubeIndex, float below = 0.0f, float above = 2.0f) {
        for (int c = 0; c < 8; ++c) corner(c).value = (cubeIndex >> c) & 1 ? below : above;
    }

private:
    CubeGrid grid_;
    int size_;
};
