// The field update's inner loops: the plain update's bits (field_reference.cpp) at a fraction
// of its cost, no rounding point moved (docs/architecture.md, The field update's inner loops).
// - Inside out: a vertex keeps its running value and normal in registers over the balls, and
//   the grid is written once a frame; after each ball the sums are rounded to float.
// - Separable: each ball's differences along an axis, their squares and float roundings are
//   small tables made once a frame and reused along every row.
// - Lanes: scalar, SSE2, and AVX or AVX-512 where the processor has them: every step one IEEE
//   double operation, the same at any width, no multiply fused with an add.
// - Near the surface (FieldDetail::kNearSurface) a float estimate settles most vertices' words;
//   the exact steps run only where the walk reads, and the estimate is never a stored value.
// - In slabs (FieldSlabs): the estimate's words, blocks settled by a bound; each plane's exact
//   values as the walk comes to it.
#include "field/field_evaluation.h"

#include "field/field_threads.h"
#include "field/surface_classification.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

// AVX is chosen at run time, on x86-64 ELF targets only: GCC for Windows cannot be relied
// on to keep 32-byte register spills aligned on the Windows stack.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define TESS_FIELD_AVX_KERNEL 1
#else
#define TESS_FIELD_AVX_KERNEL 0
#endif

#if TESS_FIELD_AVX_KERNEL
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------------------
// The scalar kernel: one vertex at a time, as the plain update takes it
// ---------------------------------------------------------------------------------------

void evaluateVertex(GridVertex& vertex, const Metaball* balls, int ballCount) {
    const double px = vertex.position.x;
    const double py = vertex.position.y;
    const double pz = vertex.position.z;
    float value = 0.0f;
    float nx = 0.0f;
    float ny = 0.0f;
    float nz = 0.0f;
    for (int b = ballCount - 1; b >= 0; --b) {
        const Metaball& ball = balls[b];
        const double dx = px - static_cast<double>(ball.position.x);
        const double dy = py - static_cast<double>(ball.position.y);
        const double dz = pz - static_cast<double>(ball.position.z);
        double q = dx * dx + dy * dy + dz * dz;
        if (q == 0.0) {
            q = kCoincidentDistanceSquared;
        }
        const double r2 = ball.squaredRadius;
        value = static_cast<float>(static_cast<double>(value) + r2 / q);
        const double w = r2 / (q * q);
        nx = static_cast<float>(static_cast<double>(nx) + w * static_cast<double>(static_cast<float>(dx)));
        ny = static_cast<float>(static_cast<double>(ny) + w * static_cast<double>(static_cast<float>(dy)));
        nz = static_cast<float>(static_cast<double>(nz) + w * static_cast<double>(static_cast<float>(dz)));
    }
    vertex.value = value;
    vertex.normal = Vector3(nx, ny, nz);
}

void evaluateScalar(GridVertex* vertices, int vertexCount, const Metaball* balls, int ballCount) {
    for (int i = 0; i < vertexCount; ++i) {
        evaluateVertex(vertices[i], balls, ballCount);
    }
}

#if defined(__SSE2__)

// ---------------------------------------------------------------------------------------
// The whole lattice in SSE2 lanes: the axis tables, two vertices of a row at a time
// ---------------------------------------------------------------------------------------

// Vertices per axis of the grid's layout, or 0 when the counts are not those of a layout.
int latticePoints(const CubeGrid& grid) {
    const int size = grid.gridSize();
    const int n = size + 1;
    return size > 0 && grid.vertexCount == n * n * n ? n : 0;
}

constexpr int kX = 0;
constexpr int kY = 1;
constexpr int kZ = 2;
// Room for every lattice point of an axis at full capacity.
constexpr int kAxisCapacity = kMostCells + 1;

// For each ball, axis and lattice point t along that axis, with d the coordinate of t minus
// the ball's coordinate, both in double: d * d, and d rounded to float (held as a double).
// q = (dx^2 + dy^2) + dz^2 is 0 only where both parts are 0, so a row whose dx^2 + dy^2 is
// 0 takes its dz^2 from a copy in which 0 is already the coincident distance: the sum then
// is that distance exactly, and no vertex pays for the test.
struct AxisTables {
    double squared[kMostMetaballs][3][kAxisCapacity];
    double rounded[kMostMetaballs][3][kAxisCapacity];
    double squaredZOrCoincident[kMostMetaballs][kAxisCapacity];
    // The two dz^2 tables rounded to float, for the near-surface estimate, and for each ball
    // whether they hold an entry beyond the range the estimate's bound holds in.
    float squaredZFloat[kMostMetaballs][kAxisCapacity];
    float squaredZOrCoincidentFloat[kMostMetaballs][kAxisCapacity];
    bool squaredZLarge[kMostMetaballs];
    bool squaredZSmall[kMostMetaballs];
    bool squaredZOrCoincidentSmall[kMostMetaballs];

    // The dz^2 a row with the given dx^2 + dy^2 adds to it.
    const double* squaredZ(int ball, double squaredXY) const {
        return squaredXY == 0.0 ? squaredZOrCoincident[ball] : squared[ball][kZ];
    }
    const float* squaredZInFloat(int ball, double squaredXY) const {
        return squaredXY == 0.0 ? squaredZOrCoincidentFloat[ball] : squaredZFloat[ball];
    }
    bool squaredZSmallFor(int ball, double squaredXY) const {
        return squaredXY == 0.0 ? squaredZOrCoincidentSmall[ball] : squaredZSmall[ball];
    }
};

// The tables of the evaluation in hand (static: one evaluation at a time, as the field update
// allows; at the most balls they are too large for a thread's stack).
AxisTables gAxisTables;

// The range of float squared distances q in which the near-surface estimate's bound holds
// (estimateLattice): well inside the normal floats, so that rounding q to float is
// relative, and small enough that the sum of two such never overflows.
constexpr float kEstimateSmallest = 0x1p-100f;
constexpr float kEstimateLargest = 0x1p126f;

float coordinate(const Vector3& p, int axis) {
    return axis == kX ? p.x : axis == kY ? p.y : p.z;
}

// The tables for lattice coordinates latticeCoordinate(axis, t), t = 0 ... n - 1.
template <class LatticeCoordinate>
void fillAxisTables(LatticeCoordinate latticeCoordinate, int n, const Metaball* balls, int ballCount,
                    AxisTables& tables) {
    for (int axis = 0; axis < 3; ++axis) {
        for (int t = 0; t < n; ++t) {
            const double p = latticeCoordinate(axis, t);
            for (int b = 0; b < ballCount; ++b) {
                const double d = p - static_cast<double>(coordinate(balls[b].position, axis));
                tables.squared[b][axis][t] = d * d;
                tables.rounded[b][axis][t] = static_cast<float>(d);
            }
        }
    }
    for (int b = 0; b < ballCount; ++b) {
        bool large = false;
        bool small = false;
        bool smallOrCoincident = false;
        for (int t = 0; t < n; ++t) {
            const double squared = tables.squared[b][kZ][t];
            tables.squaredZOrCoincident[b][t] = squared == 0.0 ? kCoincidentDistanceSquared : squared;
            const float inFloat = static_cast<float>(squared);
            const float orCoincident = static_cast<float>(tables.squaredZOrCoincident[b][t]);
            tables.squaredZFloat[b][t] = inFloat;
            tables.squaredZOrCoincidentFloat[b][t] = orCoincident;
            large = large || inFloat > kEstimateLargest;
            small = small || inFloat < kEstimateSmallest;
            smallOrCoincident = smallOrCoincident || orCoincident < kEstimateSmallest;
        }
        tables.squaredZLarge[b] = large;
        tables.squaredZSmall[b] = small;
        tables.squaredZOrCoincidentSmall[b] = smallOrCoincident;
    }
}

