// The bounded logarithm of best_decision.h four lanes at a time with AVX2, for processors
// that have it: the same parts, bit for bit, lane by lane.
#ifndef BURDEN_LOG_VECTOR_H
#define BURDEN_LOG_VECTOR_H

#if defined(__x86_64__)
#include <immintrin.h>

#include "internal/best_decision.h"

namespace burden {
namespace avx2 {

struct LogParts4 {
  __m256d k, ln_c, series;
};

// burden::log_parts, lane by lane.
__attribute__((target("avx2"))) inline LogParts4 log_parts4(__m256d y) {
  const __m256i bits = _mm256_castpd_si256(y);
  const __m256i top = _mm256_srli_epi64(bits, 52);
  // The exponent field less 1023 as a double, exactly: (2^52 + field) - (2^52 + 1023).
  const __m256d k = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_or_si256(top, _mm256_set1_epi64x(0x4330000000000000LL))),
      _mm256_set1_pd(0x1p52 + 1023.0));
  const __m256i i = _mm256_and_si256(_mm256_srli_epi64(bits, 52 - burden::LogTable::kBits),
                                     _mm256_set1_epi64x(burden::LogTable::kSize - 1));
  // Four loads of an entry each rather than gathers, which are slow on some processors.
  const burden::LogTable::Entry *table = burden::log_table.entry;
  const __m128i i01 = _mm256_castsi256_si128(i), i23 = _mm256_extracti128_si256(i, 1);
  const __m128d e0 = _mm_load_pd(&table[_mm_cvtsi128_si64(i01)].inv_c);
  const __m128d e1 = _mm_load_pd(&table[_mm_extract_epi64(i01, 1)].inv_c);
  const __m128d e2 = _mm_load_pd(&table[_mm_cvtsi128_si64(i23)].inv_c);
  const __m128d e3 = _mm_load_pd(&table[_mm_extract_epi64(i23, 1)].inv_c);
  const __m256d e02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(e0), e2, 1);
  const __m256d e13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(e1), e3, 1);
  const __m256d inv_c = _mm256_unpacklo_pd(e02, e13);
  const __m256d ln_c = _mm256_unpackhi_pd(e02, e13);
  const __m256d m = _mm256_castsi256_pd(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000fffffffffffffLL)),
                      _mm256_set1_epi64x(0x3ff0000000000000LL)));
  const __m256d r = _mm256_sub_pd(_mm256_mul_pd(m, inv_c), _mm256_set1_pd(1.0));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d lo = _mm256_add_pd(_mm256_set1_pd(-0.5), _mm256_mul_pd(r, _mm256_set1_pd(1.0 / 3.0)));
  const __m256d hi = _mm256_add_pd(_mm256_set1_pd(-0.25), _mm256_mul_pd(r, _mm256_set1_pd(0.2)));
  const __m256d series = _mm256_add_pd(r, _mm256_mul_pd(r2, _mm256_add_pd(lo, _mm256_mul_pd(r2, hi))));
  return {k, ln_c, series};
}

// burden::bounded_log, lane by lane.
__attribute__((target("avx2"))) inline __m256d bounded_log4(__m256d y) {
  const LogParts4 p = log_parts4(y);
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p.k, _mm256_set1_pd(burden::kLn2)), p.ln_c), p.series);
}

}  // namespace avx2
}  // namespace burden

#endif
#endif
