// CubeGrid storage and layout: both arrays are obtained once at full capacity, and a
// layout only writes positions and corner references inside them.
#include "field/cube_grid.h"

#include <new>

namespace {

// Lattice coordinate of an index on an axis of gridSize cells, spanning -10 ... +10.
float latticeCoordinate(int index, int gridSize) {
    return static_cast<float>((static_cast<double>(index) * 20.0) / static_cast<double>(gridSize) - 10.0);
}

}  // namespace

CubeGrid::~CubeGrid() {
    releaseStorage();
}

bool CubeGrid::createStorage() {
    // A second call must not strand the arrays already held.
    releaseStorage();

    // Every vertex is constructed (zero position, value and normal); the cubes are left
    // unset because build writes all eight references of every cube it lays out.
    GridVertex* newVertices = new (std::nothrow) GridVertex[kVertexCapacity];
    if (newVertices == nullptr) {
        return false;
    }
    GridCube* newCubes = new (std::nothrow) GridCube[kCubeCapacity];
    if (newCubes == nullptr) {
        delete[] newVertices;
        return false;
    }
    vertices = newVertices;
    cubes = newCubes;
    return true;
}

bool CubeGrid::build(int gridSize) {
    // A larger size would write past the fixed-capacity arrays, and 0 would divide by zero.
    if (gridSize < 1 || gridSize > kMaxGridSize || vertices == nullptr || cubes == nullptr) {
        return false;
    }

    const int n = gridSize + 1;
    vertexCount = n * n * n;
    for (int i = 0; i < n; ++i) {
        const float x = latticeCoordinate(i, gridSize);
        for (int j = 0; j < n; ++j) {
            const float y = latticeCoordinate(j, gridSize);
            for (int k = 0; k < n; ++k) {
                vertices[(i * n + j) * n + k].position = Vector3(x, y, latticeCoordinate(k, gridSize));
            }
        }
    }

    cubeCount = gridSize * gridSize * gridSize;
    for (int i = 0; i < gridSize; ++i) {
        for (int j = 0; j < gridSize; ++j) {
            for (int k = 0; k < gridSize; ++k) {
                GridVertex* const base = vertices + ((i * n + j) * n + k);
                // The vertex one step along x; steps along y and z are n and 1.
                GridVertex* const x1 = base + n * n;
                GridCube& cube = cubes[(i * gridSize + j) * gridSize + k];
                cube.corners[0] = base;
                cube.corners[1] = base + 1;
                cube.corners[2] = base + n + 1;
                cube.corners[3] = base + n;
                cube.corners[4] = x1;
                cube.corners[5] = x1 + 1;
                cube.corners[6] = x1 + n + 1;
                cube.corners[7] = x1 + n;
            }
        }
    }
    return true;
}

void CubeGrid::releaseStorage() {
    delete[] vertices;
    vertices = nullptr;
    vertexCount = 0;
    delete[] cubes;
    cubes = nullptr;
    cubeCount = 0;
}

int CubeGrid::gridSize() const {
    for (int size = 1; size <= kMaxGridSize; ++size) {
        if (size * size * size == cubeCount) {
            return size;
        }
    }
    return 0;
}