// Two double lanes rounded to float, in the low half. On WebAssembly (the SSE2 header maps
// each intrinsic to one f64x2 or f32x4 instruction) the result is held in a register first:
// LLVM otherwise merges the rounding with the widening of the next ball's sum into
// per-lane steps, four scalar conversions where one f32x4.demote_f64x2_zero and one
// f64x2.promote_low_f32x4 do, which nearly doubled the page's field update. The bits are
// the same either way.
inline __m128 roundedToFloats(__m128d lanes) {
    __m128 rounded = _mm_cvtpd_ps(lanes);
#if defined(__wasm_simd128__)
    __asm__("" : "+r"(rounded));
#endif
    return rounded;
}

void storeValueRun(GridVertex& vertex, __m128 run) {
    std::memcpy(&vertex.value, &run, sizeof run);
}

// What a whole row (i, j) shares for each ball: dx^2 + dy^2, and float(dx), float(dy).
struct RowLanes {
    __m128d squaredXY, roundedX, roundedY;
    const double* squaredZ;
    const double* roundedZ;
};

void rowLanesOf(const AxisTables& tables, int i, int j, RowLanes* rowLanes, int ballCount) {
    for (int b = 0; b < ballCount; ++b) {
        const double squaredXY = tables.squared[b][kX][i] + tables.squared[b][kY][j];
        rowLanes[b] = {_mm_set1_pd(squaredXY), _mm_set1_pd(tables.rounded[b][kX][i]),
                       _mm_set1_pd(tables.rounded[b][kY][j]), tables.squaredZ(b, squaredXY), tables.rounded[b][kZ]};
    }
}

// Value and normal of two vertices of a row, in the low two lanes of each.
struct PairField {
    __m128 value, nx, ny, nz;
};

