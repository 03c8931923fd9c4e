// Consumers of the extraction walk for tests: one keeps every crossed cube with its
// triangles as emitted (t0, t2, t1), one flattens the same into a bit stream to compare.
#pragma once

#include <cstdint>
#include <vector>

#include "render/walk/surface_walk.h"
#include "tests/math/float_bits.h"

struct RecordedCube {
    int cube = 0;
    int cubeIndex = 0;
    std::vector<EdgeVertex> vertices;  // three per triangle, in the order they are sent
};

struct RecordingSink {
    std::vector<RecordedCube> cubes;

    void operator()(const CrossedCube& crossed) {
        RecordedCube recorded;
        recorded.cube = crossed.cube;
        recorded.cubeIndex = crossed.cubeIndex;
        for (const int* t = crossed.triangles; *t != -1; t += 3) {
            recorded.vertices.push_back(crossed.edges[t[0]]);
            recorded.vertices.push_back(crossed.edges[t[2]]);
            recorded.vertices.push_back(crossed.edges[t[1]]);
        }
        cubes.push_back(recorded);
    }
};

// Everything a consumer can see, as raw bits, so two walks compare exactly (NaN and -0 too).
struct StreamSink {
    std::vector<std::uint32_t> words;

    void operator()(const CrossedCube& crossed) {
        words.push_back(static_cast<std::uint32_t>(crossed.cube));
        words.push_back(static_cast<std::uint32_t>(crossed.cubeIndex));
        for (const int* t = crossed.triangles; *t != -1; t += 3) {
            push(crossed.edges[t[0]]);
            push(crossed.edges[t[2]]);
            push(crossed.edges[t[1]]);
        }
    }

    void push(const EdgeVertex& v) {
        const float components[6] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z};
        for (float c : components) words.push_back(floatBits(c));
    }
};
