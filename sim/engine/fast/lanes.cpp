#include "engine/fast/lanes.h"

#include <immintrin.h>

#include <cfloat>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/fast/hat_lanes.h"
#include "engine/fast/uniform_lanes.h"
#include "internal/log_vector.h"

namespace fast {

namespace {

bool lanes_wanted() {
  if (!__builtin_cpu_supports("avx2")) return false;
  const char *no = std::getenv("BURDENSIM_NO_AVX2");
  return no == nullptr || no[0] == '\0' || std::strcmp(no, "0") == 0;
}

const bool use_lanes = lanes_wanted();
const bool use_bmi2 = __builtin_cpu_supports("bmi2");

// Block `index` of the streams of rows w + at[i] for i < n, four rows at a time; with BMI2's
// multiply where the processor has it (its products go to any register, which saves moves).
inline std::uint64_t counter_of(std::uint32_t w, int at, std::uint32_t index) {
  return FastStream::first_counter(w + static_cast<std::uint32_t>(at)) | index;
}

inline void row_blocks(std::uint64_t seed, std::uint64_t tag, std::uint32_t w, const int *at, int n,
                       std::uint32_t index, Block *out) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t c0[4] = {counter_of(w, at[i], index), counter_of(w, at[i + 1], index),
                                 counter_of(w, at[i + 2], index), counter_of(w, at[i + 3], index)};
    philox4(seed, c0, tag, out + i);
  }
  for (; i < n; ++i) out[i] = philox(seed, counter_of(w, at[i], index), tag);
}

__attribute__((target("bmi2"), flatten)) void row_blocks_bmi2(std::uint64_t seed, std::uint64_t tag,
                                                              std::uint32_t w, const int *at, int n,
                                                              std::uint32_t index, Block *out) {
  row_blocks(seed, tag, w, at, n, index, out);
}

// One round of Philox2x64 on four streams in a vector: the 64 x 64 -> 128-bit product of
// each counter word with the multiplier from four 32 x 32 -> 64-bit ones.
__attribute__((target("avx2"))) inline void philox_round4(__m256i &c0, __m256i &c1, __m256i key) {
  const __m256i m_lo = _mm256_set1_epi64x(static_cast<long long>(kPhiloxM & 0xffffffffu));
  const __m256i m_hi = _mm256_set1_epi64x(static_cast<long long>(kPhiloxM >> 32));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c_hi = _mm256_srli_epi64(c0, 32);
  const __m256i ll = _mm256_mul_epu32(c0, m_lo), lh = _mm256_mul_epu32(c_hi, m_lo);
  const __m256i hl = _mm256_mul_epu32(c0, m_hi), hh = _mm256_mul_epu32(c_hi, m_hi);
  // The middle 64 bits' sum (below 3 * 2^32), then the product's halves.
  const __m256i mid = _mm256_add_epi64(_mm256_add_epi64(_mm256_srli_epi64(ll, 32), _mm256_blend_epi32(lh, zero, 0xaa)),
                                       _mm256_blend_epi32(hl, zero, 0xaa));
  const __m256i lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(mid, 32), 0xaa);
  const __m256i hi = _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(lh, 32)),
                                      _mm256_add_epi64(_mm256_srli_epi64(hl, 32), _mm256_srli_epi64(mid, 32)));
  c0 = _mm256_xor_si256(hi, _mm256_xor_si256(key, c1));
  c1 = lo;
}

// The first counter words of block `index` of rows w + at[0 .. 3], as a vector.
__attribute__((target("avx2"))) inline __m256i counters4(std::uint32_t w, const int *at, std::uint32_t index) {
  const __m128i rows = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)),
                                     _mm_set1_epi32(static_cast<int>(w)));
  const __m256i row = _mm256_cvtepu32_epi64(rows);
  return _mm256_or_si256(_mm256_slli_epi64(row, 32), _mm256_set1_epi64x(static_cast<long long>(index)));
}

