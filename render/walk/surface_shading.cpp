// shadingCoordinates: shadingCoordinate over an array, eight normals at a time in AVX-512
// registers or four in AVX registers where the field's kernel of that width runs, else two at
// a time in SSE2 registers where the build has them. Every lane does exactly the scalar steps
// (each an IEEE double or float operation, none fused), so the bits are the scalar ones.
#include "render/walk/surface_walk.h"

#include "field/field_evaluation.h"

#include <cstring>

// As for the field's kernels: x86-64 ELF targets only (see field_evaluation.cpp).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define TESS_SHADING_AVX 1
#include <immintrin.h>
#else
#define TESS_SHADING_AVX 0
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#endif

namespace {

#if TESS_SHADING_AVX

// A double rounded to float and widened again: the value a stored float component has.
__attribute__((target("avx"))) inline __m256d roundedToFloat(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

// Four normals at a time, as many as are whole fours; returns how many it did.
__attribute__((target("avx"))) int shadeFours(const float (&modelView)[16], const Vector3* normals, int count,
                                              float* coordinates) {
    __m256d m[9];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = _mm256_set1_pd(modelView[r + 4 * c]);
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d light = _mm256_set1_pd(static_cast<double>(kLightZ));
    int v = 0;
    for (; v + 4 <= count; v += 4) {
        const Vector3* const n = normals + v;
        const __m256d nx = _mm256_set_pd(n[3].x, n[2].x, n[1].x, n[0].x);
        const __m256d ny = _mm256_set_pd(n[3].y, n[2].y, n[1].y, n[0].y);
        const __m256d nz = _mm256_set_pd(n[3].z, n[2].z, n[1].z, n[0].z);
        __m256d u[3];
        for (int r = 0; r < 3; ++r) {
            const __m256d sum = _mm256_add_pd(
                _mm256_add_pd(_mm256_mul_pd(m[r * 3], nx), _mm256_mul_pd(m[r * 3 + 1], ny)), _mm256_mul_pd(m[r * 3 + 2], nz));
            u[r] = roundedToFloat(sum);
        }
        const __m256d squares = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(u[0], u[0]), _mm256_mul_pd(u[1], u[1])),
                                              _mm256_mul_pd(u[2], u[2]));
        const __m256d length = roundedToFloat(_mm256_sqrt_pd(squares));
        const __m256d keep =
            _mm256_or_pd(_mm256_cmp_pd(length, one, _CMP_EQ_OQ), _mm256_cmp_pd(length, zero, _CMP_EQ_OQ));
        const __m256d r = _mm256_div_pd(one, length);
        for (__m256d& component : u) component = _mm256_blendv_pd(roundedToFloat(_mm256_mul_pd(component, r)), component, keep);
        const __m256d dotted = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(u[0], zero), _mm256_mul_pd(u[1], zero)),
                                             _mm256_mul_pd(u[2], light));
        const __m128 s = _mm256_cvtpd_ps(dotted);
        _mm_storeu_ps(coordinates + v, _mm_andnot_ps(_mm_cmplt_ps(s, _mm_setzero_ps()), s));
    }
    return v;
}

// Eight at a time, as many as are whole eights; returns how many it did.
// The masked forms with every lane set: GCC 12 warns of the unmasked ones' undefined sources.
__attribute__((target("avx512f"))) inline __m512d roundedToFloat(__m512d x) {
    return _mm512_maskz_cvtps_pd(0xff, _mm512_maskz_cvtpd_ps(0xff, x));
}
// The floats of first and last at eight indices, widened (memcpy: GCC 12 warns of the cast
// intrinsics' undefined upper lanes).
__attribute__((target("avx512f"))) inline __m512d pickedAndWidened(__m512 first, __m512i indices, __m512 last) {
    const __m512 picked = _mm512_permutex2var_ps(first, indices, last);
    __m256 low;
    std::memcpy(&low, &picked, sizeof low);
    return _mm512_maskz_cvtps_pd(0xff, low);
}

