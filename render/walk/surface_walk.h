// Marching-cubes extraction of the grid's surface, kept apart from its GL emission so
// that tests and benchmarks can walk the same triangles with other consumers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "field/cube_grid.h"
#include "field/field_evaluation.h"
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
// consumer that shades its vertices in bulk; as wide as the field kernel given allows.
void shadingCoordinates(const float (&modelView)[16], const Vector3* normals, int count, float* coordinates,
                        FieldKernel kernel = fastestFieldKernel());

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

// The words of one plane as the walk reads them, W words a row (bit k of a row is bit k % 64
// of its word k / 64): row j at rows + j * W, then the rows' AND and OR.
template <int W>
struct PlaneWords {
    const RowBits* rows;
    const RowBits* andBits;
    const RowBits* orBits;
};

inline PlaneWords<1> wordsOf(const PlaneBits& plane) {
    return {plane.words, &plane.words[PlaneBits::kAnd], &plane.words[PlaneBits::kOr]};
}

// Vertex planes of the lattice (row j at j * n), the two faces of a slab of cubes.
struct SlabFaces {
    const GridVertex* near;  // plane i
    const GridVertex* far;   // plane i + 1
};

// A lattice of g cells a side as the walk sees it, rows of W words: rows along z, planes of
// rows across y, slabs of cubes between planes i and i + 1.
template <int W>
struct Lattice {
    int g;  // cells a side
    int n;  // vertices a side
    RowBits allRow[W];
    RowBits cubeBits[W];  // bit k: the cube between vertices k and k + 1 of a row
    int inRing[4];        // corners c and c + 4 of a cube as steps within a plane

    explicit Lattice(int size) : g(size), n(size + 1), allRow{}, cubeBits{}, inRing{0, 1, size + 2, size + 1} {
        for (int w = 0; w < W; ++w) {
            const int from = 64 * w;
            const int bits = n - from;
            allRow[w] = bits >= 64 ? ~RowBits(0) : bits > 0 ? (RowBits(1) << bits) - 1 : 0;
        }
        shiftedDown(allRow, cubeBits);
    }

    static void shiftedDown(const RowBits* in, RowBits* out) {
        for (int w = 0; w < W; ++w) out[w] = in[w] >> 1 | (w + 1 < W ? in[w + 1] << 63 : 0);
    }

    bool uniformSlab(const PlaneWords<W>& near, const PlaneWords<W>& far) const {
        bool allBelow = true;
        bool noneBelow = true;
        for (int w = 0; w < W; ++w) {
            allBelow = allBelow && (near.andBits[w] & far.andBits[w]) == allRow[w];
            noneBelow = noneBelow && (near.orBits[w] | far.orBits[w]) == 0;
        }
        return allBelow || noneBelow;
    }
    // The crossed cubes of the row of cubes (j, *) into crossed: a = row j of the near plane,
    // b = row j + 1, c and d the same of the far plane. A cube is uniform when its two corners
    // in each row are all below or all not below.
    void crossedCubes(const RowBits* a, const RowBits* b, const RowBits* c, const RowBits* d, RowBits* crossed) const {
        RowBits all[W];
        RowBits any[W];
        for (int w = 0; w < W; ++w) {
            all[w] = a[w] & b[w] & c[w] & d[w];
            any[w] = a[w] | b[w] | c[w] | d[w];
        }
        RowBits allOn[W];
        RowBits anyOn[W];
        shiftedDown(all, allOn);
        shiftedDown(any, anyOn);
        for (int w = 0; w < W; ++w) crossed[w] = (any[w] | anyOn[w]) & ~(all[w] & allOn[w]) & cubeBits[w];
    }
    // Bits k and k + 1 of a row.
    static int pair(const RowBits* row, int k) {
        if (W == 1) return int(row[0] >> k & 3);
        const int next = k + 1;
        return int(row[k >> 6] >> (k & 63) & 1) | int(row[next >> 6] >> (next & 63) & 1) << 1;
    }
    static int cubeIndex(const RowBits* a, const RowBits* b, const RowBits* c, const RowBits* d, int k) {
        return pair(a, k) | kSwappedPair[pair(b, k)] << 2 | pair(c, k) << 4 | kSwappedPair[pair(d, k)] << 6;
    }
    const GridVertex* corner(const SlabFaces& faces, int j, int k, int c) const {
        return (c >= 4 ? faces.far : faces.near) + j * n + k + inRing[c % 4];
    }
    // Interpolates edge e of the cube at (j, k) of the slab between faces into out.
    void interpolate(const SlabFaces& faces, int j, int k, int e, float threshold, EdgeVertex& out) const {
        interpolateEdge(*corner(faces, j, k, kEdgeCorners[e][0]), *corner(faces, j, k, kEdgeCorners[e][1]), threshold,
                        out);
    }
    // Asks the processor to fetch the corners of row j's crossed cubes, which the walk
    // interpolates a few rows later: they are mostly in the caches of the threads that
    // computed them, and fetched one by one each costs a whole round trip.
    void prefetchCrossed(const SlabFaces& faces, int j, const RowBits* a, const RowBits* b, const RowBits* c,
                         const RowBits* d) const {
        RowBits crossed[W];
        crossedCubes(a, b, c, d, crossed);
        for (int w = 0; w < W; ++w) {
            for (RowBits left = crossed[w]; left != 0; left &= left - 1) {
                const int k = 64 * w + __builtin_ctzll(left);
                for (const GridVertex* face : {faces.near, faces.far}) {
                    for (int step : {0, n}) {
                        const GridVertex* const base = face + j * n + k + step;
                        __builtin_prefetch(base);
                        __builtin_prefetch(reinterpret_cast<const char*>(base + 2) - 1);
                    }
                }
            }
        }
    }
};