// The baseline's steps for two vertices of a row, whose entries of a row table lanesOf
// loads (vertices k and k + 1, or any two): the balls from the last down, value and normal
// rounded to float after each.
template <class LanesOf>
inline PairField pairField(const RowLanes* rowLanes, const __m128d* squaredRadius, int ballCount,
                           LanesOf lanesOf) {
    const __m128d zero = _mm_setzero_pd();
    __m128d valueSum = zero;
    __m128d nxSum = zero;
    __m128d nySum = zero;
    __m128d nzSum = zero;
    PairField f{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (int b = ballCount - 1; b >= 0; --b) {
        const RowLanes& ball = rowLanes[b];
        const __m128d q = _mm_add_pd(ball.squaredXY, lanesOf(ball.squaredZ));
        const __m128d w = _mm_div_pd(squaredRadius[b], _mm_mul_pd(q, q));
        f.value = roundedToFloats(_mm_add_pd(valueSum, _mm_div_pd(squaredRadius[b], q)));
        f.nx = roundedToFloats(_mm_add_pd(nxSum, _mm_mul_pd(w, ball.roundedX)));
        f.ny = roundedToFloats(_mm_add_pd(nySum, _mm_mul_pd(w, ball.roundedY)));
        f.nz = roundedToFloats(_mm_add_pd(nzSum, _mm_mul_pd(w, lanesOf(ball.roundedZ))));
        if (b > 0) {
            valueSum = _mm_cvtps_pd(f.value);
            nxSum = _mm_cvtps_pd(f.nx);
            nySum = _mm_cvtps_pd(f.ny);
            nzSum = _mm_cvtps_pd(f.nz);
        }
    }
    return f;
}

// Lane 0 of f into first, lane 1 into second.
inline void storePair(GridVertex& first, GridVertex& second, const PairField& f) {
    // (v0 v1) (nx0 nx1) (ny0 ny1) (nz0 nz1) become (v0 nx0 ny0 nz0), (v1 nx1 ny1 nz1).
    const __m128 valueAndX = _mm_unpacklo_ps(f.value, f.nx);
    const __m128 yAndZ = _mm_unpacklo_ps(f.ny, f.nz);
    storeValueRun(first, _mm_movelh_ps(valueAndX, yAndZ));
    storeValueRun(second, _mm_movehl_ps(yAndZ, valueAndX));
}

// The planes x = firstPlane ... endPlane - 1 of the lattice, two vertices of a row at a time
// in SSE2 registers, which every x86-64 processor has.
// Rows of an odd length end with a pair that overlaps the one before; those vertices are
// simply computed twice, to the same bits. With below, also each plane's words at its
// threshold, as PlaneBits::classify would make them from the stored values.
void evaluateLatticeSse2(GridVertex* vertices, int n, const Metaball* balls, int ballCount,
                         const AxisTables& tables, int firstPlane, int endPlane, SurfaceClassification* below) {
    const __m128 limit = _mm_set1_ps(below != nullptr ? below->threshold : 0.0f);
    __m128d squaredRadius[kMostMetaballs];
    for (int b = 0; b < ballCount; ++b) {
        squaredRadius[b] = _mm_set1_pd(balls[b].squaredRadius);
    }

    for (int i = firstPlane; i < endPlane; ++i) {
        for (int j = 0; j < n; ++j) {
            GridVertex* const row = vertices + (i * n + j) * n;
            RowBits rowBelow = 0;
            RowLanes rowLanes[kMostMetaballs];
            rowLanesOf(tables, i, j, rowLanes, ballCount);
            for (int start = 0; start < n; start += 2) {
                const int k = start <= n - 2 ? start : n - 2;
                const PairField f = pairField(rowLanes, squaredRadius, ballCount, [k](const double* t) { return _mm_loadu_pd(t + k); });
                rowBelow |= RowBits(_mm_movemask_ps(_mm_cmplt_ps(f.value, limit)) & 3) << k;
                storePair(row[k], row[k + 1], f);
            }
            if (below != nullptr) below->planes[i].words[j] = rowBelow;
        }
        if (below != nullptr) below->planes[i].combineRows(n);
    }
}

// ---------------------------------------------------------------------------------------
// Near the surface (FieldDetail::kNearSurface): the float estimate, then the exact steps
// ---------------------------------------------------------------------------------------

// The near-surface evaluation (FieldDetail::kNearSurface) in two passes over the lattice.
// The first estimates every vertex's value in float, four vertices at a time, with one
// float division per ball where the exact steps take two double ones: it settles the
// vertex's word bit wherever the estimate is clearly on one side of the threshold, and
// leaves the rest undecided. The second takes the baseline's exact steps for every vertex
// that an edge whose ends may differ touches (the estimate's bits differ, or either end is
// undecided): the only ones the walk reads, and the only ones whose bit needed the exact
// value. Those vertices get the bits every kernel gives them; the others are not written.
//
// Why the estimate cannot settle a bit wrongly: with every term r^2 / q non-negative, the
// float estimate of each term is within five float roundings of its exact value (dx^2 +
// dy^2 and dz^2 each rounded, their sum, the division) and the estimated sum within two
// more, while the stored value is the exact sum within three roundings: the two differ by
// less than 10 * 2^-24 of the value, far inside the 2^-12 of |value| + |threshold| that the
// estimate must clear. That holds while every q in float lies between kEstimateSmallest and
// twice kEstimateLargest (rounded there, q keeps its relative precision and is finite); a row
// where one may not is left undecided whole. A sum below the normal floats, where relative
// bounds fail too, is covered by an absolute floor of 1e-37; an infinite or NaN estimate
// never clears its margin.
constexpr float kEstimateTolerance = 1.0f / 4096.0f;
constexpr float kEstimateFloor = 1e-37f;

// Whether the estimate's bound holds for the balls and rows: non-negative radii (a negative
// one makes terms cancel) and rows of at least one group of four.
bool estimateHolds(const Metaball* balls, int ballCount, int n) {
    for (int b = 0; b < ballCount; ++b) {
        if (!(balls[b].squaredRadius >= 0.0f)) return false;
    }
    return n >= 4;
}

// Rows of words: row (i, j) of a lattice of n points a side as W words at ((i * n + j) * W).
// Bit k of a row is bit k % 64 of its word k / 64.
template <int W>
struct WordRows {
    RowBits* words;
    int n;
    RowBits* row(int i, int j) const { return words + (static_cast<std::ptrdiff_t>(i) * n + j) * W; }
};

// The estimate's two words per row, each W words: estimated below, and undecided.
template <int W>
struct EstimateRows {
    WordRows<W> below;
    WordRows<W> undecided;
};

// The in-place lattice's estimate (static: one evaluation at a time, as the field update
// allows).
constexpr int kStoredPoints = CubeGrid::kMaxGridSize + 1;
RowBits gEstimatedBelow[kStoredPoints * kStoredPoints];
RowBits gEstimatedUndecided[kStoredPoints * kStoredPoints];

// Bits first ... end - 1 of a row of W words set (end <= 64 W).
template <int W>
inline void setBits(RowBits* row, int first, int end) {
    for (int w = first / 64; w < W && w * 64 < end; ++w) {
        const int from = first > w * 64 ? first - w * 64 : 0;
        const int to = end < (w + 1) * 64 ? end - w * 64 : 64;
        const RowBits upTo = to == 64 ? ~RowBits(0) : (RowBits(1) << to) - 1;
        row[w] |= upTo & ~((RowBits(1) << from) - 1);
    }
}

// L lanes' bits (bit l for vertex k + l, L <= 32) into a row of W words, those of first ...
// end - 1 alone.
template <int W>
inline void putLanes(RowBits* row, int k, RowBits lanes, int laneCount, int first, int end) {
    const int from = first > k ? first - k : 0;
    const int to = end - k < laneCount ? end - k : laneCount;
    lanes &= ((RowBits(1) << to) - 1) & ~((RowBits(1) << from) - 1);
    const int w = k >> 6;
    const int shift = k & 63;
    row[w] |= lanes << shift;
    if (shift + laneCount > 64 && w + 1 < W) row[w + 1] |= lanes >> (64 - shift);
}

// What the estimate of rows uses of the balls, set up once an evaluation; kernel picks its
// width (all give the same words: every lane takes the same float operations).
struct EstimateSetup {
    const AxisTables* tables;
    const Metaball* balls;
    int ballCount;
    int n;
    float threshold;
    FieldKernel kernel;
};

// A row's estimated bits as its groups come: a row of one word kept in registers and stored
// once, as each group's store into memory held up the next; longer rows group by group.
template <int W>
struct EstimatedBits {
    RowBits* below;
    RowBits* undecided;
    int first;
    int end;
    RowBits belowBits = 0;
    RowBits undecidedBits = 0;
    EstimatedBits(RowBits* belowRow, RowBits* undecidedRow, int from, int to)
        : below(belowRow), undecided(undecidedRow), first(from), end(to) {}
    void put(int k, RowBits belowLanes, RowBits undecidedLanes, int laneCount) {
        if (W == 1) {
            // One word: k + laneCount <= the row's length <= 64.
            belowBits |= belowLanes << k;
            undecidedBits |= undecidedLanes << k;
        } else {
            putLanes<W>(below, k, belowLanes, laneCount, first, end);
            putLanes<W>(undecided, k, undecidedLanes, laneCount, first, end);
        }
    }
    void finish() {
        if (W != 1) return;
        const RowBits upTo = end >= 64 ? ~RowBits(0) : (RowBits(1) << end) - 1;
        const RowBits span = upTo & ~((RowBits(1) << first) - 1);
        below[0] |= belowBits & span;
        undecided[0] |= undecidedBits & span;
    }
};

// What a row's estimate takes of each ball: dx^2 + dy^2 in float, the dz^2 in float it adds
// them to, and r^2.
struct EstimateBall {
    float squaredXY;
    const float* squaredZ;
    float squaredRadius;
};

// Row (i, j)'s balls; false when a q of the row may leave the bound's range. q = dx^2 + dy^2
// + dz^2 is at least each part and, with both parts below the largest, finite.
bool estimateBallsOf(const EstimateSetup& e, int i, int j, EstimateBall* balls) {
    const AxisTables& tables = *e.tables;
    bool outOfRange = false;
    for (int b = 0; b < e.ballCount; ++b) {
        const double squaredXY = tables.squared[b][kX][i] + tables.squared[b][kY][j];
        const float squaredXYFloat = static_cast<float>(squaredXY);
        balls[b] = {squaredXYFloat, tables.squaredZInFloat(b, squaredXY), e.balls[b].squaredRadius};
        outOfRange |= (squaredXYFloat > kEstimateLargest) | tables.squaredZLarge[b] |
                      ((squaredXYFloat < kEstimateSmallest) & tables.squaredZSmallFor(b, squaredXY));
    }
    return !outOfRange;
}

// The float estimate of vertices first ... end - 1 of a row, whose balls are set, into its two
// rows of words (which hold zeros there): four vertices at a time, a group past the row's end
// taken where it ends, overlapping the one before.
// Balls, when not 0, is the number of balls known at compile time: the program's own three,
// whose loop the compiler unrolls into registers (the page's engines keep a loop's vectors in
// memory).
template <int W, int Balls = 0>
void estimateRowSse2(const EstimateSetup& e, const EstimateBall* balls, int first, int end, RowBits* below,
                     RowBits* undecided) {
    const int ballCount = Balls != 0 ? Balls : e.ballCount;
    const __m128 limit = _mm_set1_ps(e.threshold);
    const __m128 limitSize = _mm_set1_ps(std::fabs(e.threshold));
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 tolerance = _mm_set1_ps(kEstimateTolerance);
    const __m128 floor = _mm_set1_ps(kEstimateFloor);
    __m128 squaredXY[kMostMetaballs];
    __m128 squaredRadius[kMostMetaballs];
    for (int b = 0; b < ballCount; ++b) {
        squaredXY[b] = _mm_set1_ps(balls[b].squaredXY);
        squaredRadius[b] = _mm_set1_ps(balls[b].squaredRadius);
    }
    EstimatedBits<W> bits(below, undecided, first, end);
    for (int start = first; start < end; start += 4) {
        const int k = start <= e.n - 4 ? start : e.n - 4;
        __m128 sum = _mm_setzero_ps();
        for (int b = 0; b < ballCount; ++b) {
            const __m128 q = _mm_add_ps(squaredXY[b], _mm_loadu_ps(balls[b].squaredZ + k));
            sum = _mm_add_ps(sum, _mm_div_ps(squaredRadius[b], q));
        }
        const __m128 distance = _mm_andnot_ps(signBit, _mm_sub_ps(sum, limit));
        const __m128 margin =
            _mm_add_ps(_mm_mul_ps(tolerance, _mm_add_ps(_mm_andnot_ps(signBit, sum), limitSize)), floor);
        bits.put(k, RowBits(_mm_movemask_ps(_mm_cmplt_ps(sum, limit))),
                 RowBits(~_mm_movemask_ps(_mm_cmpgt_ps(distance, margin)) & 15), 4);
    }
    bits.finish();
}

#if TESS_FIELD_AVX_KERNEL
// The same steps eight vertices at a time (AVX), for rows of at least 8.
template <int W>
__attribute__((target("avx"))) void estimateRowAvx(const EstimateSetup& e, const EstimateBall* balls, int first,
                                                   int end, RowBits* below, RowBits* undecided) {
    const __m256 limit = _mm256_set1_ps(e.threshold);
    const __m256 limitSize = _mm256_set1_ps(std::fabs(e.threshold));
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 tolerance = _mm256_set1_ps(kEstimateTolerance);
    const __m256 floor = _mm256_set1_ps(kEstimateFloor);
    __m256 squaredXY[kMostMetaballs];
    __m256 squaredRadius[kMostMetaballs];
    for (int b = 0; b < e.ballCount; ++b) {
        squaredXY[b] = _mm256_set1_ps(balls[b].squaredXY);
        squaredRadius[b] = _mm256_set1_ps(balls[b].squaredRadius);
    }
    EstimatedBits<W> bits(below, undecided, first, end);
    for (int start = first; start < end; start += 8) {
        const int k = start <= e.n - 8 ? start : e.n - 8;
        __m256 sum = _mm256_setzero_ps();
        for (int b = 0; b < e.ballCount; ++b) {
            const __m256 q = _mm256_add_ps(squaredXY[b], _mm256_loadu_ps(balls[b].squaredZ + k));
            sum = _mm256_add_ps(sum, _mm256_div_ps(squaredRadius[b], q));
        }
        const __m256 distance = _mm256_andnot_ps(signBit, _mm256_sub_ps(sum, limit));
        const __m256 margin = _mm256_add_ps(
            _mm256_mul_ps(tolerance, _mm256_add_ps(_mm256_andnot_ps(signBit, sum), limitSize)), floor);
        bits.put(k, RowBits(_mm256_movemask_ps(_mm256_cmp_ps(sum, limit, _CMP_LT_OQ))),
                 RowBits(~_mm256_movemask_ps(_mm256_cmp_ps(distance, margin, _CMP_GT_OQ)) & 0xff), 8);
    }
    bits.finish();
}

// Sixteen at a time (AVX-512), for rows of at least 16.
template <int W>
__attribute__((target("avx512f"))) void estimateRowAvx512(const EstimateSetup& e, const EstimateBall* balls,
                                                          int first, int end, RowBits* below, RowBits* undecided) {
    const __m512 limit = _mm512_set1_ps(e.threshold);
    const __m512 limitSize = _mm512_set1_ps(std::fabs(e.threshold));
    const __m512 tolerance = _mm512_set1_ps(kEstimateTolerance);
    const __m512 floor = _mm512_set1_ps(kEstimateFloor);
    __m512 squaredXY[kMostMetaballs];
    __m512 squaredRadius[kMostMetaballs];
    for (int b = 0; b < e.ballCount; ++b) {
        squaredXY[b] = _mm512_set1_ps(balls[b].squaredXY);
        squaredRadius[b] = _mm512_set1_ps(balls[b].squaredRadius);
    }
    EstimatedBits<W> bits(below, undecided, first, end);
    for (int start = first; start < end; start += 16) {
        const int k = start <= e.n - 16 ? start : e.n - 16;
        __m512 sum = _mm512_setzero_ps();
        for (int b = 0; b < e.ballCount; ++b) {
            const __m512 q = _mm512_add_ps(squaredXY[b], _mm512_loadu_ps(balls[b].squaredZ + k));
            sum = _mm512_add_ps(sum, _mm512_div_ps(squaredRadius[b], q));
        }
        const __m512 distance = _mm512_abs_ps(_mm512_sub_ps(sum, limit));
        const __m512 margin =
            _mm512_add_ps(_mm512_mul_ps(tolerance, _mm512_add_ps(_mm512_abs_ps(sum), limitSize)), floor);
        bits.put(k, RowBits(_mm512_cmp_ps_mask(sum, limit, _CMP_LT_OQ)),
                 RowBits(~_mm512_cmp_ps_mask(distance, margin, _CMP_GT_OQ) & 0xffff), 16);
    }
    bits.finish();
}
#endif

// The float estimate of a row whose balls are set, at vertices first ... end - 1, into its two
// rows of words (which hold zeros there), at the setup's kernel's width where the row is long
// enough.
template <int W>
void estimateSpan(const EstimateSetup& e, const EstimateBall* balls, int first, int end, RowBits* below,
                  RowBits* undecided) {
#if TESS_FIELD_AVX_KERNEL
    if (e.kernel == FieldKernel::kVectorAvx512 && e.n >= 16) {
        estimateRowAvx512<W>(e, balls, first, end, below, undecided);
        return;
    }
    if ((e.kernel == FieldKernel::kVectorAvx || e.kernel == FieldKernel::kVectorAvx512) && e.n >= 8) {
        estimateRowAvx<W>(e, balls, first, end, below, undecided);
        return;
    }
#endif
    if (e.ballCount == kMetaballCount) {
        estimateRowSse2<W, kMetaballCount>(e, balls, first, end, below, undecided);
        return;
    }
    estimateRowSse2<W>(e, balls, first, end, below, undecided);
}

// The same for row (i, j), its balls set first; a row whose q may leave the bound's range is
// undecided.
template <int W>
void estimateRow(const EstimateSetup& e, int i, int j, int first, int end, RowBits* below, RowBits* undecided) {
    EstimateBall balls[kMostMetaballs];
    if (!estimateBallsOf(e, i, j, balls)) {
        setBits<W>(undecided, first, end);
        return;
    }
    estimateSpan<W>(e, balls, first, end, below, undecided);
}

// The first pass over the in-place lattice, whole rows.
void estimateLattice(const EstimateSetup& e, const EstimateRows<1>& rows) {
    for (int i = 0; i < e.n; ++i) {
        for (int j = 0; j < e.n; ++j) {
            RowBits* const below = rows.below.row(i, j);
            RowBits* const undecided = rows.undecided.row(i, j);
            *below = 0;
            *undecided = 0;
            estimateRow<1>(e, i, j, 0, e.n, below, undecided);
        }
    }
}

// A row of W words shifted by one vertex towards 0 (bit k + 1 to k) or away from it.
template <int W>
inline void shiftedDown(const RowBits* in, RowBits* out) {
    for (int w = 0; w < W; ++w) out[w] = in[w] >> 1 | (w + 1 < W ? in[w + 1] << 63 : 0);
}
template <int W>
inline void shiftedUp(const RowBits* in, RowBits* out) {
    for (int w = 0; w < W; ++w) out[w] = in[w] << 1 | (w > 0 ? in[w - 1] >> 63 : 0);
}

// The vertices of row (i, j) that the exact steps must take: the ends of every lattice edge
// from it whose ends' estimated bits differ or either of which is undecided.
template <int W>
void exactVertices(const EstimateRows<W>& rows, int i, int j, const RowBits* allRow, RowBits* exact) {
    const int n = rows.below.n;
    const RowBits* const estimated = rows.below.row(i, j);
    const RowBits* const undecidedHere = rows.undecided.row(i, j);
    RowBits shifted[W];
    RowBits differs[W];
    RowBits undecided[W];
    // Vertex k against k + 1 along the row, then both ends marked.
    RowBits along[W];
    RowBits edges[W];  // bit k: the edge from vertex k to k + 1 is in the row
    shiftedDown<W>(estimated, shifted);
    shiftedDown<W>(allRow, edges);
    for (int w = 0; w < W; ++w) along[w] = (estimated[w] ^ shifted[w]) & edges[w];
    shiftedUp<W>(along, shifted);
    for (int w = 0; w < W; ++w) differs[w] = along[w] | shifted[w];
    shiftedUp<W>(undecidedHere, shifted);
    RowBits down[W];
    shiftedDown<W>(undecidedHere, down);
    for (int w = 0; w < W; ++w) undecided[w] = undecidedHere[w] | shifted[w] | down[w];
    auto across = [&](int otherPlane, int otherRow) {
        const RowBits* const otherBelow = rows.below.row(otherPlane, otherRow);
        const RowBits* const otherUndecided = rows.undecided.row(otherPlane, otherRow);
        for (int w = 0; w < W; ++w) {
            differs[w] |= estimated[w] ^ otherBelow[w];
            undecided[w] |= otherUndecided[w];
        }
    };
    if (j > 0) across(i, j - 1);
    if (j + 1 < n) across(i, j + 1);
    if (i > 0) across(i - 1, j);
    if (i + 1 < n) across(i + 1, j);
    for (int w = 0; w < W; ++w) exact[w] = (differs[w] | undecided[w]) & allRow[w];
}

// The exact steps at the vertices of exact in row (i, j), two at a time, each stored at
// row[k] with position (when given) and its bit in exactBelow.
template <int W>
void refineRow(const EstimateSetup& e, const __m128d* squaredRadius, int i, int j, const RowBits* exact,
               GridVertex* row, const float* positions, RowBits* exactBelow) {
    const __m128 limit = _mm_set1_ps(e.threshold);
    RowLanes rowLanes[kMostMetaballs];
    rowLanesOf(*e.tables, i, j, rowLanes, e.ballCount);
    int w = 0;
    RowBits left = exact[0];
    // The next vertex of exact, lowest first; -1 when none is left.
    auto next = [&]() -> int {
        while (left == 0) {
            if (++w >= W) return -1;
            left = exact[w];
        }
        const int k = w * 64 + __builtin_ctzll(left);
        left &= left - 1;
        return k;
    };
    for (int k0 = next(); k0 >= 0;) {
        int k1 = next();
        const int following = k1 >= 0 ? next() : -1;
        // An odd one out is taken twice, to the same bits.
        if (k1 < 0) k1 = k0;
        const PairField f = pairField(rowLanes, squaredRadius, e.ballCount,
                                      [k0, k1](const double* t) { return _mm_set_pd(t[k1], t[k0]); });
        const int lanes = _mm_movemask_ps(_mm_cmplt_ps(f.value, limit));
        exactBelow[k0 >> 6] |= RowBits(lanes & 1) << (k0 & 63);
        exactBelow[k1 >> 6] |= RowBits(lanes >> 1 & 1) << (k1 & 63);
        if (positions != nullptr) {
            row[k0].position = Vector3(positions[i], positions[j], positions[k0]);
            row[k1].position = Vector3(positions[i], positions[j], positions[k1]);
        }
        storePair(row[k0], row[k1], f);
        k0 = following;
    }
}

// Plane i's second pass: the exact values near the surface into plane (row j at j * n), the
// final words of its rows (W words each at words + j * W), then their AND and OR.
template <int W>
void refinePlaneRows(const EstimateSetup& e, const EstimateRows<W>& rows, int i, GridVertex* plane,
                 const float* positions, RowBits* words) {
    const int n = e.n;
    __m128d squaredRadius[kMostMetaballs];
    for (int b = 0; b < e.ballCount; ++b) squaredRadius[b] = _mm_set1_pd(e.balls[b].squaredRadius);
    RowBits allRow[W] = {};
    setBits<W>(allRow, 0, n);
    RowBits andBits[W];
    RowBits orBits[W] = {};
    for (int w = 0; w < W; ++w) andBits[w] = allRow[w];
    for (int j = 0; j < n; ++j) {
        RowBits exact[W];
        exactVertices<W>(rows, i, j, allRow, exact);
        RowBits any = 0;
        for (int w = 0; w < W; ++w) any |= exact[w];
        RowBits exactBelow[W] = {};
        if (any != 0) refineRow<W>(e, squaredRadius, i, j, exact, plane + j * n, positions, exactBelow);
        const RowBits* const estimated = rows.below.row(i, j);
        RowBits* const out = words + j * W;
        for (int w = 0; w < W; ++w) {
            out[w] = (estimated[w] & ~exact[w]) | exactBelow[w];
            andBits[w] &= out[w];
            orBits[w] |= out[w];
        }
    }
    for (int w = 0; w < W; ++w) {
        words[n * W + w] = andBits[w];
        words[(n + 1) * W + w] = orBits[w];
    }
}

// The second pass over the in-place lattice: every plane's exact values near the surface
// and its words.
void refineNearSurface(GridVertex* vertices, const EstimateSetup& e, const EstimateRows<1>& rows,
                           SurfaceClassification& below) {
    const int n = e.n;
    for (int i = 0; i < n; ++i) {
        RowBits words[kStoredPoints + 2];
        refinePlaneRows<1>(e, rows, i, vertices + i * n * n, nullptr, words);
        PlaneBits& plane = below.planes[i];
        for (int j = 0; j < n; ++j) plane.words[j] = words[j];
        plane.words[PlaneBits::kAnd] = words[n];
        plane.words[PlaneBits::kOr] = words[n + 1];
    }
}

// ---------------------------------------------------------------------------------------
// The lattice in slabs (FieldSlabs): the estimate's words with blocks settled by a bound,
// on the field threads; each plane's exact values as the walk comes to it.
// ---------------------------------------------------------------------------------------

// A block of the estimate: so many planes, rows and points of a row.
constexpr int kBlockPlanes = 8;
constexpr int kBlockRows = 8;
constexpr int kBlockPoints = 16;

// Which side of the threshold every stored value of the block of lattice points
// [i0, i1] x [j0, j1] x [k0, k1] lies on: -1 all below, 1 none below, 0 not shown.
//
// Each ball's q = (dx^2 + dy^2) + dz^2, rounded as the kernels round it, lies between the
// same sums of each axis's least and greatest d^2 over the block (rounding is monotonic, and
// the tables hold the kernels' own d^2), so each term r^2 / q between r^2 / qmax and r^2 /
// qmin, and the stored value, the terms' sum rounded to float after each ball, within
// kMostMetaballs float roundings (4e-6 of it) of the bounds' sum. The block is settled only
// where the bound clears the threshold by the estimate's own margin, 2^-12 of |sum| +
// |threshold| plus its floor, hundreds of times that. A q of 0 within the block (a ball on or
// too near a point) gives no upper bound; the coincident distance can only raise a term past
// r^2 / qmax when qmax is below it, so qmax is taken as at least it.
int blockSide(const EstimateSetup& e, int i0, int i1, int j0, int j1, int k0, int k1) {
    const AxisTables& tables = *e.tables;
    double upper = 0.0;
    double lower = 0.0;
    const int ends[3][2] = {{i0, i1}, {j0, j1}, {k0, k1}};
    for (int b = 0; b < e.ballCount; ++b) {
        double least = 0.0;
        double most = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            const double* const squared = tables.squared[b][axis];
            const double* const rounded = tables.rounded[b][axis];
            const int first = ends[axis][0];
            const int last = ends[axis][1];
            // The coordinates grow with t: d changes sign within the block where its rounded
            // ends do (a d that rounds to 0 is taken as changing sign).
            const bool straddles = rounded[first] <= 0.0 && rounded[last] >= 0.0;
            least += straddles ? 0.0 : (squared[first] < squared[last] ? squared[first] : squared[last]);
            most += squared[first] > squared[last] ? squared[first] : squared[last];
        }
        const double r2 = e.balls[b].squaredRadius;
        upper += least > 0.0 ? r2 / least : HUGE_VAL;
        lower += r2 / (most > kCoincidentDistanceSquared ? most : kCoincidentDistanceSquared);
    }
    const double t = e.threshold;
    auto margin = [t](double sum) {
        return double(kEstimateTolerance) * (std::fabs(sum) + std::fabs(t)) + double(kEstimateFloor);
    };
    if (upper + margin(upper) < t) return -1;
    if (lower - margin(lower) > t) return 1;
    return 0;
}