// Four blocks from their vectors of first and second words.
__attribute__((target("avx2"))) inline void store_blocks4(__m256i c0, __m256i c1, Block *out) {
  const __m256i even = _mm256_unpacklo_epi64(c0, c1), odd = _mm256_unpackhi_epi64(c0, c1);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute2x128_si256(even, odd, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2), _mm256_permute2x128_si256(even, odd, 0x31));
}

// Blocks of 4 + 4 * Vectors rows: four on the scalar multiplier and the rest in vectors, round
// by round together, so that the vector units work beside the one multiplier. The same blocks,
// bit for bit.
template <int Vectors>
__attribute__((target("avx2,bmi2"), always_inline)) inline void mixed_blocks(std::uint64_t seed, std::uint64_t tag,
                                                                            std::uint32_t w, const int *at,
                                                                            std::uint32_t index, Block *out) {
  std::uint64_t a[4], b[4];
  for (int j = 0; j < 4; ++j) {
    a[j] = counter_of(w, at[j], index);
    b[j] = tag;
  }
  __m256i va[Vectors], vb[Vectors];
  for (int v = 0; v < Vectors; ++v) {
    va[v] = counters4(w, at + 4 + 4 * v, index);
    vb[v] = _mm256_set1_epi64x(static_cast<long long>(tag));
  }
  std::uint64_t key = seed;
  for (int round = 0; round < 10; ++round, key += kPhiloxW) {
    const __m256i vkey = _mm256_set1_epi64x(static_cast<long long>(key));
    for (int v = 0; v < Vectors; ++v) philox_round4(va[v], vb[v], vkey);
    for (int j = 0; j < 4; ++j) philox_round(a[j], b[j], key);
  }
  for (int j = 0; j < 4; ++j) out[j] = Block{{a[j], b[j]}};
  for (int v = 0; v < Vectors; ++v) store_blocks4(va[v], vb[v], out + 4 + 4 * v);
}

// row_blocks twelve rows at a time (four scalar, eight in vectors), the rest as row_blocks;
// wider groups gain nothing more here.
__attribute__((target("avx2,bmi2"), flatten)) void row_blocks_avx2(std::uint64_t seed, std::uint64_t tag,
                                                                   std::uint32_t w, const int *at, int n,
                                                                   std::uint32_t index, Block *out) {
  int i = 0;
  for (; i + 12 <= n; i += 12) mixed_blocks<2>(seed, tag, w, at + i, index, out + i);
  row_blocks(seed, tag, w, at + i, n - i, index, out + i);
}

void blocks_of_rows(std::uint64_t seed, std::uint64_t tag, std::uint32_t w, const int *at, int n,
                    std::uint32_t index, Block *out) {
  if (use_bmi2 && use_lanes)
    row_blocks_avx2(seed, tag, w, at, n, index, out);
  else if (use_bmi2)
    row_blocks_bmi2(seed, tag, w, at, n, index, out);
  else
    row_blocks(seed, tag, w, at, n, index, out);
}

#define FAST_AVX2 __attribute__((target("avx2"))) inline