// How many rows of cubes ahead the walk asks for the crossed cubes' corners.
constexpr int kPrefetchRows = 3;

// The crossed cubes of slab i (between planes near = i and far = i + 1) in the walk's
// order, rows from the highest j down, each from the highest k down:
// visit(j, k, cubeIndex, mask) returns false to stop; then so does this.
template <int W, class Visit>
bool forEachCrossedInSlab(const Lattice<W>& lattice, const SlabFaces& faces, const PlaneWords<W>& near,
                          const PlaneWords<W>& far, Visit visit) {
    if (lattice.uniformSlab(near, far)) return true;
    auto rowsOf = [&](int j, const RowBits* (&rows)[4]) {
        rows[0] = near.rows + j * W;
        rows[1] = near.rows + (j + 1) * W;
        rows[2] = far.rows + j * W;
        rows[3] = far.rows + (j + 1) * W;
    };
    auto prefetchRow = [&](int j) {
        if (j < 0) return;
        const RowBits* rows[4];
        rowsOf(j, rows);
        lattice.prefetchCrossed(faces, j, rows[0], rows[1], rows[2], rows[3]);
    };
    const int g = lattice.g;
    for (int ahead = 1; ahead <= kPrefetchRows; ++ahead) prefetchRow(g - ahead);
    for (int j = g - 1; j >= 0; --j) {
        prefetchRow(j - kPrefetchRows);
        const RowBits* rows[4];
        rowsOf(j, rows);
        RowBits crossed[W];
        lattice.crossedCubes(rows[0], rows[1], rows[2], rows[3], crossed);
        for (int w = W - 1; w >= 0; --w) {
            for (RowBits left = crossed[w]; left != 0;) {
                const int bit = highestBit(left);
                left &= ~(RowBits(1) << bit);
                const int k = 64 * w + bit;
                const int index = Lattice<W>::cubeIndex(rows[0], rows[1], rows[2], rows[3], k);
                if (!visit(j, k, index, kEdgeTable[static_cast<std::size_t>(index)])) return false;
            }
        }
    }
    return true;
}

// A sink that keeps the cubes itself (the walk's ranges on the field threads) says so with a
// constant kKeepsInPlace: the walk then tells it of each slab (slab(i)), asks it where each
// cube's crossed edges go (begin(cube, cubeIndex), lowest first, then end(past them)) and
// interpolates them there, instead of into the scratch edges and then out again: a copy read
// back from stores just made is a store-forwarding stall an edge. A null from begin (the store
// is full) ends the walk.
template <class Sink, class = void>
struct KeepsInPlace {
    static constexpr bool value = false;
};
template <class Sink>
struct KeepsInPlace<Sink, decltype(void(Sink::kKeepsInPlace))> {
    static constexpr bool value = true;
};