constexpr int kW = kSlabWords;

}  // namespace

struct SlabTables {
    AxisTables axes;
    Metaball balls[kMostMetaballs];
    int ballCount = 0;
    FieldKernel kernel = FieldKernel::kVector;  // the estimate's and the exact steps' width
    bool estimated = false;  // the estimate's bound holds; else every vertex is undecided
    RowBits* below = nullptr;
    RowBits* undecided = nullptr;

    ~SlabTables() {
        delete[] below;
        delete[] undecided;
    }
};

namespace {

EstimateSetup setupOf(const SlabTables& tables, int n, float threshold) {
    return {&tables.axes, tables.balls, tables.ballCount, n, threshold, tables.kernel};
}

// Layer l of the estimate: planes kBlockPlanes * l on, block by block.
struct SlabEstimateJob {
    EstimateSetup setup;
    EstimateRows<kW> rows;
    bool estimated;

    static void layer(void* context, int l) {
        const SlabEstimateJob& job = *static_cast<const SlabEstimateJob*>(context);
        const EstimateSetup& e = job.setup;
        const int n = e.n;
        const int i0 = l * kBlockPlanes;
        const int i1 = i0 + kBlockPlanes < n ? i0 + kBlockPlanes : n;
        for (int i = i0; i < i1; ++i) {
            std::memset(job.rows.below.row(i, 0), 0, sizeof(RowBits) * kW * static_cast<std::size_t>(n));
            std::memset(job.rows.undecided.row(i, 0), 0, sizeof(RowBits) * kW * static_cast<std::size_t>(n));
        }
        constexpr int kMostBlocks = (kMostCells + kBlockPoints) / kBlockPoints;
        for (int j0 = 0; j0 < n; j0 += kBlockRows) {
            const int j1 = j0 + kBlockRows < n ? j0 + kBlockRows : n;
            int sides[kMostBlocks];
            const int blocks = (n + kBlockPoints - 1) / kBlockPoints;
            for (int c = 0; c < blocks; ++c) {
                const int k0 = c * kBlockPoints;
                const int k1 = k0 + kBlockPoints < n ? k0 + kBlockPoints : n;
                sides[c] = job.estimated ? blockSide(e, i0, i1 - 1, j0, j1 - 1, k0, k1 - 1) : 0;
            }
            for (int i = i0; i < i1; ++i) {
                for (int j = j0; j < j1; ++j) {
                    RowBits* const below = job.rows.below.row(i, j);
                    RowBits* const undecided = job.rows.undecided.row(i, j);
                    // The row's balls, set at its first run to estimate (0 not yet, 1 set, -1 a q
                    // of the row may leave the bound's range).
                    EstimateBall balls[kMostMetaballs];
                    int ballsSet = 0;
                    // Runs of blocks alike: settled below, settled not below, or estimated.
                    for (int c = 0; c < blocks;) {
                        int end = c + 1;
                        while (end < blocks && sides[end] == sides[c]) ++end;
                        const int first = c * kBlockPoints;
                        const int last = end * kBlockPoints < n ? end * kBlockPoints : n;
                        if (!job.estimated) {
                            setBits<kW>(undecided, first, last);
                        } else if (sides[c] < 0) {
                            setBits<kW>(below, first, last);
                        } else if (sides[c] == 0) {
                            if (ballsSet == 0) ballsSet = estimateBallsOf(e, i, j, balls) ? 1 : -1;
                            if (ballsSet < 0) {
                                setBits<kW>(undecided, first, last);
                            } else {
                                estimateSpan<kW>(e, balls, first, last, below, undecided);
                            }
                        }
                        c = end;
                    }
                }
            }
        }
    }
};

}  // namespace

