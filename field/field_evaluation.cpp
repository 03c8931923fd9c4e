// The field update's inner loops, bit for bit the baseline's results at a fraction of its
// cost. Three things make them fast, none of which moves a rounding point:
// - The loops are turned inside out: each vertex keeps its running value and normal in
//   registers while the three balls are added, so the grid is written once per frame.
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
#include "field/field_evaluation.h"

#include "field/field_threads.h"
#include "field/surface_classification.h"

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

void evaluateVertex(GridVertex& vertex, const Metaball (&balls)[kMetaballCount]) {
    const double px = vertex.position.x;
    const double py = vertex.position.y;
    const double pz = vertex.position.z;
    float value = 0.0f;
    float nx = 0.0f;
    float ny = 0.0f;
    float nz = 0.0f;
    for (int b = kMetaballCount - 1; b >= 0; --b) {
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

void evaluateScalar(GridVertex* vertices, int vertexCount, const Metaball (&balls)[kMetaballCount]) {
    for (int i = 0; i < vertexCount; ++i) {
        evaluateVertex(vertices[i], balls);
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
    double squared[kMetaballCount][3][kAxisCapacity];
    double rounded[kMetaballCount][3][kAxisCapacity];
    double squaredZOrCoincident[kMetaballCount][kAxisCapacity];

    // The dz^2 a row with the given dx^2 + dy^2 adds to it.
    const double* squaredZ(int ball, double squaredXY) const {
        return squaredXY == 0.0 ? squaredZOrCoincident[ball] : squared[ball][kZ];
    }
};

float coordinate(const Vector3& p, int axis) {
    return axis == kX ? p.x : axis == kY ? p.y : p.z;
}

void fillAxisTables(const GridVertex* vertices, int n, const Metaball (&balls)[kMetaballCount],
                    AxisTables& tables) {
    // The vertex index of lattice point t on the axis through vertex 0.
    const int strides[3] = {n * n, n, 1};
    for (int axis = 0; axis < 3; ++axis) {
        for (int t = 0; t < n; ++t) {
            const double p = coordinate(vertices[t * strides[axis]].position, axis);
            for (int b = 0; b < kMetaballCount; ++b) {
                const double d = p - static_cast<double>(coordinate(balls[b].position, axis));
                tables.squared[b][axis][t] = d * d;
                tables.rounded[b][axis][t] = static_cast<float>(d);
            }
        }
    }
    for (int b = 0; b < kMetaballCount; ++b) {
        for (int t = 0; t < n; ++t) {
            const double squared = tables.squared[b][kZ][t];
            tables.squaredZOrCoincident[b][t] = squared == 0.0 ? kCoincidentDistanceSquared : squared;
        }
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

// The planes x = firstPlane ... endPlane - 1 of the lattice, two vertices of a row at a time
// in SSE2 registers, which every x86-64 processor has.
// Rows of an odd length end with a pair that overlaps the one before; those vertices are
// simply computed twice, to the same bits. With below, also each plane's words at its
// threshold, as PlaneBits::classify would make them from the stored values.
void evaluateLatticeSse2(GridVertex* vertices, int n, const Metaball (&balls)[kMetaballCount],
                         const AxisTables& tables, int firstPlane, int endPlane, SurfaceClassification* below) {
    const __m128d zero = _mm_setzero_pd();
    const __m128 limit = _mm_set1_ps(below != nullptr ? below->threshold : 0.0f);
    __m128d squaredRadius[kMetaballCount];
    for (int b = 0; b < kMetaballCount; ++b) {
        squaredRadius[b] = _mm_set1_pd(balls[b].squaredRadius);
    }

    for (int i = firstPlane; i < endPlane; ++i) {
        for (int j = 0; j < n; ++j) {
            GridVertex* const row = vertices + (i * n + j) * n;
            RowBits rowBelow = 0;
            // What a whole row shares: dx^2 + dy^2, and float(dx), float(dy).
            struct RowLanes {
                __m128d squaredXY, roundedX, roundedY;
                const double* squaredZ;
                const double* roundedZ;
            } rowLanes[kMetaballCount];
            for (int b = 0; b < kMetaballCount; ++b) {
                const double squaredXY = tables.squared[b][kX][i] + tables.squared[b][kY][j];
                rowLanes[b] = {_mm_set1_pd(squaredXY), _mm_set1_pd(tables.rounded[b][kX][i]),
                               _mm_set1_pd(tables.rounded[b][kY][j]), tables.squaredZ(b, squaredXY),
                               tables.rounded[b][kZ]};
            }
            for (int start = 0; start < n; start += 2) {
                const int k = start <= n - 2 ? start : n - 2;
                __m128d valueSum = zero;
                __m128d nxSum = zero;
                __m128d nySum = zero;
                __m128d nzSum = zero;
                __m128 value = _mm_setzero_ps();
                __m128 nx = value;
                __m128 ny = value;
                __m128 nz = value;
                for (int b = kMetaballCount - 1; b >= 0; --b) {
                    const RowLanes& ball = rowLanes[b];
                    const __m128d q = _mm_add_pd(ball.squaredXY, _mm_loadu_pd(ball.squaredZ + k));
                    const __m128d w = _mm_div_pd(squaredRadius[b], _mm_mul_pd(q, q));
                    value = roundedToFloats(_mm_add_pd(valueSum, _mm_div_pd(squaredRadius[b], q)));
                    nx = roundedToFloats(_mm_add_pd(nxSum, _mm_mul_pd(w, ball.roundedX)));
                    ny = roundedToFloats(_mm_add_pd(nySum, _mm_mul_pd(w, ball.roundedY)));
                    nz = roundedToFloats(_mm_add_pd(nzSum, _mm_mul_pd(w, _mm_loadu_pd(ball.roundedZ + k))));
                    if (b > 0) {
                        valueSum = _mm_cvtps_pd(value);
                        nxSum = _mm_cvtps_pd(nx);
                        nySum = _mm_cvtps_pd(ny);
                        nzSum = _mm_cvtps_pd(nz);
                    }
                }
                rowBelow |= RowBits(_mm_movemask_ps(_mm_cmplt_ps(value, limit)) & 3) << k;
                // (v0 v1) (nx0 nx1) (ny0 ny1) (nz0 nz1) become (v0 nx0 ny0 nz0), (v1 nx1 ny1 nz1).
                const __m128 valueAndX = _mm_unpacklo_ps(value, nx);
                const __m128 yAndZ = _mm_unpacklo_ps(ny, nz);
                storeValueRun(row[k], _mm_movelh_ps(valueAndX, yAndZ));
                storeValueRun(row[k + 1], _mm_movehl_ps(yAndZ, valueAndX));
            }
            if (below != nullptr) below->planes[i].words[j] = rowBelow;
        }
        if (below != nullptr) below->planes[i].combineRows(n);
    }
}

#endif

#if TESS_FIELD_AVX_KERNEL

// The same steps as evaluateLatticeSse2 on the same planes, four vertices of a row at a
// time in AVX registers, and the same words; the last four of a row overlap the four
// before. Rows need at least 4 points.
__attribute__((target("avx"))) void evaluateLatticeAvx(GridVertex* vertices, int n,
                                                       const Metaball (&balls)[kMetaballCount],
                                                       const AxisTables& tables, int firstPlane, int endPlane,
                                                       SurfaceClassification* below) {
    const __m256d zero = _mm256_setzero_pd();
    const __m128 limit = _mm_set1_ps(below != nullptr ? below->threshold : 0.0f);
    __m256d squaredRadius[kMetaballCount];
    for (int b = 0; b < kMetaballCount; ++b) {
        squaredRadius[b] = _mm256_set1_pd(balls[b].squaredRadius);
    }

    for (int i = firstPlane; i < endPlane; ++i) {
        for (int j = 0; j < n; ++j) {
            GridVertex* const row = vertices + (i * n + j) * n;
            RowBits rowBelow = 0;
            struct RowLanes {
                __m256d squaredXY, roundedX, roundedY;
                const double* squaredZ;
                const double* roundedZ;
            } rowLanes[kMetaballCount];
            for (int b = 0; b < kMetaballCount; ++b) {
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
                for (int b = kMetaballCount - 1; b >= 0; --b) {
                    const RowLanes& ball = rowLanes[b];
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
    const Metaball (*balls)[kMetaballCount];
    const AxisTables* tables;
    SurfaceClassification* below;  // or null

    void planes(int first, int end) const {
#if TESS_FIELD_AVX_KERNEL
        if (kernel == FieldKernel::kVectorAvx && n >= 4) {
            evaluateLatticeAvx(vertices, n, *balls, *tables, first, end, below);
            return;
        }
#endif
        evaluateLatticeSse2(vertices, n, *balls, *tables, first, end, below);
    }
    static void plane(void* job, int i) { static_cast<const LatticeJob*>(job)->planes(i, i + 1); }
};

#endif

}  // namespace

void evaluateField(CubeGrid& grid, const Metaball (&balls)[kMetaballCount], const FieldEvaluation& how) {
    SurfaceClassification* const below = how.below;
    if (below != nullptr) below->describe(grid, how.threshold);
    if (grid.vertices == nullptr) {
        return;
    }
    const FieldKernel kernel = fieldKernelAvailable(how.kernel) ? how.kernel : fastestFieldKernel();
#if defined(__SSE2__)
    const int n = latticePoints(grid);
    if (n > 0 && kernel != FieldKernel::kScalar) {
        AxisTables tables;
        fillAxisTables(grid.vertices, n, balls, tables);
        LatticeJob job{kernel, grid.vertices, n, &balls, &tables, below};
        // With threads, one part per x plane of the lattice.
        if (how.onFieldThreads) {
            runFieldParts(LatticeJob::plane, &job, n);
        } else {
            job.planes(0, n);
        }
        return;
    }
#endif
    evaluateScalar(grid.vertices, grid.vertexCount, balls);
    if (below != nullptr) below->classify(grid, below->threshold);
}