FAST_AVX2 __m256d abs4(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

// The plan's hat (a, b, c, v_r) and exact-test terms (alpha, lpq, mode, h) lie four doubles
// in a row each, so that a lane's four come in one load.
static_assert(offsetof(BinomialPlan, b) == offsetof(BinomialPlan, a) + 8 &&
                  offsetof(BinomialPlan, c) == offsetof(BinomialPlan, a) + 16 &&
                  offsetof(BinomialPlan, v_r) == offsetof(BinomialPlan, a) + 24,
              "the hat's terms in a row");
static_assert(offsetof(BinomialPlan, lpq) == offsetof(BinomialPlan, alpha) + 8 &&
                  offsetof(BinomialPlan, mode) == offsetof(BinomialPlan, alpha) + 16 &&
                  offsetof(BinomialPlan, h) == offsetof(BinomialPlan, alpha) + 24,
              "the exact test's terms in a row");
static_assert(offsetof(Block, v) == 0 && sizeof(Block) == 16, "a block is two words");

// What a round decides about a draw's trial.
enum Verdict : unsigned char { kAccepts, kRejects, kExactTest, kUnsure };

// One verdict byte a lane from four-bit masks: accepted 0, else rejected 1, else `other`.
inline void verdict_bytes(unsigned accepts, unsigned rejects, unsigned char other, unsigned char *out) {
  const auto spread = [](unsigned bits) { return (bits * 0x00204081u) & 0x01010101u; };
  rejects &= ~accepts;
  const std::uint32_t bytes = other * 0x01010101u - other * spread(accepts) - (other - 1u) * spread(rejects);
  std::memcpy(out, &bytes, 4);
}

// The draws in a round of BTRS trials: their plans, where their results go (draw to[q] of the
// batch, row w + to[q]), and the block of the round's trial; q < n, the arrays padded to a
// multiple of 4.
struct Round {
  const BinomialPlan *plan[kLaneBatch + 3];
  int to[kLaneBatch + 3];
  Block block[kLaneBatch + 3];
  int n = 0;
  // The trial's terms, as the squeeze leaves them for the exact test.
  alignas(32) double k[kLaneBatch + 4], us[kLaneBatch + 4], v[kLaneBatch + 4];
  // The deviate of an accepted trial, n - k for a flipped plan (of a rejected one, anything).
  alignas(16) int value[kLaneBatch + 4];
  unsigned char verdict[kLaneBatch + 4];
};

// The trial of binomial_btrs up to its squeeze, operation for operation: u = U1 - 0.5,
// v = U2, us = 0.5 - |u|, k = floor(((2a) / us + b) u + c); out of 0 .. n it is rejected,
// and the squeeze accepts when us >= 0.07 and v <= v_r; the rest wait for the exact test.
__attribute__((target("avx2"))) void squeeze_stage(Round &r) {
  for (int q = 0; q < r.n; q += 4) {
    const BinomialPlan *const *p = r.plan + q;
    const Block *f = r.block + q;
    __m256d a, b, c, v_r;
    transpose4(_mm256_loadu_pd(&p[0]->a), _mm256_loadu_pd(&p[1]->a), _mm256_loadu_pd(&p[2]->a),
               _mm256_loadu_pd(&p[3]->a), &a, &b, &c, &v_r);
    const __m128i n4 = _mm_set_epi32(p[3]->n, p[2]->n, p[1]->n, p[0]->n);
    const __m128i flip4 = _mm_set_epi32(-static_cast<int>(p[3]->flip), -static_cast<int>(p[2]->flip),
                                        -static_cast<int>(p[1]->flip), -static_cast<int>(p[0]->flip));
    const __m256d dn = _mm256_cvtepi32_pd(n4);
    const __m256i x01 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f));
    const __m256i x23 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + 2));
    // Words 0 of the four blocks, and words 1.
    const __m256i w0 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(x01, x23), 0xd8);
    const __m256i w1 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(x01, x23), 0xd8);
    const __m256d u = _mm256_sub_pd(uniforms4(w0), _mm256_set1_pd(0.5));
    const __m256d v = uniforms4(w1);
    const __m256d us = _mm256_sub_pd(_mm256_set1_pd(0.5), abs4(u));
    __m256d t = _mm256_mul_pd(_mm256_set1_pd(2.0), a);
    t = _mm256_div_pd(t, us);
    t = _mm256_add_pd(t, b);
    t = _mm256_mul_pd(t, u);
    t = _mm256_add_pd(t, c);
    const __m256d kd = _mm256_floor_pd(t);
    const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(kd, _mm256_setzero_pd(), _CMP_GE_OQ),
                                           _mm256_cmp_pd(kd, dn, _CMP_LE_OQ));
    const __m256d squeeze = _mm256_and_pd(_mm256_cmp_pd(us, _mm256_set1_pd(0.07), _CMP_GE_OQ),
                                          _mm256_cmp_pd(v, v_r, _CMP_LE_OQ));
    _mm256_store_pd(r.k + q, kd);
    // Out of 0 .. n the conversion gives INT_MIN and the difference wraps: the trial is
    // rejected then, and its value written over.
    const __m128i k4 = _mm256_cvttpd_epi32(kd);
    _mm_store_si128(reinterpret_cast<__m128i *>(r.value + q), _mm_blendv_epi8(k4, _mm_sub_epi32(n4, k4), flip4));
    _mm256_store_pd(r.us + q, us);
    _mm256_store_pd(r.v + q, v);
    const unsigned accepts = static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(in_range, squeeze)));
    const unsigned rejects = static_cast<unsigned>(_mm256_movemask_pd(in_range)) ^ 0xfu;
    verdict_bytes(accepts, rejects, kExactTest, r.verdict + q);
  }
}

