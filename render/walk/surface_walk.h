// Marching-cubes extraction of the grid's surface, kept apart from its GL emission so
// that tests and benchmarks can walk the same triangles with other consumers.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "field/cube_grid.h"
#include "field/surface_classification.h"
#include "math/vector3.h"
#include "render/walk/surface_tables.h"
#include "render/toon_look.h"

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

// The point at parameter f from a towards b; each component is carried in double and
// rounded once, where it is stored.
inline Vector3 interpolated(const Vector3& a, const Vector3& b, double f) {
    return Vector3(static_cast<float>(double(a.x) + (double(b.x) - double(a.x)) * f),
                   static_cast<float>(double(a.y) + (double(b.y) - double(a.y)) * f),
                   static_cast<float>(double(a.z) + (double(b.z) - double(a.z)) * f));
}

// The crossing point and normal of edge e of a cube, at parameter
//   f = (threshold - a.value) / (b.value - a.value)
// from its first corner a towards its second b, each component by interpolated.
inline EdgeVertex crossingOnEdge(const GridVertex& a, const GridVertex& b, float threshold) {
    const double f = (double(threshold) - double(a.value)) / (double(b.value) - double(a.value));
    return EdgeVertex{interpolated(a.position, b.position, f), interpolated(a.normal, b.normal, f)};
}

// crossingOnEdge into out, two components at a time where the build has SSE2.
inline void interpolateEdge(const GridVertex& a, const GridVertex& b, float threshold, EdgeVertex& out) {
#if defined(__SSE2__)
    // The same steps as crossingOnEdge: a vertex is the floats (x, y, z, value, nx, ny, nz),
    // so (x, y | z, value) and (value, nx | ny, nz) are two runs of four. The value lanes
    // are computed and dropped.
    const double f = (double(threshold) - double(a.value)) / (double(b.value) - double(a.value));
    const __m128d fLanes = _mm_set1_pd(f);
    auto lerpRun = [&](const float* from, const float* to) {
        const __m128 p = _mm_loadu_ps(from);
        const __m128 q = _mm_loadu_ps(to);
        const __m128d pLow = _mm_cvtps_pd(p);
        const __m128d pHigh = _mm_cvtps_pd(_mm_movehl_ps(p, p));
        const __m128d low = _mm_add_pd(pLow, _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(q), pLow), fLanes));
        const __m128d high = _mm_add_pd(pHigh, _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(q, q)), pHigh), fLanes));
        return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    };
    const __m128 position = lerpRun(&a.position.x, &b.position.x);
    const __m128 valueAndNormal = lerpRun(&a.value, &b.value);
    const __m128 normal = _mm_shuffle_ps(valueAndNormal, valueAndNormal, _MM_SHUFFLE(0, 3, 2, 1));
    // Stored as x and y together, then z, as consumers read a Vector3 back.
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.position.x), position);
    _mm_store_ss(&out.position.z, _mm_movehl_ps(position, position));
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.normal.x), normal);
    _mm_store_ss(&out.normal.z, _mm_movehl_ps(normal, normal));
#else
    out = crossingOnEdge(a, b, threshold);
#endif
}

