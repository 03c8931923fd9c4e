// shadingCoordinates: shadingCoordinate over an array, two normals at a time in SSE2
// registers where the build has them. Every lane does exactly the scalar steps (each an
// IEEE double or float operation, none fused), so the bits are the scalar ones.
#include "render/surface.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void shadingCoordinates(const float (&modelView)[16], const Vector3* normals, int count, float* coordinates) {
    int v = 0;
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
    for (; v + 2 <= count; v += 2) {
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