// The exact test of the trials at[0 .. n): ln x <= ((h - ln k!) - ln (n-k)!) + (k - m) lpq
// with x = (v alpha) / (a / us^2 + b), decided as log_at_most decides it where its bounded
// logarithm is sure (its margin, eight times the logarithm's bound, also covers the few units
// in the last place by which x is formed otherwise here); unsure where the scalar sampler
// would form std::log, or the test has no terms.
//
// A plan made without complete_binomial has its terms formed here when log_fact is given,
// with exact_terms_of's operations in their order: alpha = (2.83 + 5.1 / b) spq,
// m = floor((n + 1) p), h = ln m! + ln (n - m)! from log_fact; but lpq is the bounded
// logarithm of p / (1 - p) (p in [16 / n, 1/2], within its range), within 2^-46 (1 + |lpq|)
// of std::log's. That moves the bound by at most |k - m| times as much, and the product's and
// the sum's roundings by 2^-52 (|(k - m) lpq| + |bound|): such a lane's margin adds
// 2^-44 (|k - m| (1 + |lpq|) + |bound|), four times both.
__attribute__((target("avx2"))) void exact_stage(Round &r, const int *at, int n, const double *log_fact) {
  static const double kNoTable = 0.0;
  const __m256d one = _mm256_set1_pd(1.0);
  for (int g = 0; g < n; g += 4) {
    int e[4];
    for (int j = 0; j < 4; ++j) e[j] = at[g + j < n ? g + j : g];
    const BinomialPlan *p[4] = {r.plan[e[0]], r.plan[e[1]], r.plan[e[2]], r.plan[e[3]]};
    __m256d a, b, c, v_r, alpha, lpq, mode, h;
    transpose4(_mm256_loadu_pd(&p[0]->a), _mm256_loadu_pd(&p[1]->a), _mm256_loadu_pd(&p[2]->a),
               _mm256_loadu_pd(&p[3]->a), &a, &b, &c, &v_r);
    transpose4(_mm256_loadu_pd(&p[0]->alpha), _mm256_loadu_pd(&p[1]->alpha), _mm256_loadu_pd(&p[2]->alpha),
               _mm256_loadu_pd(&p[3]->alpha), &alpha, &lpq, &mode, &h);
    double lk[4], lnk[4];
    long long ready[4], own[4];
    unsigned owns = 0;
    for (int j = 0; j < 4; ++j) {
      // ln k! and ln (n-k)! from the plan's table or log_fact, or 0 from kNoTable for a
      // test without terms (its lane is left unsure).
      const bool formed = !p[j]->exact_ready && log_fact != nullptr;
      const bool has = (p[j]->exact_ready && p[j]->log_fact != nullptr) || formed;
      const double *lf = !has ? &kNoTable : formed ? log_fact : p[j]->log_fact;
      const int k = static_cast<int>(r.k[e[j]]);
      lk[j] = lf[has ? k : 0];
      lnk[j] = lf[has ? p[j]->n - k : 0];
      ready[j] = has ? -1 : 0;
      own[j] = formed ? -1 : 0;
      owns |= static_cast<unsigned>(formed) << j;
    }
    const __m256d owned = _mm256_castsi256_pd(_mm256_set_epi64x(own[3], own[2], own[1], own[0]));
    if (owns != 0) {
      // Every lane's plan is a rejection plan, so every lane's terms can be formed.
      const __m256d spq = _mm256_set_pd(p[3]->spq, p[2]->spq, p[1]->spq, p[0]->spq);
      const __m256d pp = _mm256_set_pd(p[3]->p, p[2]->p, p[1]->p, p[0]->p);
      const __m256d dn = _mm256_cvtepi32_pd(_mm_set_epi32(p[3]->n, p[2]->n, p[1]->n, p[0]->n));
      const __m256d own_alpha =
          _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(2.83), _mm256_div_pd(_mm256_set1_pd(5.1), b)), spq);
      const __m256d own_lpq = burden::avx2::bounded_log4(_mm256_div_pd(pp, _mm256_sub_pd(one, pp)));
      const __m256d own_mode = _mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(dn, one), pp));
      alignas(16) int m[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(m), _mm256_cvttpd_epi32(own_mode));
      const __m256d own_h =
          _mm256_add_pd(_mm256_set_pd(log_fact[m[3]], log_fact[m[2]], log_fact[m[1]], log_fact[m[0]]),
                        _mm256_set_pd(log_fact[p[3]->n - m[3]], log_fact[p[2]->n - m[2]],
                                      log_fact[p[1]->n - m[1]], log_fact[p[0]->n - m[0]]));
      alpha = _mm256_blendv_pd(alpha, own_alpha, owned);
      lpq = _mm256_blendv_pd(lpq, own_lpq, owned);
      mode = _mm256_blendv_pd(mode, own_mode, owned);
      h = _mm256_blendv_pd(h, own_h, owned);
    }
    const __m256d kd = _mm256_set_pd(r.k[e[3]], r.k[e[2]], r.k[e[1]], r.k[e[0]]);
    const __m256d us = _mm256_set_pd(r.us[e[3]], r.us[e[2]], r.us[e[1]], r.us[e[0]]);
    const __m256d v = _mm256_set_pd(r.v[e[3]], r.v[e[2]], r.v[e[1]], r.v[e[0]]);
    // x with one division: (v alpha us^2) / (a + b us^2) lies within a few units in the last
    // place of the scalar's x, far inside the margin below (and x is never near the range's ends).
    const __m256d us2 = _mm256_mul_pd(us, us);
    const __m256d x = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(v, alpha), us2), _mm256_add_pd(a, _mm256_mul_pd(b, us2)));
    const __m256d km = _mm256_sub_pd(kd, mode);
    const __m256d bound = _mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(h, _mm256_set_pd(lk[3], lk[2], lk[1], lk[0])),
                      _mm256_set_pd(lnk[3], lnk[2], lnk[1], lnk[0])),
        _mm256_mul_pd(km, lpq));
    const __m256d in_log = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(DBL_MIN), _CMP_GE_OQ),
                                         _mm256_cmp_pd(x, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
    // Lanes outside the logarithm's range take 1 in its place; they are left unsure.
    const __m256d approx = burden::avx2::bounded_log4(_mm256_blendv_pd(_mm256_set1_pd(1.0), x, in_log));
    const __m256d widened = _mm256_mul_pd(
        _mm256_and_pd(owned, _mm256_set1_pd(0x1p-44)),
        _mm256_add_pd(_mm256_mul_pd(abs4(km), _mm256_add_pd(one, abs4(lpq))), abs4(bound)));
    const __m256d margin =
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0x1p-44), _mm256_add_pd(one, abs4(approx))), widened);
    const __m256d decided =
        _mm256_and_pd(in_log, _mm256_castsi256_pd(_mm256_set_epi64x(ready[3], ready[2], ready[1], ready[0])));
    const unsigned accepts = static_cast<unsigned>(_mm256_movemask_pd(
        _mm256_and_pd(decided, _mm256_cmp_pd(approx, _mm256_sub_pd(bound, margin), _CMP_LT_OQ))));
    const unsigned rejects = static_cast<unsigned>(_mm256_movemask_pd(
        _mm256_and_pd(decided, _mm256_cmp_pd(approx, _mm256_add_pd(bound, margin), _CMP_GT_OQ))));
    unsigned char verdict[4];
    verdict_bytes(accepts, rejects, kUnsure, verdict);
    for (int j = 0; j < 4; ++j) r.verdict[e[j]] = verdict[j];
  }
}

