// The field update's inner loops, bit for bit the baseline's results at a fraction of its
// cost. Three things make them fast, none of which moves a rounding point:
// - The loops are turned inside out: each vertex keeps its running value and normal in
//   registers while the balls are added, so the grid is written once per frame.
// - The lattice is separable. build gives the vertex at (i, j, k) the position
//   (x[i], y[j], z[k]), and positions never change afterwards, so each ball's difference
//   along an axis, its square and its float rounding take only n values per frame. They
//   are computed once into small tables with the baseline's own operations, and a row of
//   vertices along z reuses them. That also removes every float-to-double conversion of
//   the inputs, which (not the arithmetic) is what bounds these loops.
// - Four (AVX) or two (SSE2) vertices of a row are worked on at once in double lanes.
//   Every step is one IEEE double operation, identical at any width, and no multiply is
//   fused with an add.
// After each ball the value and each normal component are rounded to float, as the
// baseline does; the running sums are kept in that float form and widened only to add the
// next ball.
// Near the surface alone (FieldDetail::kNearSurface), a float estimate settles most
// vertices' word bits and the same exact steps are taken only at the vertices the walk
// reads; the estimate never stands in for a stored value.
#include "field/field_evaluation.h"

#include "field/field_threads.h"
#include "field/surface_classification.h"

#include <cmath>
#include <cstddef>
#include <cstring>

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
constexpr int kAxisCapacity = CubeGrid::kMaxGridSize + 1;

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
// (estimateLatticeSse2): well inside the normal floats, so that rounding q to float is
// relative, and small enough that the sum of two such never overflows.
constexpr float kEstimateSmallest = 0x1p-100f;
constexpr float kEstimateLargest = 0x1p126f;

float coordinate(const Vector3& p, int axis) {
    return axis == kX ? p.x : axis == kY ? p.y : p.z;
}

void fillAxisTables(const GridVertex* vertices, int n, const Metaball* balls, int ballCount,
                    AxisTables& tables) {
    // The vertex index of lattice point t on the axis through vertex 0.
    const int strides[3] = {n * n, n, 1};
    for (int axis = 0; axis < 3; ++axis) {
        for (int t = 0; t < n; ++t) {
            const double p = coordinate(vertices[t * strides[axis]].position, axis);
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

// The first pass's words, per plane and row (static: one evaluation at a time, as the field
// update allows).
struct EstimatedWords {
    RowBits below[kAxisCapacity][kAxisCapacity];
    RowBits undecided[kAxisCapacity][kAxisCapacity];
};
EstimatedWords gEstimated;

// Whether the estimate's bound holds for the balls and rows: non-negative radii (a negative
// one makes terms cancel) and rows of at least one group of four.
bool estimateHolds(const Metaball* balls, int ballCount, int n) {
    for (int b = 0; b < ballCount; ++b) {
        if (!(balls[b].squaredRadius >= 0.0f)) return false;
    }
    return n >= 4;
}

// The first pass, over the whole lattice; rows end with a group of four that overlaps the one
// before, whose bits come out the same.
void estimateLatticeSse2(int n, const Metaball* balls, int ballCount, const AxisTables& tables, float threshold) {
    const __m128 limit = _mm_set1_ps(threshold);
    const __m128 limitSize = _mm_set1_ps(std::fabs(threshold));
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 tolerance = _mm_set1_ps(kEstimateTolerance);
    const __m128 floor = _mm_set1_ps(kEstimateFloor);
    __m128 squaredRadius[kMostMetaballs];
    for (int b = 0; b < ballCount; ++b) {
        squaredRadius[b] = _mm_set1_ps(balls[b].squaredRadius);
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            struct {
                __m128 squaredXY;
                const float* squaredZ;
            } rowLanes[kMostMetaballs];
            // q = dx^2 + dy^2 + dz^2 is at least each part and, with both parts below the
            // largest, finite.
            bool outOfRange = false;
            for (int b = 0; b < ballCount; ++b) {
                const double squaredXY = tables.squared[b][kX][i] + tables.squared[b][kY][j];
                const float squaredXYFloat = static_cast<float>(squaredXY);
                rowLanes[b] = {_mm_set1_ps(squaredXYFloat), tables.squaredZInFloat(b, squaredXY)};
                outOfRange |= (squaredXYFloat > kEstimateLargest) | tables.squaredZLarge[b] |
                              ((squaredXYFloat < kEstimateSmallest) & tables.squaredZSmallFor(b, squaredXY));
            }
            if (outOfRange) {
                gEstimated.below[i][j] = 0;
                gEstimated.undecided[i][j] = (RowBits(1) << n) - 1;
                continue;
            }
            RowBits below = 0;
            RowBits undecided = 0;
            for (int start = 0; start < n; start += 4) {
                const int k = start <= n - 4 ? start : n - 4;
                __m128 sum = _mm_setzero_ps();
                for (int b = 0; b < ballCount; ++b) {
                    const __m128 q = _mm_add_ps(rowLanes[b].squaredXY, _mm_loadu_ps(rowLanes[b].squaredZ + k));
                    sum = _mm_add_ps(sum, _mm_div_ps(squaredRadius[b], q));
                }
                const __m128 distance = _mm_andnot_ps(signBit, _mm_sub_ps(sum, limit));
                const __m128 margin =
                    _mm_add_ps(_mm_mul_ps(tolerance, _mm_add_ps(_mm_andnot_ps(signBit, sum), limitSize)), floor);
                below |= RowBits(_mm_movemask_ps(_mm_cmplt_ps(sum, limit))) << k;
                undecided |= RowBits(~_mm_movemask_ps(_mm_cmpgt_ps(distance, margin)) & 15) << k;
            }
            gEstimated.below[i][j] = below;
            gEstimated.undecided[i][j] = undecided;
        }
    }
}

// The second pass, after the first: the exact value and normal of the vertices near the
// surface, two at a time, and every plane's words.
void refineNearSurfaceSse2(GridVertex* vertices, int n, const Metaball* balls, int ballCount,
                           const AxisTables& tables, SurfaceClassification& below) {
    const __m128 limit = _mm_set1_ps(below.threshold);
    const RowBits allRow = (RowBits(1) << n) - 1;
    __m128d squaredRadius[kMostMetaballs];
    for (int b = 0; b < ballCount; ++b) {
        squaredRadius[b] = _mm_set1_pd(balls[b].squaredRadius);
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const RowBits estimated = gEstimated.below[i][j];
            // Vertex k against k + 1 along the row, then both ends marked.
            RowBits differs = (estimated ^ estimated >> 1) & allRow >> 1;
            differs |= differs << 1;
            RowBits undecided = gEstimated.undecided[i][j];
            undecided |= undecided << 1 | undecided >> 1;
            auto across = [&](int otherPlane, int otherRow) {
                differs |= estimated ^ gEstimated.below[otherPlane][otherRow];
                undecided |= gEstimated.undecided[otherPlane][otherRow];
            };
            if (j > 0) across(i, j - 1);
            if (j + 1 < n) across(i, j + 1);
            if (i > 0) across(i - 1, j);
            if (i + 1 < n) across(i + 1, j);
            const RowBits exact = (differs | undecided) & allRow;

            RowBits exactBelow = 0;
            if (exact != 0) {
                GridVertex* const row = vertices + (i * n + j) * n;
                RowLanes rowLanes[kMostMetaballs];
                rowLanesOf(tables, i, j, rowLanes, ballCount);
                for (RowBits left = exact; left != 0;) {
                    const int k0 = __builtin_ctzll(left);
                    left &= left - 1;
                    // An odd one out is taken twice, to the same bits.
                    const int k1 = left != 0 ? __builtin_ctzll(left) : k0;
                    left &= left - 1;
                    const PairField f = pairField(rowLanes, squaredRadius, ballCount,
                                                  [k0, k1](const double* t) { return _mm_set_pd(t[k1], t[k0]); });
                    const int lanes = _mm_movemask_ps(_mm_cmplt_ps(f.value, limit));
                    exactBelow |= RowBits(lanes & 1) << k0 | RowBits(lanes >> 1 & 1) << k1;
                    storePair(row[k0], row[k1], f);
                }
            }
            below.planes[i].words[j] = (estimated & ~exact) | exactBelow;
        }
        below.planes[i].combineRows(n);
    }
}

#endif

#if TESS_FIELD_AVX_KERNEL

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

// Asked once: evaluateField picks its kernel every frame, and the processor does not change.
bool processorHasAvx() {
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return hasAvx;
}

#endif

}  // namespace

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
    }
    return false;
}

