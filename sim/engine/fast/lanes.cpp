#include "engine/fast/lanes.h"

#include <immintrin.h>

#include <cfloat>
#include <cstddef>
#include <cstdlib>
#include <cstring>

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

__attribute__((target("bmi2"), flatten)) void first_blocks_bmi2(std::uint64_t seed, std::uint32_t step,
                                                                std::uint32_t purpose, int w, int n, Block *out) {
  first_blocks(seed, step, purpose, w, n, out);
}

#define FAST_AVX2 __attribute__((target("avx2"))) inline

// FastStream::uniform of four 64-bit words: the top 52 bits as a double (exact, through the
// exponent of 2^52), then + 0.5 and * 2^-52, each exact as in the scalar form.
FAST_AVX2 __m256d uniforms4(__m256i words) {
  const __m256i top = _mm256_srli_epi64(words, 12);
  const __m256i biased = _mm256_or_si256(top, _mm256_set1_epi64x(0x4330000000000000ll));
  const __m256d whole = _mm256_sub_pd(_mm256_castsi256_pd(biased), _mm256_set1_pd(0x1.0p52));
  return _mm256_mul_pd(_mm256_add_pd(whole, _mm256_set1_pd(0.5)), _mm256_set1_pd(0x1.0p-52));
}

FAST_AVX2 __m256d abs4(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

// Four rows of four doubles each, as four columns.
FAST_AVX2 void transpose4(__m256d r0, __m256d r1, __m256d r2, __m256d r3, __m256d *c0, __m256d *c1, __m256d *c2,
                          __m256d *c3) {
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  *c0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  *c1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  *c2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  *c3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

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

}  // namespace

bool lanes_enabled() { return use_lanes; }

void first_blocks_fast(std::uint64_t seed, std::uint32_t step, std::uint32_t purpose, int w, int n, Block *out) {
  if (use_bmi2)
    first_blocks_bmi2(seed, step, purpose, w, n, out);
  else
    first_blocks(seed, step, purpose, w, n, out);
}

// The trial of binomial_btrs, operation for operation: u = U1 - 0.5, v = U2, us = 0.5 - |u|,
// k = floor(((2a) / us + b) u + c); out of 0 .. n it is rejected; the squeeze accepts when
// us >= 0.07 and v <= v_r; else the exact test ln x <= ((h - ln k!) - ln (n-k)!) + (k - m) lpq
// with x = (v alpha) / (a / us^2 + b), decided as log_at_most decides it where its bounded
// logarithm is sure, and left unsure where the scalar sampler would form std::log.
__attribute__((target("avx2"))) void btrs_first_trials(const BinomialPlan *const *plan, const Block *first,
                                                      int n, int *k, unsigned char *verdict) {
  // Stands in for the ln(k!) table of a plan without its exact terms.
  static const double kNoTable = 0.0;
  for (int i = 0; i < n; i += 4) {
    // A short last group repeats its first draw in the spare lanes.
    const int m = n - i < 4 ? n - i : 4;
    const BinomialPlan *p[4];
    const Block *f[4];
    for (int j = 0; j < 4; ++j) {
      p[j] = plan[j < m ? i + j : i];
      f[j] = &first[j < m ? i + j : i];
    }
    __m256d a, b, c, v_r, alpha, lpq, mode, h;
    transpose4(_mm256_loadu_pd(&p[0]->a), _mm256_loadu_pd(&p[1]->a), _mm256_loadu_pd(&p[2]->a),
               _mm256_loadu_pd(&p[3]->a), &a, &b, &c, &v_r);
    transpose4(_mm256_loadu_pd(&p[0]->alpha), _mm256_loadu_pd(&p[1]->alpha), _mm256_loadu_pd(&p[2]->alpha),
               _mm256_loadu_pd(&p[3]->alpha), &alpha, &lpq, &mode, &h);
    const __m128i n4 = _mm_set_epi32(p[3]->n, p[2]->n, p[1]->n, p[0]->n);
    const __m256d dn = _mm256_cvtepi32_pd(n4);
    const auto block = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(f[j]->v)); };
    const __m256i x02 = _mm256_set_m128i(block(2), block(0)), x13 = _mm256_set_m128i(block(3), block(1));
    const __m256d u = _mm256_sub_pd(uniforms4(_mm256_unpacklo_epi64(x02, x13)), _mm256_set1_pd(0.5));
    const __m256d v = uniforms4(_mm256_unpackhi_epi64(x02, x13));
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
    // k within 0 .. n for the tables' rows (lanes out of range read row 0 and are not used).
    const __m128i k4 = _mm256_cvttpd_epi32(_mm256_and_pd(in_range, kd));
    const __m128i nk4 = _mm_sub_epi32(n4, k4);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(k + i), k4);
    // The exact test, for every lane (most groups have one that needs it): ln k! and
    // ln (n-k)! from the plan's table, or 0 from kNoTable for a plan without its terms.
    alignas(16) int ks[4], nks[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(ks), k4);
    _mm_store_si128(reinterpret_cast<__m128i *>(nks), nk4);
    double lk[4], lnk[4];
    long long ready[4];
    for (int j = 0; j < 4; ++j) {
      const bool has = p[j]->exact_ready && p[j]->log_fact != nullptr;
      const double *lf = has ? p[j]->log_fact : &kNoTable;
      lk[j] = lf[has ? ks[j] : 0];
      lnk[j] = lf[has ? nks[j] : 0];
      ready[j] = has ? -1 : 0;
    }
    const __m256d x = _mm256_div_pd(_mm256_mul_pd(v, alpha), _mm256_add_pd(_mm256_div_pd(a, _mm256_mul_pd(us, us)), b));
    const __m256d bound = _mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(h, _mm256_set_pd(lk[3], lk[2], lk[1], lk[0])), _mm256_set_pd(lnk[3], lnk[2], lnk[1], lnk[0])),
        _mm256_mul_pd(_mm256_sub_pd(kd, mode), lpq));
    const __m256d in_log = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(DBL_MIN), _CMP_GE_OQ),
                                         _mm256_cmp_pd(x, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
    // Lanes outside the logarithm's range take 1 in its place; they are not decided here.
    const __m256d approx = burden::avx2::bounded_log4(_mm256_blendv_pd(_mm256_set1_pd(1.0), x, in_log));
    const __m256d margin = _mm256_mul_pd(_mm256_set1_pd(0x1p-44), _mm256_add_pd(_mm256_set1_pd(1.0), abs4(approx)));
    const __m256d decided = _mm256_and_pd(
        _mm256_and_pd(in_log, _mm256_castsi256_pd(_mm256_set_epi64x(ready[3], ready[2], ready[1], ready[0]))),
        _mm256_andnot_pd(squeeze, in_range));
    const __m256d accept = _mm256_or_pd(
        _mm256_and_pd(in_range, squeeze),
        _mm256_and_pd(decided, _mm256_cmp_pd(approx, _mm256_sub_pd(bound, margin), _CMP_LT_OQ)));
    const __m256d reject = _mm256_or_pd(
        _mm256_andnot_pd(in_range, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))),
        _mm256_and_pd(decided, _mm256_cmp_pd(approx, _mm256_add_pd(bound, margin), _CMP_GT_OQ)));
    // One verdict byte a lane: 2 - 2 (accepted) - (rejected and not accepted).
    const auto spread = [](unsigned bits) { return (bits * 0x00204081u) & 0x01010101u; };
    const unsigned accepts = static_cast<unsigned>(_mm256_movemask_pd(accept));
    const unsigned rejects = static_cast<unsigned>(_mm256_movemask_pd(reject)) & ~accepts;
    const std::uint32_t bytes = 0x02020202u - 2u * spread(accepts) - spread(rejects);
    std::memcpy(verdict + i, &bytes, 4);
  }
}