// The draws of a round of trials, until none is left: each accepted or unsure draw is
// finished, each rejected one goes on to its next trial.
void btrs_rounds(Round &r, const BatchStreams &streams, int *out) {
  const std::uint64_t tag = FastStream::tag(streams.step, streams.purpose);
  for (std::uint32_t trial = 0; r.n > 0; ++trial) {
    if (trial > 0) blocks_of_rows(streams.seed, tag, streams.w, r.to, r.n, trial, r.block);
    // The spare lanes of the last group repeat its first draw.
    for (int q = r.n; q % 4 != 0; ++q) {
      r.plan[q] = r.plan[r.n - r.n % 4];
      r.block[q] = r.block[r.n - r.n % 4];
    }
    squeeze_stage(r);
    int at[kLaneBatch], exact = 0;
    for (int q = 0; q < r.n; ++q) {
      at[exact] = q;
      exact += r.verdict[q] == kExactTest;
    }
    // Plans made without their exact test's terms get them there, with ln(k!) from the
    // table (the very values log_factorial gives).
    if (exact > 0) exact_stage(r, at, exact, streams.log_fact);
    // Every draw's value is written, without a branch on its verdict; a rejected draw's is
    // written again by a later round, an unsure one's by the scalar sampler. Each q reads its
    // own entries before the rejected draws' are moved down over those of smaller q.
    int left = 0;
    for (int q = 0; q < r.n; ++q) {
      const unsigned char verdict = r.verdict[q];
      out[r.to[q]] = r.value[q];
      if (verdict >= kExactTest) {
        FastStream stream(streams.seed, streams.w + static_cast<std::uint32_t>(r.to[q]), streams.step, streams.purpose);
        out[r.to[q]] = binomial(stream, *r.plan[q]);
      }
      r.plan[left] = r.plan[q];
      r.to[left] = r.to[q];
      left += verdict == kRejects;
    }
    r.n = left;
  }
}

}  // namespace