FieldKernel fastestFieldKernel() {
    if (fieldKernelAvailable(FieldKernel::kVectorAvx)) {
        return FieldKernel::kVectorAvx;
    }
    return fieldKernelAvailable(FieldKernel::kVector) ? FieldKernel::kVector : FieldKernel::kScalar;
}

namespace {

#if defined(__SSE2__)

// One frame's lattice work, shared out plane by plane: each vertex's bits depend only on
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
        if (kernel == FieldKernel::kVectorAvx && n >= 4) {
            evaluateLatticeAvx(vertices, n, balls, ballCount, *tables, first, end, below);
            return;
        }
#endif
        evaluateLatticeSse2(vertices, n, balls, ballCount, *tables, first, end, below);
    }
    static void plane(void* job, int i) { static_cast<const LatticeJob*>(job)->planes(i, i + 1); }
};

#endif

}  // namespace

void evaluateField(CubeGrid& grid, const Metaball* balls, int ballCount, const FieldEvaluation& how) {
    SurfaceClassification* const below = how.below;
    if (below != nullptr) below->describe(grid, how.threshold);
    if (grid.vertices == nullptr) {
        return;
    }
    const FieldKernel kernel = fieldKernelAvailable(how.kernel) ? how.kernel : fastestFieldKernel();
#if defined(__SSE2__)
    const int n = latticePoints(grid);
    if (n > 0 && kernel != FieldKernel::kScalar) {
        AxisTables& tables = gAxisTables;
        fillAxisTables(grid.vertices, n, balls, ballCount, tables);
        // Near the surface the update is about a fifth of the work, and on the calling thread
        // alone: shared out, the two passes' hand-overs cost more than they save (measured at
        // the program's size: 46 us on one thread against 49-55 us shared among two to eight).
        if (how.detail == FieldDetail::kNearSurface && below != nullptr && estimateHolds(balls, ballCount, n)) {
            below->computedOnOneThread = true;
            estimateLatticeSse2(n, balls, ballCount, tables, below->threshold);
            refineNearSurfaceSse2(grid.vertices, n, balls, ballCount, tables, *below);
            return;
        }
        LatticeJob job{kernel, grid.vertices, n, balls, ballCount, &tables, below};
        if (below != nullptr) below->computedOnOneThread = !how.onFieldThreads || fieldThreadCount() == 1;
        // With threads, one part per x plane of the lattice.
        if (how.onFieldThreads) {
            runFieldParts(LatticeJob::plane, &job, n);
        } else {
            job.planes(0, n);
        }
        return;
    }
#endif
    evaluateScalar(grid.vertices, grid.vertexCount, balls, ballCount);
    if (below != nullptr) below->classify(grid, below->threshold);
}