FieldSlabs* FieldSlabs::make(int cells) {
    if (cells < 1 || cells > kMostCells) return nullptr;
    FieldSlabs* const slabs = new (std::nothrow) FieldSlabs;
    if (slabs == nullptr) return nullptr;
    const int n = cells + 1;
    slabs->points_ = n;
    for (int t = 0; t < n; ++t) slabs->coordinates_[t] = CubeGrid::coordinate(t, cells);
    SlabTables* const tables = new (std::nothrow) SlabTables;
    const std::size_t words = static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * kW;
    if (tables != nullptr) {
        tables->below = new (std::nothrow) RowBits[words];
        tables->undecided = new (std::nothrow) RowBits[words];
    }
    slabs->tables_ = tables;
    if (tables == nullptr || tables->below == nullptr || tables->undecided == nullptr) {
        delete slabs;
        return nullptr;
    }
    return slabs;
}

FieldSlabs::~FieldSlabs() { delete tables_; }

void FieldSlabs::refinePlane(int i, GridVertex* plane, RowBits* words) const {
    const SlabTables& tables = *tables_;
    const EstimateRows<kW> rows{{tables.below, points_}, {tables.undecided, points_}};
    refinePlaneRows<kW>(setupOf(tables, points_, threshold_), rows, i, plane, coordinates_, words);
}