bool lanes_enabled() { return use_lanes; }

void stream_blocks(std::uint64_t seed, std::uint64_t tag, std::uint32_t w, const int *at, int n, std::uint32_t index,
                   Block *out) {
  blocks_of_rows(seed, tag, w, at, n, index, out);
}

int inversion_by_thresholds(const BinomialPlan &plan, std::uint64_t word) {
  const std::uint64_t i = word >> 12;
  const std::uint64_t *const th = plan.threshold;
  // The number of thresholds at or below i: at least the guide's count for i's top eight bits,
  // and rarely more than one beyond it. The last of the table is above every i.
  int below = plan.guide[word >> 56];
  below += static_cast<int>(th[below] <= i);
  while (th[below] <= i) ++below;
  return below < plan.thresholds ? below : -1;
}

namespace {

// The front of the lanes' draws: draw i = at[q] (q itself without Listed) for q < n, its
// constant's value written, a rejection plan put in the round's lists and an inversion in
// inversions, without a branch on the method.
template <bool Listed>
__attribute__((always_inline)) inline void sort_draws(const BinomialPlan *const *plan, const int *at, int n, int *out,
                                                      Round &round, int *inversions, int &inverted) {
  // The lists' lengths in locals: the stores cannot be taken to change them.
  int rejections = round.n, inversions_n = inverted;
  for (int q = 0; q < n; ++q) {
    const int i = Listed ? at[q] : q;
    const BinomialPlan *p = plan[i];
    const BinomialPlan::Method method = p->method;
    out[i] = p->value;
    round.plan[rejections] = p;
    round.to[rejections] = i;
    rejections += method == BinomialPlan::kRejection;
    inversions[inversions_n] = i;
    inversions_n += method == BinomialPlan::kInversion;
  }
  round.n = rejections;
  inverted = inversions_n;
}

// The draws sorted by sort_draws: the first blocks of each kind's streams, the inversions by
// their thresholds, the rejections in rounds.
__attribute__((always_inline)) inline void finish_draws(const BinomialPlan *const *plan, const BatchStreams &streams,
                                                        int *out, Round &round, const int *inversions, int inverted) {
  const std::uint64_t tag = FastStream::tag(streams.step, streams.purpose);
  Block first[kLaneBatch];
  blocks_of_rows(streams.seed, tag, streams.w, inversions, inverted, 0, first);
  blocks_of_rows(streams.seed, tag, streams.w, round.to, round.n, 0, round.block);
  for (int q = 0; q < inverted; ++q) {
    const int i = inversions[q];
    const BinomialPlan &p = *plan[i];
    const int x = p.thresholds > 0 ? inversion_by_thresholds(p, first[q].v[0]) : -1;
    if (x >= 0) {
      out[i] = p.flip ? p.n - x : x;
    } else {
      FastStream stream(streams.seed, streams.w + static_cast<std::uint32_t>(i), streams.step, streams.purpose, first[q]);
      out[i] = binomial(stream, p);
    }
  }
  btrs_rounds(round, streams, out);
}

}  // namespace

