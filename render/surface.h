// Marching-cubes extraction of the grid's surface, kept apart from its GL emission so
// that tests and benchmarks can walk the same triangles with other consumers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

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
//
// Normalising and the dot are Vector3::normalize and dot step for step (a float length of
// exactly 0 or 1 leaves the vector alone; the light's x and y take part as zeros), written
// out here so that a consumer calling this per vertex keeps it all in registers.
inline float shadingCoordinate(const float (&modelView)[16], const Vector3& normal) {
    const double nx = normal.x;
    const double ny = normal.y;
    const double nz = normal.z;
    auto row = [&](int r) {
        return static_cast<float>(double(modelView[r]) * nx + double(modelView[r + 4]) * ny +
                                  double(modelView[r + 8]) * nz);
    };
    float ux = row(0);
    float uy = row(1);
    float uz = row(2);
    const float length = static_cast<float>(std::sqrt(double(ux) * ux + double(uy) * uy + double(uz) * uz));
    if (length != 1.0f && length != 0.0f) {
        const double r = 1.0 / static_cast<double>(length);
        ux = static_cast<float>(ux * r);
        uy = static_cast<float>(uy * r);
        uz = static_cast<float>(uz * r);
    }
    const float s = static_cast<float>(double(ux) * 0.0 + double(uy) * 0.0 + double(uz) * double(kLightZ));
    return s < 0.0f ? 0.0f : s;
}

namespace surface_detail {

// Bit k set when vertex k of a lattice row (along z) is below the threshold; rows have at
// at most 61 vertices.
using RowBits = std::uint64_t;

inline RowBits belowBits(const GridVertex* row, int n, float threshold) {
    RowBits bits = 0;
    for (int k = 0; k < n; ++k) bits |= RowBits(row[k].value < threshold) << k;
    return bits;
}

inline int highestBit(RowBits bits) { return 63 - __builtin_clzll(bits); }

// Two adjacent bits of a row as cube-index bits: the row's corner at k first, or (swapped)
// the corner at k + 1 first, as the corner numbering goes around each face.
inline constexpr int kSwappedPair[4] = {0, 2, 1, 3};

}  // namespace surface_detail

// Walks the cubes of a grid laid out by CubeGrid::build from the last index down to 0 and
// hands every cube the surface at threshold crosses to sink, as a CrossedCube whose edge
// entries have just been interpolated into the caller's scratch array.
//
// Classification reads each vertex value once, through its lattice offset rather than the
// cubes' corner references: every lattice row along z becomes one word of below bits, a
// plane of rows at a time (two planes are kept, the slab's two faces). A row of cubes is
// then four words: AND and OR of them, each with its neighbour bit, give the cubes that are
// all below or all not below at once, so uniform cubes cost no work of their own and the
// cube array is never touched; whole uniform slabs are passed over by the same test on the
// planes' words. A value equal to the threshold is not below it.
template <class Sink>
void extractSurface(const CubeGrid& grid, float threshold, EdgeVertex (&edges)[kCubeEdgeCount], Sink& sink) {
    using surface_detail::RowBits;
    const int g = grid.gridSize();
    if (g <= 0 || grid.vertices == nullptr) return;
    const int n = g + 1;
    const int n2 = n * n;
    const int cornerOffset[8] = {0, 1, n + 1, n, n2, n2 + 1, n2 + n + 1, n2 + n};
    const RowBits allRow = (RowBits(1) << n) - 1;
    const RowBits cubeBits = allRow >> 1;  // bit k: the cube between vertices k and k + 1

    // The planes at i (near) and i + 1 (far), with the AND and OR of each plane's rows.
    RowBits planes[2][CubeGrid::kMaxGridSize + 1];
    RowBits planeAnd[2];
    RowBits planeOr[2];
    auto classifyPlane = [&](int i, int slot) {
        RowBits andBits = allRow;
        RowBits orBits = 0;
        for (int j = 0; j < n; ++j) {
            const RowBits bits = surface_detail::belowBits(grid.vertices + (i * n + j) * n, n, threshold);
            planes[slot][j] = bits;
            andBits &= bits;
            orBits |= bits;
        }
        planeAnd[slot] = andBits;
        planeOr[slot] = orBits;
    };

    int farSlot = 0;
    classifyPlane(g, farSlot);
    for (int i = g - 1; i >= 0; --i) {
        const int nearSlot = farSlot ^ 1;
        classifyPlane(i, nearSlot);
        const bool uniformSlab = (planeAnd[nearSlot] & planeAnd[farSlot]) == allRow ||
                                 (planeOr[nearSlot] | planeOr[farSlot]) == 0;
        for (int j = g - 1; j >= 0 && !uniformSlab; --j) {
            const RowBits a = planes[nearSlot][j];      // vertices (i, j, k)
            const RowBits b = planes[nearSlot][j + 1];  // (i, j+1, k)
            const RowBits c = planes[farSlot][j];       // (i+1, j, k)
            const RowBits d = planes[farSlot][j + 1];   // (i+1, j+1, k)
            const RowBits all = a & b & c & d;
            const RowBits any = a | b | c | d;
            RowBits crossed = (any | any >> 1) & ~(all & all >> 1) & cubeBits;

            const GridVertex* const row = grid.vertices + (i * n + j) * n;  // vertex (i, j, 0)
            const int cubeRow = (i * g + j) * g;
            while (crossed != 0) {
                const int k = surface_detail::highestBit(crossed);
                crossed &= ~(RowBits(1) << k);
                const int cubeIndex = int(a >> k & 3) | surface_detail::kSwappedPair[b >> k & 3] << 2 |
                                      int(c >> k & 3) << 4 | surface_detail::kSwappedPair[d >> k & 3] << 6;
                const int mask = kEdgeTable[static_cast<std::size_t>(cubeIndex)];

                const GridVertex* const base = row + k;
                const GridVertex* const corners[8] = {
                    base + cornerOffset[0], base + cornerOffset[1], base + cornerOffset[2], base + cornerOffset[3],
                    base + cornerOffset[4], base + cornerOffset[5], base + cornerOffset[6], base + cornerOffset[7]};
                interpolateCrossedEdges(corners, mask, threshold, edges);
                sink(CrossedCube{cubeRow + k, cubeIndex, edges, kTriangleTable[cubeIndex]});
            }
        }
        farSlot = nearSlot;
    }
}