int FieldSlabs::layers() const { return (points_ + kBlockPlanes - 1) / kBlockPlanes; }

int FieldSlabs::layerOf(int plane) const { return plane / kBlockPlanes; }

void FieldSlabs::estimateLayer(int l) const {
    const SlabTables& tables = *tables_;
    SlabEstimateJob job{setupOf(tables, points_, threshold_),
                        {{tables.below, points_}, {tables.undecided, points_}},
                        tables.estimated};
    SlabEstimateJob::layer(&job, l);
}

void evaluateSlabs(FieldSlabs& slabs, const Metaball* balls, int ballCount, float threshold, FieldKernel kernel,
                   bool onFieldThreads, bool estimateInWalk) {
    SlabTables& tables = *slabs.tables_;
    const int n = slabs.points_;
    slabs.threshold_ = threshold;
    tables.kernel = kernel;
    tables.ballCount = ballCount;
    for (int b = 0; b < ballCount; ++b) tables.balls[b] = balls[b];
    tables.estimated = estimateHolds(balls, ballCount, n);
    fillAxisTables([&](int, int t) { return double(slabs.coordinates_[t]); }, n, balls, ballCount, tables.axes);
    slabs.estimatePending_ = estimateInWalk;
    if (estimateInWalk) return;
    SlabEstimateJob job{setupOf(tables, n, threshold),
                        {{tables.below, n}, {tables.undecided, n}},
                        tables.estimated};
    if (onFieldThreads) {
        // The walk's ranges of slabs come next, on the same threads.
        runFieldParts(SlabEstimateJob::layer, &job, slabs.layers(), FieldJobEnd::kMoreFollow);
    } else {
        for (int l = 0; l < slabs.layers(); ++l) SlabEstimateJob::layer(&job, l);
    }
}