// Slab i of the walk on the caller's scratch edges, every crossed cube to sink; false when a
// sink that keeps its cubes is full.
// Only the edges a cube crosses are written: one corner of each is below, the other not,
// so the two values differ and the interpolation's divisor is never 0.
template <int W, class Sink>
bool walkSlab(const Lattice<W>& lattice, int i, const SlabFaces& faces, const PlaneWords<W>& near,
              const PlaneWords<W>& far, float threshold, EdgeVertex (&edges)[kCubeEdgeCount], Sink& sink) {
    const int g = lattice.g;
    if constexpr (KeepsInPlace<Sink>::value) sink.slab(i);
    return forEachCrossedInSlab(lattice, faces, near, far, [&](int j, int k, int cubeIndex, int mask) {
        if constexpr (KeepsInPlace<Sink>::value) {
            EdgeVertex* to = sink.begin((i * g + j) * g + k, cubeIndex);
            if (to == nullptr) return false;
            forEachEdge(mask, [&](int e) { lattice.interpolate(faces, j, k, e, threshold, *to++); });
            sink.end(to);
        } else {
            forEachEdge(mask, [&](int e) { lattice.interpolate(faces, j, k, e, threshold, edges[e]); });
            sink(CrossedCube{(i * g + j) * g + k, cubeIndex, edges, kTriangleTable[cubeIndex]});
        }
        return true;
    });
}

// The stored lattice's slab i, of n vertices a side.
inline SlabFaces facesOf(const GridVertex* vertices, int n, int i) {
    const GridVertex* const near = vertices + i * n * n;
    return {near, near + n * n};
}

// The walk itself over slabs first ... end - 1 of a stored lattice, on the words planeOf(i)
// gives for plane i; it asks for planes end down to first, each once, and keeps only the last
// two it was given. It stops early where walkSlab says the sink is full.
template <class Sink, class PlaneOf>
void walkLattice(const CubeGrid& grid, const Lattice<1>& lattice, float threshold, int first, int end,
                 EdgeVertex (&edges)[kCubeEdgeCount], Sink& sink, PlaneOf planeOf) {
    // The planes at i (near) and i + 1 (far).
    PlaneWords<1> far = wordsOf(planeOf(end));
    for (int i = end - 1; i >= first; --i) {
        const PlaneWords<1> near = wordsOf(planeOf(i));
        if (!walkSlab(lattice, i, facesOf(grid.vertices, lattice.n, i), near, far, threshold, edges, sink)) return;
        far = near;
    }
}

// The lattice in slabs (field/field_evaluation.h FieldSlabs): two planes of exact values and
// words, each made as the walk comes to it.
struct SlabPlanes {
    std::vector<GridVertex> vertices[2];
    std::vector<RowBits> words[2];

    void reserve(int n) {
        const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
        for (int p = 0; p < 2; ++p) {
            if (vertices[p].size() < points) vertices[p].resize(points);
            if (words[p].size() < static_cast<std::size_t>(n + 2) * kSlabWords) words[p].resize((n + 2) * kSlabWords);
        }
    }
    PlaneWords<kSlabWords> wordsOf(int i, int n) const {
        const RowBits* const rows = words[i & 1].data();
        return {rows, rows + n * kSlabWords, rows + (n + 1) * kSlabWords};
    }
};

// Slabs first ... end - 1 of a lattice in slabs, from the highest down, every crossed cube to
// sink; planes first ... end are made on the calling thread into planes. It stops early where
// walkSlab says the sink is full.
template <class Sink>
void walkSlabRange(const FieldSlabs& slabs, int first, int end, SlabPlanes& planes,
                   EdgeVertex (&edges)[kCubeEdgeCount], Sink& sink) {
    const int n = slabs.points();
    const Lattice<kSlabWords> lattice(n - 1);
    planes.reserve(n);
    auto make = [&](int i) { slabs.refinePlane(i, planes.vertices[i & 1].data(), planes.words[i & 1].data()); };
    make(end);
    for (int i = end - 1; i >= first; --i) {
        make(i);
        const SlabFaces faces{planes.vertices[i & 1].data(), planes.vertices[(i + 1) & 1].data()};
        if (!walkSlab(lattice, i, faces, planes.wordsOf(i, n), planes.wordsOf(i + 1, n), slabs.threshold(), edges, sink)) {
            return;
        }
    }
}

