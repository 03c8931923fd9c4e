// The consumers the benchmarks hand the extraction walk, so that none of its work can be
// dropped: one counts what the walk finds and reads every vertex the triangles use; the
// other takes every vertex as the renderer does (position and ramp coordinate, in the
// order they are sent) and stores it, as a vertex buffer would.
#pragma once

#include <cstdint>

#include "render/surface.h"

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

struct ShadedVertexSink {
    // The demo's camera: gluLookAt from (0, 0, 20) towards (0, 0, -8), a pure translation.
    static constexpr float kModelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -20, 1};
    // Stores wrap around; a frame has about 10,000 vertices.
    static constexpr std::uint32_t kCapacity = 1u << 15;

    struct Stored {
        Vector3 position;
        float coordinate;
    };
    Stored vertices[kCapacity];
    std::uint32_t count = 0;

    void operator()(const CrossedCube& cube) {
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            store(cube.edges[t[0]]);
            store(cube.edges[t[2]]);
            store(cube.edges[t[1]]);
        }
    }
    void store(const EdgeVertex& v) {
        vertices[count++ & (kCapacity - 1)] = Stored{v.position, shadingCoordinate(kModelView, v.normal)};
    }
};