namespace {

#endif

#if !defined(__SSE2__)
// Without SSE2 no lattice is laid out in slabs.
FieldSlabs* FieldSlabs::make(int) { return nullptr; }
FieldSlabs::~FieldSlabs() = default;
void FieldSlabs::refinePlane(int, GridVertex*, RowBits*) const {}
int FieldSlabs::layers() const { return 0; }
int FieldSlabs::layerOf(int) const { return 0; }
void FieldSlabs::estimateLayer(int) const {}
void evaluateSlabs(FieldSlabs&, const Metaball*, int, float, FieldKernel, bool, bool) {}
namespace {
#endif

#if TESS_FIELD_AVX_KERNEL

// ---------------------------------------------------------------------------------------
// The whole lattice in AVX and AVX-512 lanes
// ---------------------------------------------------------------------------------------

// The same steps as evaluateLatticeSse2 on the same planes, four vertices of a row at a
// time in AVX registers, and the same words; the last four of a row overlap the four
// before. Rows need at least 4 points.
__attribute__((target("avx"))) void evaluateLatticeAvx(GridVertex* vertices, int n,
                                                       const Metaball* balls, int ballCount,
                                                       const AxisTables& tables, int firstPlane, int endPlane,
                                                       SurfaceClassification* below) {
    const __m256d zero = _mm256_setzero_pd();
    const __m128 limit = _mm_set1_ps(below != nullptr ? below->threshold : 0.0f);
    __m256d squaredRadius[kMostMetaballs];
    for (int b = 0; b < ballCount; ++b) {
        squaredRadius[b] = _mm256_set1_pd(balls[b].squaredRadius);
    }

    for (int i = firstPlane; i < endPlane; ++i) {
        for (int j = 0; j < n; ++j) {
            GridVertex* const row = vertices + (i * n + j) * n;
            RowBits rowBelow = 0;
            struct RowLanesAvx {
                __m256d squaredXY, roundedX, roundedY;
                const double* squaredZ;
                const double* roundedZ;
            } rowLanes[kMostMetaballs];
            for (int b = 0; b < ballCount; ++b) {
                const double squaredXY = tables.squared[b][kX][i] + tables.squared[b][kY][j];
                rowLanes[b] = {_mm256_set1_pd(squaredXY), _mm256_set1_pd(tables.rounded[b][kX][i]),
                               _mm256_set1_pd(tables.rounded[b][kY][j]), tables.squaredZ(b, squaredXY),
                               tables.rounded[b][kZ]};
            }
            for (int start = 0; start < n; start += 4) {
                const int k = start <= n - 4 ? start : n - 4;
                __m256d valueSum = zero;
                __m256d nxSum = zero;
                __m256d nySum = zero;
                __m256d nzSum = zero;
                __m128 value = _mm_setzero_ps();
                __m128 nx = value;
                __m128 ny = value;
                __m128 nz = value;
                for (int b = ballCount - 1; b >= 0; --b) {
                    const RowLanesAvx& ball = rowLanes[b];
                    const __m256d q = _mm256_add_pd(ball.squaredXY, _mm256_loadu_pd(ball.squaredZ + k));
                    const __m256d w = _mm256_div_pd(squaredRadius[b], _mm256_mul_pd(q, q));
                    value = _mm256_cvtpd_ps(_mm256_add_pd(valueSum, _mm256_div_pd(squaredRadius[b], q)));
                    nx = _mm256_cvtpd_ps(_mm256_add_pd(nxSum, _mm256_mul_pd(w, ball.roundedX)));
                    ny = _mm256_cvtpd_ps(_mm256_add_pd(nySum, _mm256_mul_pd(w, ball.roundedY)));
                    const __m256d roundedZ = _mm256_loadu_pd(ball.roundedZ + k);
                    nz = _mm256_cvtpd_ps(_mm256_add_pd(nzSum, _mm256_mul_pd(w, roundedZ)));
                    if (b > 0) {
                        valueSum = _mm256_cvtps_pd(value);
                        nxSum = _mm256_cvtps_pd(nx);
                        nySum = _mm256_cvtps_pd(ny);
                        nzSum = _mm256_cvtps_pd(nz);
                    }
                }
                rowBelow |= RowBits(_mm_movemask_ps(_mm_cmplt_ps(value, limit))) << k;
                // One run of value and normal per vertex.
                _MM_TRANSPOSE4_PS(value, nx, ny, nz);
                storeValueRun(row[k], value);
                storeValueRun(row[k + 1], nx);
                storeValueRun(row[k + 2], ny);
                storeValueRun(row[k + 3], nz);
            }
            if (below != nullptr) below->planes[i].words[j] = rowBelow;
        }
        if (below != nullptr) below->planes[i].combineRows(n);
    }
}

// The same steps again, eight vertices at a time in AVX-512 registers, whose divider takes
// eight double lanes in about the time it takes two. The eight are consecutive in the plane,
// so a group may end one row and start the next (rows of at least 8 points): the lanes of
// each row take that row's table entries, and only the plane's last group overlaps the one
// before. At the program's 41 points a row that is 211 groups a plane where eight a row
// would take 246.
// What row (i, j) shares for each ball: dx^2 + dy^2 and float(dy) in every lane, and its dz^2
// (a j past the last row: the last row's).
struct RowLanesAvx512 {
    __m512d squaredXY, roundedY;
    const double* squaredZ;
};
__attribute__((target("avx512f"))) void rowLanesOfAvx512(const AxisTables& tables, int i, int j, int n,
                                                        int ballCount, RowLanesAvx512* lanesOf) {
    const int t = j < n ? j : n - 1;
    for (int b = 0; b < ballCount; ++b) {
        const double squaredXY = tables.squared[b][kX][i] + tables.squared[b][kY][t];
        lanesOf[b] = {_mm512_set1_pd(squaredXY), _mm512_set1_pd(tables.rounded[b][kY][t]), tables.squaredZ(b, squaredXY)};
    }
}

// Value and normal of a group of eight, whose lanes from ofNext on (when it spans two rows)
// are those of the next row from its vertex 0 (picks: lane l's index into the two rows' z
// entries, from k and from 0).
struct GroupAvx512 {
    __m256 value, nx, ny, nz;
};
template <bool kSpans>
__attribute__((target("avx512f"))) inline GroupAvx512 groupAvx512(const RowLanesAvx512* here, const RowLanesAvx512* next,
                                                                 const __m512d* roundedX, const __m512d* squaredRadius,
                                                                 const AxisTables& tables, int ballCount, int k,
                                                                 __mmask8 ofNext, __m512i picks) {
    const __m512d zero = _mm512_setzero_pd();
    __m512d valueSum = zero;
    __m512d nxSum = zero;
    __m512d nySum = zero;
    __m512d nzSum = zero;
    GroupAvx512 f{_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int b = ballCount - 1; b >= 0; --b) {
        const double* const roundedZ = tables.rounded[b][kZ];
        __m512d squaredXY = here[b].squaredXY;
        __m512d roundedY = here[b].roundedY;
        __m512d squaredZ = _mm512_loadu_pd(here[b].squaredZ + k);
        __m512d dz = _mm512_loadu_pd(roundedZ + k);
        if (kSpans) {
            squaredXY = _mm512_mask_blend_pd(ofNext, squaredXY, next[b].squaredXY);
            roundedY = _mm512_mask_blend_pd(ofNext, roundedY, next[b].roundedY);
            squaredZ = _mm512_permutex2var_pd(squaredZ, picks, _mm512_loadu_pd(next[b].squaredZ));
            dz = _mm512_permutex2var_pd(dz, picks, _mm512_loadu_pd(roundedZ));
        }
        const __m512d q = _mm512_add_pd(squaredXY, squaredZ);
        const __m512d w = _mm512_div_pd(squaredRadius[b], _mm512_mul_pd(q, q));
        f.value = _mm512_maskz_cvtpd_ps(0xff, _mm512_add_pd(valueSum, _mm512_div_pd(squaredRadius[b], q)));
        f.nx = _mm512_maskz_cvtpd_ps(0xff, _mm512_add_pd(nxSum, _mm512_mul_pd(w, roundedX[b])));
        f.ny = _mm512_maskz_cvtpd_ps(0xff, _mm512_add_pd(nySum, _mm512_mul_pd(w, roundedY)));
        f.nz = _mm512_maskz_cvtpd_ps(0xff, _mm512_add_pd(nzSum, _mm512_mul_pd(w, dz)));
        if (b > 0) {
            valueSum = _mm512_maskz_cvtps_pd(0xff, f.value);
            nxSum = _mm512_maskz_cvtps_pd(0xff, f.nx);
            nySum = _mm512_maskz_cvtps_pd(0xff, f.ny);
            nzSum = _mm512_maskz_cvtps_pd(0xff, f.nz);
        }
    }
    return f;
}

__attribute__((target("avx512f"))) void evaluateLatticeAvx512(GridVertex* vertices, int n, const Metaball* balls,
                                                             int ballCount, const AxisTables& tables,
                                                             int firstPlane, int endPlane,
                                                             SurfaceClassification* below) {
    const __m256 limit = _mm256_set1_ps(below != nullptr ? below->threshold : 0.0f);
    const __m512i lanes = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    __m512d squaredRadius[kMostMetaballs];
    for (int b = 0; b < ballCount; ++b) squaredRadius[b] = _mm512_set1_pd(balls[b].squaredRadius);
    const int points = n * n;
    for (int i = firstPlane; i < endPlane; ++i) {
        GridVertex* const plane = vertices + i * points;
        RowBits words[kStoredPoints + 1] = {};
        __m512d roundedX[kMostMetaballs];
        for (int b = 0; b < ballCount; ++b) roundedX[b] = _mm512_set1_pd(tables.rounded[b][kX][i]);
        // The rows of the group in hand, j and the next (j itself past the last row).
        RowLanesAvx512 rows[2][kMostMetaballs];
        auto rowOf = [&](int row, RowLanesAvx512* lanesOf) { rowLanesOfAvx512(tables, i, row, n, ballCount, lanesOf); };
        int j = 0;
        int k = 0;  // the group's first vertex is (j, k)
        rowOf(0, rows[0]);
        rowOf(1, rows[1]);
        for (int start = 0; start < points; start += 8) {
            const int m = start <= points - 8 ? start : points - 8;
            if (m != start) {
                j = m / n;
                k = m % n;
                rowOf(j, rows[j & 1]);
                rowOf(j + 1, rows[(j + 1) & 1]);
            }
            const RowLanesAvx512* const here = rows[j & 1];
            const RowLanesAvx512* const next = rows[(j + 1) & 1];
            // Lanes split on: those of row j, then of row j + 1 from its vertex 0.
            const int split = n - k < 8 ? n - k : 8;
            const __mmask8 ofNext = static_cast<__mmask8>(0xff << split);
            const __m512i picks = _mm512_mask_add_epi64(lanes, ofNext, lanes, _mm512_set1_epi64(8 - split));
            const GroupAvx512 f = split == 8 ? groupAvx512<false>(here, next, roundedX, squaredRadius, tables, ballCount,
                                                                   k, ofNext, picks)
                                             : groupAvx512<true>(here, next, roundedX, squaredRadius, tables, ballCount,
                                                                  k, ofNext, picks);
            __m256 value = f.value;
            __m256 nx = f.nx;
            __m256 ny = f.ny;
            __m256 nz = f.nz;
            const RowBits belowLanes = RowBits(_mm256_movemask_ps(_mm256_cmp_ps(value, limit, _CMP_LT_OQ)));
            words[j] |= (belowLanes & ((RowBits(1) << split) - 1)) << k;
            words[j + 1] |= belowLanes >> split;
            // One run of value and normal per vertex, four vertices of each half at a time.
            for (int half = 0; half < 2; ++half) {
                __m128 v = half == 0 ? _mm256_castps256_ps128(value) : _mm256_extractf128_ps(value, 1);
                __m128 x = half == 0 ? _mm256_castps256_ps128(nx) : _mm256_extractf128_ps(nx, 1);
                __m128 y = half == 0 ? _mm256_castps256_ps128(ny) : _mm256_extractf128_ps(ny, 1);
                __m128 z = half == 0 ? _mm256_castps256_ps128(nz) : _mm256_extractf128_ps(nz, 1);
                _MM_TRANSPOSE4_PS(v, x, y, z);
                GridVertex* const four = plane + m + 4 * half;
                storeValueRun(four[0], v);
                storeValueRun(four[1], x);
                storeValueRun(four[2], y);
                storeValueRun(four[3], z);
            }
            k += 8;
            if (k >= n) {
                k -= n;
                ++j;
                rowOf(j + 1, rows[(j + 1) & 1]);
            }
        }
        if (below != nullptr) {
            for (int r = 0; r < n; ++r) below->planes[i].words[r] = words[r];
            below->planes[i].combineRows(n);
        }
    }
}

// Asked once: evaluateField picks its kernel every frame, and the processor does not change.
bool processorHasAvx() {
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return hasAvx;
}
bool processorHasAvx512() {
    static const bool hasAvx512 = processorHasAvx() && __builtin_cpu_supports("avx512f") != 0;
    return hasAvx512;
}

#endif

}  // namespace

// ---------------------------------------------------------------------------------------
// The kernels available, and the update shared out on the field threads
// ---------------------------------------------------------------------------------------

bool fieldKernelAvailable(FieldKernel kernel) {
    switch (kernel) {
        case FieldKernel::kScalar:
            return true;
        case FieldKernel::kVector:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case FieldKernel::kVectorAvx:
#if TESS_FIELD_AVX_KERNEL
            return processorHasAvx();
#else
            return false;
#endif
        case FieldKernel::kVectorAvx512:
#if TESS_FIELD_AVX_KERNEL
            return processorHasAvx512();
#else
            return false;
#endif
    }
    return false;
}

FieldKernel fastestFieldKernel() {
    if (fieldKernelAvailable(FieldKernel::kVectorAvx512)) return FieldKernel::kVectorAvx512;
    if (fieldKernelAvailable(FieldKernel::kVectorAvx)) {
        return FieldKernel::kVectorAvx;
    }
    return fieldKernelAvailable(FieldKernel::kVector) ? FieldKernel::kVector : FieldKernel::kScalar;
}

namespace {

#if defined(__SSE2__)

// The work worth a thread of its own (at the program's size, eight), and parts so small that
// threads woken late take fewer of them rather than hold the rest up.
constexpr long long kVertexBallsPerThread = 25000;
constexpr int kPartsPerThread = 4;

// One frame's lattice work, shared out in ranges of planes: each vertex's bits depend only on
// its own position and the balls, never on which thread or with which planes it is done.
// The below words of a plane are made by the kernel that computes its values, from the
// floats it stores, while they are still in registers.
struct LatticeJob {
    FieldKernel kernel;
    GridVertex* vertices;
    int n;
    const Metaball* balls;
    int ballCount;
    const AxisTables* tables;
    SurfaceClassification* below;  // or null

