// CubeGrid storage and layout: both arrays are obtained once at full capacity, and a
// layout only writes positions and corner references inside them.
#include "field/cube_grid.h"

#include <new>

#include "field/field_evaluation.h"

float CubeGrid::coordinate(int index, int gridSize) {
    return static_cast<float>((static_cast<double>(index) * 20.0) / static_cast<double>(gridSize) - 10.0);
}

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

bool CubeGrid::buildInSlabs(int gridSize) {
    if (gridSize < 1 || gridSize > kMostCells) return false;
    if (slabs != nullptr && slabs->points() == gridSize + 1) return true;
    FieldSlabs* const made = FieldSlabs::make(gridSize);
    if (made == nullptr) return false;
    delete slabs;
    slabs = made;
    vertexCount = 0;
    cubeCount = 0;
    return true;
}

bool CubeGrid::build(int gridSize) {
    if (gridSize > kMaxGridSize) return buildInSlabs(gridSize);
    // 0 would divide by zero.
    if (gridSize < 1 || vertices == nullptr || cubes == nullptr) {
        return false;
    }
    delete slabs;
    slabs = nullptr;

    const int n = gridSize + 1;
    vertexCount = n * n * n;
    for (int i = 0; i < n; ++i) {
        const float x = coordinate(i, gridSize);
        for (int j = 0; j < n; ++j) {
            const float y = coordinate(j, gridSize);
            for (int k = 0; k < n; ++k) {
                vertices[(i * n + j) * n + k].position = Vector3(x, y, coordinate(k, gridSize));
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
    delete slabs;
    slabs = nullptr;
    delete[] vertices;
    vertices = nullptr;
    vertexCount = 0;
    delete[] cubes;
    cubes = nullptr;
    cubeCount = 0;
}

int CubeGrid::gridSize() const {
    if (slabs != nullptr) return slabs->points() - 1;
    for (int size = 1; size <= kMaxGridSize; ++size) {
        if (size * size * size == cubeCount) {
            return size;
        }
    }
    return 0;
}