void draw_binomials(const BinomialPlan *const *plan, const BatchStreams &streams, int n, int *out, bool use) {
  if (!use) {
    for (int i = 0; i < n; ++i) {
      FastStream stream(streams.seed, streams.w + static_cast<std::uint32_t>(i), streams.step, streams.purpose);
      out[i] = binomial(stream, *plan[i]);
    }
    return;
  }
  // The rejection draws in the round's lists, the inversions in others, the constants in
  // neither; then the first blocks of each kind's streams.
  Round round;
  int inversions[kLaneBatch] = {}, inverted = 0;
  sort_draws<false>(plan, nullptr, n, out, round, inversions, inverted);
  finish_draws(plan, streams, out, round, inversions, inverted);
}

void draw_listed(const BinomialPlan *const *plan, const int *at, int count, const int *more_at, int more,
                 const BinomialPlan *own, const int *own_at, int owned, const BatchStreams &streams, int *out) {
  Round round;
  for (int q = 0; q < owned; ++q) {
    round.plan[q] = own + own_at[q];
    round.to[q] = own_at[q];
  }
  round.n = owned;
  // Written before it is read, entry by entry (the first only to say so).
  int inversions[kLaneBatch], inverted = 0;
  inversions[0] = 0;
  sort_draws<true>(plan, at, count, out, round, inversions, inverted);
  sort_draws<true>(plan, more_at, more, out, round, inversions, inverted);
  finish_draws(plan, streams, out, round, inversions, inverted);
}

void draw_rejections(const BinomialPlan *const *plan, const int *to, int n, const BatchStreams &streams, int *out) {
  Round round;
  for (int q = 0; q < n; ++q) {
    round.plan[q] = plan[q];
    round.to[q] = to[q];
  }
  round.n = n;
  blocks_of_rows(streams.seed, FastStream::tag(streams.step, streams.purpose), streams.w, round.to, round.n, 0,
                 round.block);
  btrs_rounds(round, streams, out);
}

}  // namespace fast