    void planes(int first, int end) const {
#if TESS_FIELD_AVX_KERNEL
        if (kernel == FieldKernel::kVectorAvx512 && n >= 8) {
            evaluateLatticeAvx512(vertices, n, balls, ballCount, *tables, first, end, below);
            return;
        }
        if ((kernel == FieldKernel::kVectorAvx || kernel == FieldKernel::kVectorAvx512) && n >= 4) {
            evaluateLatticeAvx(vertices, n, balls, ballCount, *tables, first, end, below);
            return;
        }
#endif
        evaluateLatticeSse2(vertices, n, balls, ballCount, *tables, first, end, below);
    }
    // Part p of parts: an even share of the n planes.
    int parts;
    static void share(void* context, int p) {
        const LatticeJob& job = *static_cast<const LatticeJob*>(context);
        job.planes(job.n * p / job.parts, job.n * (p + 1) / job.parts);
    }
};

#endif

}  // namespace

void evaluateField(CubeGrid& grid, const Metaball* balls, int ballCount, const FieldEvaluation& how) {
    SurfaceClassification* const below = how.below;
    if (below != nullptr) below->describe(grid, how.threshold);
    const FieldKernel kernel = fieldKernelAvailable(how.kernel) ? how.kernel : fastestFieldKernel();
    if (grid.slabs != nullptr) {
        evaluateSlabs(*grid.slabs, balls, ballCount, how.threshold, kernel, how.onFieldThreads, how.estimateInWalk);
        return;
    }
    if (grid.vertices == nullptr) {
        return;
    }
#if defined(__SSE2__)
    const int n = latticePoints(grid);
    if (n > 0 && kernel != FieldKernel::kScalar) {
        AxisTables& tables = gAxisTables;
        // The vertex index of lattice point t on the axis through vertex 0.
        const int strides[3] = {n * n, n, 1};
        const GridVertex* const vertices = grid.vertices;
        fillAxisTables([&](int axis, int t) { return coordinate(vertices[t * strides[axis]].position, axis); }, n,
                       balls, ballCount, tables);
        // Near the surface the update is about a fifth of the work, and on the calling thread
        // alone: shared out, the two passes' hand-overs cost more than they save (measured at
        // the program's size: 46 us on one thread against 49-55 us shared among two to eight).
        if (how.detail == FieldDetail::kNearSurface && below != nullptr && estimateHolds(balls, ballCount, n)) {
            const EstimateSetup setup{&tables, balls, ballCount, n, below->threshold, kernel};
            const EstimateRows<1> rows{{gEstimatedBelow, n}, {gEstimatedUndecided, n}};
            estimateLattice(setup, rows);
            refineNearSurface(grid.vertices, setup, rows, *below);
            return;
        }
        // Threads by the work, kVertexBallsPerThread each, where waking a thread costs less
        // than its share; kPartsPerThread parts of planes each, taken as threads come.
        const long long work = static_cast<long long>(grid.vertexCount) * ballCount;
        int threads = static_cast<int>(work / kVertexBallsPerThread);
        threads = threads < 1 ? 1 : threads > fieldThreadCount() ? fieldThreadCount() : threads;
        int parts = threads == 1 ? 1 : threads * kPartsPerThread;
        parts = parts > n ? n : parts;
        LatticeJob job{kernel, grid.vertices, n, balls, ballCount, &tables, below, parts};
        if (how.onFieldThreads) {
            // The walk's ranges of slabs may come next, on the same threads.
            runFieldParts(LatticeJob::share, &job, job.parts, FieldJobEnd::kMoreFollow, threads);
            if (below != nullptr) below->onFieldThreads = job.parts > 1;
        } else {
            job.planes(0, n);
        }
        return;
    }
#endif
    evaluateScalar(grid.vertices, grid.vertexCount, balls, ballCount);
    if (below != nullptr) below->classify(grid, below->threshold);
}
