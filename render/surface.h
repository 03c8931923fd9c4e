// Marching-cubes extraction of the grid's surface, kept apart from its GL emission so
// that tests and benchmarks can walk the same triangles with other consumers.
#pragma once

#include <cstddef>

#include "field/cube_grid.h"
#include "math/vector3.h"
#include "render/surface_tables.h"

struct EdgeVertex {
    Vector3 position;
    Vector3 normal;
};

// One cube the surface passes through, as the walk hands it to its consumer.
struct CrossedCube {
    int cube;                 // position in CubeGrid::cubes
    int cubeIndex;            // bit c set when corner c is below the threshold
    const EdgeVertex* edges;  // 12 entries, meaningful only for the edges this cube crosses
    const int* triangles;     // kTriangleTable[cubeIndex]: edge triples ended by -1
};

// z of the eye-space light vector (0, 0, 0.45): the shading coordinate never exceeds it.
constexpr float kLightZ = 0.45f;

// The point at parameter f from a towards b; each component is carried in double and
// rounded once, where it is stored.
inline Vector3 interpolated(const Vector3& a, const Vector3& b, double f) {
    return Vector3(static_cast<float>(double(a.x) + (double(b.x) - double(a.x)) * f),
                   static_cast<float>(double(a.y) + (double(b.y) - double(a.y)) * f),
                   static_cast<float>(double(a.z) + (double(b.z) - double(a.z)) * f));
}

// The crossing point and normal of every edge in mask, from edge 11 down to 0. An edge is
// in the mask only when exactly one of its corners is below the threshold, so the two
// values differ and the divisor is never 0.
inline void interpolateCrossedEdges(const GridVertex* const (&corners)[8], int mask, float threshold,
                                    EdgeVertex (&edges)[kCubeEdgeCount]) {
    for (int e = kCubeEdgeCount - 1; e >= 0; --e) {
        if ((mask & (1 << e)) == 0) continue;
        const GridVertex& a = *corners[kEdgeCorners[e][0]];
        const GridVertex& b = *corners[kEdgeCorners[e][1]];
        const double f = (double(threshold) - double(a.value)) / (double(b.value) - double(a.value));
        edges[e].position = interpolated(a.position, b.position, f);
        edges[e].normal = interpolated(a.normal, b.normal, f);
    }
}

// The ramp coordinate of a vertex: its normal taken into eye space by the upper 3 x 3 of
// the column-major model-view matrix (each component in double, rounded once), normalised,
// dotted with the light and clamped at 0 from below. A zero normal gives 0.
inline float shadingCoordinate(const float (&modelView)[16], const Vector3& normal) {
    const double nx = normal.x;
    const double ny = normal.y;
    const double nz = normal.z;
    auto row = [&](int r) {
        return static_cast<float>(double(modelView[r]) * nx + double(modelView[r + 4]) * ny +
                                  double(modelView[r + 8]) * nz);
    };
    Vector3 u(row(0), row(1), row(2));
    u.normalize();
    const float s = dot(u, Vector3(0.0f, 0.0f, kLightZ));
    return s < 0.0f ? 0.0f : s;
}

namespace surface_detail {

// A cube's corners lie on two faces across z: corners 0, 3, 4, 7 at k and 1, 2, 5, 6 at
// k + 1. A face code holds the below bits of (i, j), (i, j+1), (i+1, j), (i+1, j+1) in bits
// 0 ... 3; these spread one to the cube-index bits of either face.
struct FaceBits {
    int nearFace[16];  // the face at k
    int farFace[16];   // the face at k + 1
};

constexpr FaceBits makeFaceBits() {
    FaceBits bits{};
    constexpr int nearCorners[4] = {0, 3, 4, 7};
    constexpr int farCorners[4] = {1, 2, 5, 6};
    for (int code = 0; code < 16; ++code) {
        for (int q = 0; q < 4; ++q) {
            if ((code & (1 << q)) == 0) continue;
            bits.nearFace[code] |= 1 << nearCorners[q];
            bits.farFace[code] |= 1 << farCorners[q];
        }
    }
    return bits;
}

inline constexpr FaceBits kFaceBits = makeFaceBits();

}  // namespace surface_detail

// Walks the cubes of a grid laid out by CubeGrid::build from the last index down to 0 and
// hands every cube the surface at threshold crosses to sink, as a CrossedCube whose edge
// entries have just been interpolated into the caller's scratch array.
//
// Classification reads the vertex values through their lattice offsets rather than the
// cubes' eight corner references: walking k downwards, the face at k + 1 of one cube is
// the face at k of the one before, so each cube compares four values instead of eight, a
// uniform cube is passed over before any table is read, and the cube array is never
// touched. A value equal to the threshold is not below it.
template <class Sink>
void extractSurface(const CubeGrid& grid, float threshold, EdgeVertex (&edges)[kCubeEdgeCount], Sink& sink) {
    const int g = grid.gridSize();
    if (g <= 0 || grid.vertices == nullptr) return;
    const int n = g + 1;
    const int n2 = n * n;
    const int cornerOffset[8] = {0, 1, n + 1, n, n2, n2 + 1, n2 + n + 1, n2 + n};
    const surface_detail::FaceBits& faces = surface_detail::kFaceBits;

    for (int i = g - 1; i >= 0; --i) {
        for (int j = g - 1; j >= 0; --j) {
            const GridVertex* const row = grid.vertices + (i * n + j) * n;  // vertex (i, j, 0)
            const GridVertex* const rowUp = row + n;                        // (i, j+1, 0)
            const GridVertex* const rowNext = row + n2;                     // (i+1, j, 0)
            const GridVertex* const rowNextUp = rowNext + n;                // (i+1, j+1, 0)
            auto faceCode = [&](int k) {
                return int(row[k].value < threshold) | int(rowUp[k].value < threshold) << 1 |
                       int(rowNext[k].value < threshold) << 2 | int(rowNextUp[k].value < threshold) << 3;
            };

            int farCode = faceCode(g);  // the face at k + 1 of the cube at k
            const int cubeRow = (i * g + j) * g;
            for (int k = g - 1; k >= 0; --k) {
                const int nearCode = faceCode(k);
                const int cubeFarCode = farCode;
                farCode = nearCode;  // the next cube down has this face as its far one
                // Both faces all below, or both all not below: cube index 0 or 255, nothing crossed.
                if (nearCode == cubeFarCode && (nearCode == 0 || nearCode == 15)) continue;
                const int cubeIndex = faces.nearFace[nearCode] | faces.farFace[cubeFarCode];
                const int mask = kEdgeTable[static_cast<std::size_t>(cubeIndex)];

                const GridVertex* const base = row + k;
                const GridVertex* const corners[8] = {
                    base + cornerOffset[0], base + cornerOffset[1], base + cornerOffset[2], base + cornerOffset[3],
                    base + cornerOffset[4], base + cornerOffset[5], base + cornerOffset[6], base + cornerOffset[7]};
                interpolateCrossedEdges(corners, mask, threshold, edges);
                sink(CrossedCube{cubeRow + k, cubeIndex, edges, kTriangleTable[cubeIndex]});
            }
        }
    }
}