int inversion_by_thresholds(const BinomialPlan &plan, std::uint64_t word) {
  const std::uint64_t i = word >> 12;
  const std::uint64_t *const th = plan.threshold;
  const int held = plan.thresholds;
  // The number of thresholds at or below i, by halving (they do not decrease).
  int below = 0;
  for (int step = 32; step > 0; step >>= 1) {
    const int probe = below + step;
    const int at = (probe <= held ? probe : held) - 1;
    below += (probe <= held) & (th[at] <= i) ? step : 0;
  }
  return below < held ? below : -1;
}

void draw_binomials(const BinomialPlan *const *plan, const BatchStreams &streams, int n, int *out, bool use) {
  const auto stream_of = [&](int i) {
    return FastStream(streams.seed, streams.w + static_cast<std::uint32_t>(i), streams.step, streams.purpose,
                      streams.first[i]);
  };
  const auto scalar = [&](int i) {
    FastStream stream = stream_of(i);
    return binomial(stream, *plan[i]);
  };
  if (!use) {
    for (int i = 0; i < n; ++i) out[i] = scalar(i);
    return;
  }
  // The rejection draws in one list, the others in another, without a branch on the method.
  int lane[kLaneBatch], other[kLaneBatch], lanes = 0, others = 0;
  for (int i = 0; i < n; ++i) {
    const int rejection = plan[i]->method == BinomialPlan::kRejection;
    lane[lanes] = i;
    other[others] = i;
    lanes += rejection;
    others += 1 - rejection;
  }
  for (int j = 0; j < others; ++j) {
    const int i = other[j];
    const BinomialPlan &p = *plan[i];
    const int x = p.thresholds > 0 ? inversion_by_thresholds(p, streams.first[i].v[0]) : -1;
    out[i] = x >= 0 ? (p.flip ? p.n - x : x) : scalar(i);
  }
  if (lanes == 0) return;
  const BinomialPlan *lane_plan[kLaneBatch];
  Block lane_first[kLaneBatch];
  for (int j = 0; j < lanes; ++j) {
    lane_plan[j] = plan[lane[j]];
    lane_first[j] = streams.first[lane[j]];
  }
  int k[kLaneBatch];
  unsigned char verdict[kLaneBatch];
  btrs_first_trials(lane_plan, lane_first, lanes, k, verdict);
  for (int j = 0; j < lanes; ++j) {
    const BinomialPlan &p = *lane_plan[j];
    if (verdict[j] == kTrialAccepts) {
      out[lane[j]] = p.flip ? p.n - k[j] : k[j];
      continue;
    }
    FastStream stream = stream_of(lane[j]);
    if (verdict[j] == kTrialRejects) {
      // The first trial's two values are spent: the sampler goes on with its second trial.
      stream.next64();
      stream.next64();
    }
    out[lane[j]] = binomial(stream, p);
  }
}

}  // namespace fast