// The crossed cubes of a range of slabs as a thread leaves them for the caller: each cube
// and its crossed edges, lowest first.
struct SlabCube {
    int cube;
    int cubeIndex;
};
// Its stores are made as a layout is first walked and never grown after (no allocation in a
// frame like the last): where one is too small for a frame, the range keeps its slabs from the
// highest down to the one that did not fit, and the caller walks the rest itself, slabs first
// ... rest - 1.
struct SlabRangeOutput {
    std::vector<SlabCube> cubes;  // reserved; this frame's in order
    std::vector<EdgeVertex> edges;
    int first = 0;
    int rest = 0;  // first when the range is whole
};
// The walk in ranges of slabs on the field threads, each range into an output of its own
// (static storage, grown to the largest frame: one walk at a time, as the threads allow),
// taken from the highest range down. startRangeWalk starts it for a grid and the words the
// update made for it and returns the number of ranges, 0 when the work is too small to share
// out (the caller walks alone then, and calls nothing else); awaitRange(r) returns range r
// once it is walked, the caller taking ranges not yet taken in the meantime; finishRangeWalk
// ends the walk, after the caller has handed the ranges on.
int startRangeWalk(const CubeGrid& grid, const SurfaceClassification& below);
const SlabRangeOutput& awaitRange(int range);
void finishRangeWalk();

// Hands a stored cube and its crossed edges (from, lowest first) to sink through the
// caller's scratch array, as the walk on one thread leaves it; returns the edges past them.
template <class Sink>
const EdgeVertex* handOn(const SlabCube& cube, const EdgeVertex* from, EdgeVertex (&edges)[kCubeEdgeCount],
                         Sink& sink) {
    forEachEdge(kEdgeTable[static_cast<std::size_t>(cube.cubeIndex)], [&](int e) { edges[e] = *from++; });
    sink(CrossedCube{cube.cube, cube.cubeIndex, edges, kTriangleTable[cube.cubeIndex]});
    return from;
}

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
    if (g <= 0 || grid.vertices == nullptr || grid.slabs != nullptr) return;
    const surface_detail::Lattice<1> lattice(g);
    PlaneBits planes[2];
    surface_detail::walkLattice(grid, lattice, threshold, 0, g, edges, sink, [&](int i) -> const PlaneBits& {
        PlaneBits& plane = planes[i & 1];
        plane.classify(grid.vertices, lattice.n, i, threshold);
        return plane;
    });
}

// The same walk and the same calls of sink, at below's threshold, on the words the field
// update made (evaluateField with a SurfaceClassification), which must describe the values
// the grid holds now. Words made for another grid or layout are not used: the walk then
// classifies the grid itself.
//
// A grid laid out in slabs has each plane's exact values near the surface and its words made
// as the walk comes to it, two planes at a time, and the estimate's layers too where the update
// left them to the walk. With work enough for them, the field threads walk ranges of slabs (of a grid in slabs, each range on two planes of its thread's own, its
// first plane made by the range before it too), and the caller hands their cubes on in the
// walk's order as each range is done, while the threads walk the ranges below it.
template <class Sink>
void extractSurface(const CubeGrid& grid, const SurfaceClassification& below, EdgeVertex (&edges)[kCubeEdgeCount],
                    Sink& sink) {
    if (!below.describes(grid)) {
        extractSurface(grid, below.threshold, edges, sink);
        return;
    }
    static surface_detail::SlabPlanes planes;  // one walk at a time, as the threads allow
    const surface_detail::Lattice<1> lattice(grid.gridSize());
    // Slabs first ... end - 1 on the calling thread.
    auto walkHere = [&](int first, int end) {
        if (below.slabs != nullptr) {
            surface_detail::walkSlabRange(*below.slabs, first, end, planes, edges, sink);
        } else {
            surface_detail::walkLattice(grid, lattice, below.threshold, first, end, edges, sink,
                                        [&](int i) -> const PlaneBits& { return below.planes[i]; });
        }
    };
    const int ranges = surface_detail::startRangeWalk(grid, below);
    if (ranges > 0) {
        for (int r = ranges - 1; r >= 0; --r) {
            const surface_detail::SlabRangeOutput& range = surface_detail::awaitRange(r);
            const EdgeVertex* from = range.edges.data();
            for (const surface_detail::SlabCube& cube : range.cubes) from = surface_detail::handOn(cube, from, edges, sink);
            if (range.rest > range.first) walkHere(range.first, range.rest);
        }
        surface_detail::finishRangeWalk();
        return;
    }
    if (below.slabs != nullptr && below.slabs->estimatePending()) {
        for (int l = 0; l < below.slabs->layers(); ++l) below.slabs->estimateLayer(l);
    }
    walkHere(0, grid.gridSize());
}