__attribute__((target("avx512f"))) int shadeEights(const float (&modelView)[16], const Vector3* normals, int count,
                                                   float* coordinates) {
    static_assert(sizeof(Vector3) == 3 * sizeof(float), "normals are runs of three floats");
    __m512d m[9];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = _mm512_set1_pd(modelView[r + 4 * c]);
    }
    const __m512d zero = _mm512_setzero_pd();
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d light = _mm512_set1_pd(static_cast<double>(kLightZ));
    // Component c of normal l is float 3 l + c of the 24: the first 16 in one register, the
    // last 8 in the other (indices 16 on).
    const __m512i ofX = _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i ofY = _mm512_setr_epi32(1, 4, 7, 10, 13, 16, 19, 22, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i ofZ = _mm512_setr_epi32(2, 5, 8, 11, 14, 17, 20, 23, 0, 0, 0, 0, 0, 0, 0, 0);
    int v = 0;
    for (; v + 8 <= count; v += 8) {
        const float* const n = &normals[v].x;
        const __m512 first = _mm512_loadu_ps(n);
        const __m512 last = _mm512_maskz_loadu_ps(0xff, n + 16);
        const __m512d nx = pickedAndWidened(first, ofX, last);
        const __m512d ny = pickedAndWidened(first, ofY, last);
        const __m512d nz = pickedAndWidened(first, ofZ, last);
        __m512d u[3];
        for (int r = 0; r < 3; ++r) {
            const __m512d sum = _mm512_add_pd(
                _mm512_add_pd(_mm512_mul_pd(m[r * 3], nx), _mm512_mul_pd(m[r * 3 + 1], ny)), _mm512_mul_pd(m[r * 3 + 2], nz));
            u[r] = roundedToFloat(sum);
        }
        const __m512d squares = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(u[0], u[0]), _mm512_mul_pd(u[1], u[1])),
                                              _mm512_mul_pd(u[2], u[2]));
        const __m512d length = roundedToFloat(_mm512_maskz_sqrt_pd(0xff, squares));
        const __mmask8 keep = _mm512_cmp_pd_mask(length, one, _CMP_EQ_OQ) | _mm512_cmp_pd_mask(length, zero, _CMP_EQ_OQ);
        const __m512d r = _mm512_div_pd(one, length);
        for (__m512d& component : u) component = _mm512_mask_blend_pd(keep, roundedToFloat(_mm512_mul_pd(component, r)), component);
        const __m512d dotted = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(u[0], zero), _mm512_mul_pd(u[1], zero)),
                                             _mm512_mul_pd(u[2], light));
        const __m256 s = _mm512_maskz_cvtpd_ps(0xff, dotted);
        _mm256_storeu_ps(coordinates + v, _mm256_andnot_ps(_mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_LT_OQ), s));
    }
    return v;
}

#endif

}  // namespace

void shadingCoordinates(const float (&modelView)[16], const Vector3* normals, int count, float* coordinates,
                        FieldKernel kernel) {
    int v = 0;
    if (!fieldKernelAvailable(kernel)) kernel = fastestFieldKernel();
#if TESS_SHADING_AVX
    if (kernel == FieldKernel::kVectorAvx512) v = shadeEights(modelView, normals, count, coordinates);
    if (kernel == FieldKernel::kVectorAvx || kernel == FieldKernel::kVectorAvx512) {
        v += shadeFours(modelView, normals + v, count - v, coordinates + v);
    }
#endif
#if defined(__SSE2__)
    __m128d m[9];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = _mm_set1_pd(modelView[r + 4 * c]);
    }
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d light = _mm_set1_pd(static_cast<double>(kLightZ));
    // A double rounded to float and widened again: the value a stored float component has.
    auto rounded = [](__m128d x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); };
    // The scalar kernel: one by one, below.
    for (; kernel != FieldKernel::kScalar && v + 2 <= count; v += 2) {
        const Vector3& a = normals[v];
        const Vector3& b = normals[v + 1];
        const __m128d nx = _mm_set_pd(b.x, a.x);
        const __m128d ny = _mm_set_pd(b.y, a.y);
        const __m128d nz = _mm_set_pd(b.z, a.z);
        __m128d u[3];
        for (int r = 0; r < 3; ++r) {
            const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(m[r * 3], nx), _mm_mul_pd(m[r * 3 + 1], ny)),
                                           _mm_mul_pd(m[r * 3 + 2], nz));
            u[r] = rounded(sum);
        }
        const __m128d squares =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(u[0], u[0]), _mm_mul_pd(u[1], u[1])), _mm_mul_pd(u[2], u[2]));
        const __m128d length = rounded(_mm_sqrt_pd(squares));
        // Lanes whose float length is exactly 1 or 0 keep their vector.
        const __m128d keep = _mm_or_pd(_mm_cmpeq_pd(length, one), _mm_cmpeq_pd(length, zero));
        const __m128d r = _mm_div_pd(one, length);
        for (__m128d& component : u) {
            const __m128d scaled = rounded(_mm_mul_pd(component, r));
            component = _mm_or_pd(_mm_and_pd(keep, component), _mm_andnot_pd(keep, scaled));
        }
        const __m128d dotted =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(u[0], zero), _mm_mul_pd(u[1], zero)), _mm_mul_pd(u[2], light));
        __m128 s = _mm_cvtpd_ps(dotted);
        s = _mm_andnot_ps(_mm_cmplt_ps(s, _mm_setzero_ps()), s);  // below 0 becomes +0
        coordinates[v] = _mm_cvtss_f32(s);
        coordinates[v + 1] = _mm_cvtss_f32(_mm_shuffle_ps(s, s, 1));
    }
#endif
    for (; v < count; ++v) coordinates[v] = shadingCoordinate(modelView, normals[v]);
}
