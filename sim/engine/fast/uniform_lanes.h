// The fast stream's uniforms four to an AVX2 vector, for processors that have it.
#ifndef BURDENSIM_ENGINE_FAST_UNIFORM_LANES_H
#define BURDENSIM_ENGINE_FAST_UNIFORM_LANES_H

#include <immintrin.h>

namespace fast {

// FastStream::uniform of four 64-bit words: the top 52 bits as a double (exact, through the
// exponent of 2^52), then + 0.5 and * 2^-52, each exact as in the scalar form.
__attribute__((target("avx2"))) inline __m256d uniforms4(__m256i words) {
  const __m256i top = _mm256_srli_epi64(words, 12);
  const __m256i biased = _mm256_or_si256(top, _mm256_set1_epi64x(0x4330000000000000ll));
  const __m256d whole = _mm256_sub_pd(_mm256_castsi256_pd(biased), _mm256_set1_pd(0x1.0p52));
  return _mm256_mul_pd(_mm256_add_pd(whole, _mm256_set1_pd(0.5)), _mm256_set1_pd(0x1.0p-52));
}

}  // namespace fast

#endif
