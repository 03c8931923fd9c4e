// The consumers the benchmarks hand the extraction walk, so that none of its work can be
// dropped: one counts what the walk finds and reads every vertex the triangles use; the
// other keeps every vertex the triangles send, with its position and ramp coordinate.
#pragma once

#include "render/walk/surface_walk.h"

struct CountingSink {
    float sum = 0.0f;
    long long crossed = 0;
    long long triangles = 0;

    void operator()(const CrossedCube& cube) {
        ++crossed;
        int corners = 0;
        for (const int* t = cube.triangles; *t != -1; ++t, ++corners) {
            sum += cube.edges[*t].position.x + cube.edges[*t].normal.z;
        }
        triangles += corners / 3;
    }
};

// Builds an indexed vertex buffer, as a renderer feeding a GPU would: each crossed edge of
// a cube once (its position and normal), and every vertex the triangles send, in the order
// they are sent (t0, t2, t1), as an index into it. shade() then gives every stored vertex its
// ramp coordinate at once.
struct ShadedVertexSink {
    // The demo's camera: gluLookAt from (0, 0, 20) towards (0, 0, -8), a pure translation.
    static constexpr float kModelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -20, 1};
    // A frame has about 7,000 distinct vertices and 10,000 sent; fuller buffers are shaded
    // and started again. A cube adds at most 12 and 15.
    static constexpr int kCapacity = 1 << 15;

    Vector3 positions[kCapacity];
    Vector3 normals[kCapacity];
    float coordinates[kCapacity];
    int indices[kCapacity];
    int vertexCount = 0;
    int indexCount = 0;
    long long sent = 0;

    void operator()(const CrossedCube& cube) {
        if (vertexCount > kCapacity - kCubeEdgeCount || indexCount > kCapacity - 15) shade();
        int slot[kCubeEdgeCount];
        for (int mask = kEdgeTable[static_cast<std::size_t>(cube.cubeIndex)]; mask != 0; mask &= mask - 1) {
            const int e = __builtin_ctz(static_cast<unsigned>(mask));
            slot[e] = vertexCount;
            positions[vertexCount] = cube.edges[e].position;
            normals[vertexCount] = cube.edges[e].normal;
            ++vertexCount;
        }
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            indices[indexCount] = slot[t[0]];
            indices[indexCount + 1] = slot[t[2]];
            indices[indexCount + 2] = slot[t[1]];
            indexCount += 3;
        }
    }
    void shade() {
        shadingCoordinates(kModelView, normals, vertexCount, coordinates);
        sent += indexCount;
        vertexCount = 0;
        indexCount = 0;
    }
};
