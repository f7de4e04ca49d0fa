// The hat of a BTRS plan four draws to an AVX2 vector, and the 4 x 4 transpose that turns four
// lanes' terms into each plan's vectors: shared by the rows planned one source at a time and
// by those of demes with several sources.
#ifndef BURDENSIM_ENGINE_FAST_HAT_LANES_H
#define BURDENSIM_ENGINE_FAST_HAT_LANES_H

#include <immintrin.h>

namespace fast {

// Four vectors of four doubles each, as four vectors of their lanes.
__attribute__((target("avx2"))) inline void transpose4(__m256d r0, __m256d r1, __m256d r2, __m256d r3, __m256d *c0,
                                                       __m256d *c1, __m256d *c2, __m256d *c3) {
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  *c0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  *c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  *c2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  *c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The hats of four draws of dn trials with m = min(p, 1 - p) each, plan_binomial's operations
// in their order: spq = sqrt((n m) (1 - m)), b = 1.15 + 2.53 spq, a = (-0.0873 + 0.0248 b) +
// 0.01 m, c = n m + 0.5, v_r = 0.92 - 4.2 / b. Lane l's (a, b, c, v_r) go to hat[l], its
// (0, spq, m, 0) to tail[l]: a plan's second vector and its fourth (log_fact, spq, p, f0).
__attribute__((target("avx2"), always_inline)) inline void rejection_hats4(__m256d dn, __m256d m, __m256d *hat,
                                                                          __m256d *tail) {
  const __m256d q = _mm256_sub_pd(_mm256_set1_pd(1.0), m);
  const __m256d nm = _mm256_mul_pd(dn, m);
  const __m256d spq = _mm256_sqrt_pd(_mm256_mul_pd(nm, q));
  const __m256d b = _mm256_add_pd(_mm256_set1_pd(1.15), _mm256_mul_pd(_mm256_set1_pd(2.53), spq));
  const __m256d a = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(-0.0873), _mm256_mul_pd(_mm256_set1_pd(0.0248), b)),
                                  _mm256_mul_pd(_mm256_set1_pd(0.01), m));
  const __m256d c = _mm256_add_pd(nm, _mm256_set1_pd(0.5));
  const __m256d v_r = _mm256_sub_pd(_mm256_set1_pd(0.92), _mm256_div_pd(_mm256_set1_pd(4.2), b));
  transpose4(a, b, c, v_r, &hat[0], &hat[1], &hat[2], &hat[3]);
  const __m256d zero = _mm256_setzero_pd();
  transpose4(zero, spq, m, zero, &tail[0], &tail[1], &tail[2], &tail[3]);
}

}  // namespace fast

#endif
