// Which lattice vertices lie below a threshold, one 64-bit word per row along z: what the
// surface walk (render/walk/surface_walk.h) decides its cubes from. The field update can make these
// words itself, each x plane on the thread that has just computed its values, so that the
// walk then reads only the words and the vertices of the cubes the surface crosses.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "field/cube_grid.h"

// Bit k set when vertex k of a lattice row is below the threshold; rows have at most 61
// vertices. A value equal to the threshold is not below it.
using RowBits = std::uint64_t;

inline RowBits belowBits(const GridVertex* row, int n, float threshold) {
    RowBits bits = 0;
    int k = 0;
#if defined(__SSE2__)
    // Four values at a time: each vertex's value starts a run of four floats (its normal
    // follows), so four unaligned loads and three shuffles gather them for one compare.
    const __m128 limit = _mm_set1_ps(threshold);
    for (; k + 4 <= n; k += 4) {
        const __m128 v0 = _mm_loadu_ps(&row[k].value);
        const __m128 v1 = _mm_loadu_ps(&row[k + 1].value);
        const __m128 v2 = _mm_loadu_ps(&row[k + 2].value);
        const __m128 v3 = _mm_loadu_ps(&row[k + 3].value);
        const __m128 values = _mm_movelh_ps(_mm_unpacklo_ps(v0, v1), _mm_unpacklo_ps(v2, v3));
        bits |= RowBits(_mm_movemask_ps(_mm_cmplt_ps(values, limit))) << k;
    }
#endif
    for (; k < n; ++k) bits |= RowBits(row[k].value < threshold) << k;
    return bits;
}

// The words of one x plane: its rows' below bits, then (past the rows) their AND and OR,
// which let the walk pass over a whole uniform slab of cubes at once.
struct PlaneBits {
    // A plane's words fill whole cache lines (SurfaceClassification aligns them): planes are
    // written by different threads.
    static constexpr int kStride = 64;
    static constexpr int kAnd = kStride - 2;
    static constexpr int kOr = kStride - 1;
    static_assert(CubeGrid::kMaxGridSize + 1 <= kAnd, "the rows leave room for AND and OR");

    RowBits words[kStride];

    // Classifies plane i of a lattice of n vertices a side whose vertices start at vertices.
    void classify(const GridVertex* vertices, int n, int i, float threshold) {
        for (int j = 0; j < n; ++j) words[j] = belowBits(vertices + (i * n + j) * n, n, threshold);
        combineRows(n);
    }
    // The AND and OR of the n rows' words, once they are written.
    void combineRows(int n) {
        // Summed in registers, written once.
        RowBits andBits = (RowBits(1) << n) - 1;
        RowBits orBits = 0;
        for (int j = 0; j < n; ++j) {
            andBits &= words[j];
            orBits |= words[j];
        }
        words[kAnd] = andBits;
        words[kOr] = orBits;
    }
};

// Every plane's words for one threshold, for the grid whose vertices were classified.
// They describe the values the field update has just written and are stale as soon as
// anything else writes one; the walk checks only that the grid and its size match.
class FieldSlabs;

struct SurfaceClassification {
    float threshold = 0.0f;
    const GridVertex* vertices = nullptr;  // the grid's storage when classified
    int points = 0;                        // vertices a side; 0: nothing classified
    // A grid laid out in slabs: its field update's state, from which the walk makes each
    // plane's words as it goes; planes is not used then.
    const FieldSlabs* slabs = nullptr;
    // Whether the update ran on the field threads, which then wait a moment for the walk's
    // job: a stored lattice's walk is shared out only then, as waking them again for it costs
    // more than it saves.
    bool onFieldThreads = false;
    alignas(64) PlaneBits planes[CubeGrid::kMaxGridSize + 1];

    // Classifies every plane of the grid on the calling thread (a grid that is not a
    // layout: nothing).
    void classify(const CubeGrid& grid, float newThreshold) {
        describe(grid, newThreshold);
        if (vertices == nullptr) return;
        for (int i = 0; i < points; ++i) planes[i].classify(vertices, points, i, threshold);
    }
    // Takes the grid and threshold the planes are about to be classified for.
    void describe(const CubeGrid& grid, float newThreshold) {
        const int n = grid.gridSize() + 1;
        const bool layout = grid.vertices != nullptr && n > 1 && grid.vertexCount == n * n * n;
        threshold = newThreshold;
        slabs = grid.slabs;
        onFieldThreads = false;
        vertices = layout && slabs == nullptr ? grid.vertices : nullptr;
        points = layout || slabs != nullptr ? n : 0;
    }
    bool describes(const CubeGrid& grid) const {
        if (slabs != nullptr || grid.slabs != nullptr) return slabs == grid.slabs;
        const int n = grid.gridSize() + 1;
        return points > 1 && vertices == grid.vertices && points == n && grid.vertexCount == n * n * n;
    }
};
