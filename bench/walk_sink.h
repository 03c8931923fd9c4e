// The consumer the benchmarks hand the extraction walk: it counts what the walk finds and
// reads every vertex the triangles use, so that none of the interpolation can be dropped.
#pragma once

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