// The edges of mask, lowest first, one call of each(e) per edge.
template <class Each>
inline void forEachEdge(int mask, Each each) {
    for (; mask != 0; mask &= mask - 1) each(__builtin_ctz(static_cast<unsigned>(mask)));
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

// shadingCoordinate of normals[0 ... count - 1] into coordinates, the same bits, for a
// consumer that shades its vertices in bulk.
void shadingCoordinates(const float (&modelView)[16], const Vector3* normals, int count, float* coordinates);

namespace surface_detail {

inline int highestBit(RowBits bits) { return 63 - __builtin_clzll(bits); }

// Two adjacent bits of a row as cube-index bits: the row's corner at k first, or (swapped)
// the corner at k + 1 first, as the corner numbering goes around each face.
inline constexpr int kSwappedPair[4] = {0, 2, 1, 3};

// Corner c of a cube as a step through a lattice of n vertices a side (x slowest, z fastest),
// numbered as field/cube_grid.h numbers them.
constexpr int cornerOffsetOf(int c, int n) {
    const int inRing[4] = {0, 1, n + 1, n};
    return (c >= 4 ? n * n : 0) + inRing[c % 4];
}

// A grid's lattice as the walk sees it: rows along z, planes of rows across y, slabs of
// cubes between planes i and i + 1.
struct Lattice {
    const GridVertex* vertices;
    int g;  // cells a side
    int n;  // vertices a side
    RowBits allRow;
    RowBits cubeBits;  // bit k: the cube between vertices k and k + 1 of a row
    int cornerOffset[8];

    Lattice(const CubeGrid& grid, int size)
        : vertices(grid.vertices), g(size), n(size + 1), allRow((RowBits(1) << (size + 1)) - 1),
          cubeBits(allRow >> 1),
          cornerOffset{cornerOffsetOf(0, n), cornerOffsetOf(1, n), cornerOffsetOf(2, n), cornerOffsetOf(3, n),
                       cornerOffsetOf(4, n), cornerOffsetOf(5, n), cornerOffsetOf(6, n), cornerOffsetOf(7, n)} {}

    const GridVertex* row(int i, int j) const { return vertices + (i * n + j) * n; }

    bool uniformSlab(const PlaneBits& near, const PlaneBits& far) const {
        return (near.words[PlaneBits::kAnd] & far.words[PlaneBits::kAnd]) == allRow ||
               (near.words[PlaneBits::kOr] | far.words[PlaneBits::kOr]) == 0;
    }
    // The crossed cubes of the row of cubes (i, j, *): a = row (i, j), b = (i, j+1),
    // c = (i+1, j), d = (i+1, j+1). A cube is uniform when its two corners in each row are
    // all below or all not below.
    RowBits crossedCubes(RowBits a, RowBits b, RowBits c, RowBits d) const {
        const RowBits all = a & b & c & d;
        const RowBits any = a | b | c | d;
        return (any | any >> 1) & ~(all & all >> 1) & cubeBits;
    }
    static int cubeIndex(RowBits a, RowBits b, RowBits c, RowBits d, int k) {
        return int(a >> k & 3) | kSwappedPair[b >> k & 3] << 2 | int(c >> k & 3) << 4 | kSwappedPair[d >> k & 3] << 6;
    }
    // Interpolates edge e of the cube at (i, j, k) into out.
    void interpolate(int i, int j, int k, int e, float threshold, EdgeVertex& out) const {
        const GridVertex* const base = row(i, j) + k;
        interpolateEdge(base[cornerOffset[kEdgeCorners[e][0]]], base[cornerOffset[kEdgeCorners[e][1]]], threshold, out);
    }
    // Asks the processor to fetch the corners of row (i, j)'s crossed cubes, which the walk
    // interpolates a few rows later: they are mostly in the caches of the threads that
    // computed them, and fetched one by one each costs a whole round trip.
    void prefetchCrossed(int i, int j, RowBits a, RowBits b, RowBits c, RowBits d) const {
        const int faceRows[4] = {0, cornerOffset[3], cornerOffset[4], cornerOffset[7]};
        for (RowBits crossed = crossedCubes(a, b, c, d); crossed != 0; crossed &= crossed - 1) {
            const GridVertex* const base = row(i, j) + __builtin_ctzll(crossed);
            for (int offset : faceRows) {
                __builtin_prefetch(base + offset);
                __builtin_prefetch(reinterpret_cast<const char*>(base + offset + 2) - 1);
            }
        }
    }
};

// How many rows of cubes ahead the walk asks for the crossed cubes' corners.
constexpr int kPrefetchRows = 3;

// The crossed cubes of slab i (between planes near = i and far = i + 1) in the walk's
// order, rows from the highest j down, each from the highest k down:
// visit(j, k, cubeIndex, mask) returns false to stop; then so does this.
template <class Visit>
bool forEachCrossedInSlab(const Lattice& lattice, int i, const PlaneBits& near, const PlaneBits& far, Visit visit) {
    if (lattice.uniformSlab(near, far)) return true;
    auto prefetchRow = [&](int j) {
        if (j >= 0) lattice.prefetchCrossed(i, j, near.words[j], near.words[j + 1], far.words[j], far.words[j + 1]);
    };
    const int g = lattice.g;
    for (int ahead = 1; ahead <= kPrefetchRows; ++ahead) prefetchRow(g - ahead);
    for (int j = g - 1; j >= 0; --j) {
        prefetchRow(j - kPrefetchRows);
        const RowBits a = near.words[j];
        const RowBits b = near.words[j + 1];
        const RowBits c = far.words[j];
        const RowBits d = far.words[j + 1];
        for (RowBits crossed = lattice.crossedCubes(a, b, c, d); crossed != 0;) {
            const int k = highestBit(crossed);
            crossed &= ~(RowBits(1) << k);
            const int index = Lattice::cubeIndex(a, b, c, d, k);
            if (!visit(j, k, index, kEdgeTable[static_cast<std::size_t>(index)])) return false;
        }
    }
    return true;
}

// Slab i of the walk on the caller's scratch edges, every crossed cube to sink.
// Only the edges a cube crosses are written: one corner of each is below, the other not,
// so the two values differ and the interpolation's divisor is never 0.
template <class Sink>
void walkSlab(const Lattice& lattice, int i, const PlaneBits& near, const PlaneBits& far, float threshold,
              EdgeVertex (&edges)[kCubeEdgeCount], Sink& sink) {
    const int g = lattice.g;
    forEachCrossedInSlab(lattice, i, near, far, [&](int j, int k, int cubeIndex, int mask) {
        forEachEdge(mask, [&](int e) { lattice.interpolate(i, j, k, e, threshold, edges[e]); });
        sink(CrossedCube{(i * g + j) * g + k, cubeIndex, edges, kTriangleTable[cubeIndex]});
        return true;
    });
}

// The walk itself, on the words planeOf(i) gives for plane i; it asks for planes g down to
// 0, each once, and keeps only the last two it was given.
template <class Sink, class PlaneOf>
void walkLattice(const Lattice& lattice, float threshold, EdgeVertex (&edges)[kCubeEdgeCount], Sink& sink,
                 PlaneOf planeOf) {
    // The planes at i (near) and i + 1 (far).
    const PlaneBits* far = &planeOf(lattice.g);
    for (int i = lattice.g - 1; i >= 0; --i) {
        const PlaneBits* const near = &planeOf(i);
        walkSlab(lattice, i, *near, *far, threshold, edges, sink);
        far = near;
    }
}

// The slabs of a walk interpolated by the field threads, one part per slab, each into a
// store of its own made once (static storage: one walk at a time, as the threads allow).
// A slab with more crossed cubes or edges than its store holds is left incomplete, and
// the caller walks that one itself.
struct SlabCube {
    int cube;
    int cubeIndex;
};
struct SlabOutput {
    static constexpr int kCubes = 1024;
    static constexpr int kEdges = 2048;
    int cubeCount;
    bool complete;
    SlabCube cubes[kCubes];
    EdgeVertex edges[kEdges];  // each cube's crossed edges, lowest first
};
// Interpolates every slab of the lattice on the field threads; false (nothing done) when
// there are no workers, and the caller walks alone.
bool interpolateSlabsThreaded(const Lattice& lattice, const SurfaceClassification& below);
const SlabOutput& slabOutput(int i);

}  // namespace surface_detail

// Walks the cubes of a grid laid out by CubeGrid::build from the last index down to 0 and
// hands every cube the surface at threshold crosses to sink, as a CrossedCube whose edge
// entries have just been interpolated into the caller's scratch array.
//
// Classification reads each vertex value once, through its lattice offset rather than the
// cubes' corner references: every lattice row along z becomes one word of below bits
// (field/surface_classification.h). A row of cubes is then four words: AND and OR of them,
// each with its neighbour bit, give the cubes that are all below or all not below at once,
// so uniform cubes cost no work of their own and the cube array is never touched; whole
// uniform slabs are passed over by the same test on the planes' words. Two planes of words
// are kept, the slab's two faces. A value equal to the threshold is not below it.
template <class Sink>
void extractSurface(const CubeGrid& grid, float threshold, EdgeVertex (&edges)[kCubeEdgeCount], Sink& sink) {
    const int g = grid.gridSize();
    if (g <= 0 || grid.vertices == nullptr) return;
    const surface_detail::Lattice lattice(grid, g);
    PlaneBits planes[2];
    surface_detail::walkLattice(lattice, threshold, edges, sink, [&](int i) -> const PlaneBits& {
        PlaneBits& plane = planes[i & 1];
        plane.classify(lattice.vertices, lattice.n, i, threshold);
        return plane;
    });
}

// The same walk and the same calls of sink, at below's threshold, on the words the field
// update made (evaluateField with a SurfaceClassification), which must describe the values
// the grid holds now. Where the field threads run, they interpolate the crossed cubes slab
// by slab, and the caller hands them to sink in the walk's order. Words made for another
// grid or layout are not used: the walk then classifies the grid itself.
template <class Sink>
void extractSurface(const CubeGrid& grid, const SurfaceClassification& below, EdgeVertex (&edges)[kCubeEdgeCount],
                    Sink& sink) {
    if (!below.describes(grid)) {
        extractSurface(grid, below.threshold, edges, sink);
        return;
    }
    const surface_detail::Lattice lattice(grid, grid.gridSize());
    if (!surface_detail::interpolateSlabsThreaded(lattice, below)) {
        surface_detail::walkLattice(lattice, below.threshold, edges, sink,
                                    [&](int i) -> const PlaneBits& { return below.planes[i]; });
        return;
    }
    // The slabs' cubes to sink in the walk's order, each cube's edges through the caller's
    // scratch array as the walk on one thread leaves them.
    for (int i = lattice.g - 1; i >= 0; --i) {
        const surface_detail::SlabOutput& slab = surface_detail::slabOutput(i);
        if (!slab.complete) {
            surface_detail::walkSlab(lattice, i, below.planes[i], below.planes[i + 1], below.threshold, edges, sink);
            continue;
        }
        const EdgeVertex* from = slab.edges;
        for (int c = 0; c < slab.cubeCount; ++c) {
            const int cubeIndex = slab.cubes[c].cubeIndex;
            forEachEdge(kEdgeTable[static_cast<std::size_t>(cubeIndex)], [&](int e) { edges[e] = *from++; });
            sink(CrossedCube{slab.cubes[c].cube, cubeIndex, edges, kTriangleTable[cubeIndex]});
        }
    }
}
