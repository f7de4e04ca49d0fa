#include "engine/fast/row_plans.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>

#include "engine/fast/hat_lanes.h"
#include "engine/fast/stream.h"
#include "model/selection.h"

namespace fast {

namespace {

// 1/k rounded, for the search's step ratios without a division.
const std::array<double, kBoundedSteps> kInverse = [] {
  std::array<double, kBoundedSteps> t{};
  for (int k = 1; k < kBoundedSteps; ++k) t[k] = 1.0 / static_cast<double>(k);
  return t;
}();

// inversion_start of count frequencies at once, the rows side by side in each squaring so
// that their products overlap (and fill vector lanes).
//
// The bound: q = 1 - p rounded is within 2^-54 of 1 - p, so q^n is within a factor
// e^(n 2^-53 (1 + 2^-50)) of (1 - p)^n; squaring doubles a relative error and adds a
// rounding, so each of the multiplications the binary power makes of q's n factors errs by
// one rounding: (n - 1) 2^-53 more. The library's f0 (log1p and exp each taken within 16
// units in the last place, |n ln(1 - p)| < 16 * 2 ln 2 < 23) lies within 2^-43 of the
// exact (1 - p)^n. Together, |start - f0| < start (n 2^-52 + 2^-43) 1.01 while n 2^-52
// stays below 2^-20 (n below 2^31).
void inversion_starts(int n, const double *p, int count, double *start) {
  double base[kLaneBatch];
  for (int j = 0; j < count; ++j) {
    base[j] = 1.0 - p[j];
    start[j] = 1.0;
  }
  for (unsigned m = static_cast<unsigned>(n);;) {
    if (m & 1u)
      for (int j = 0; j < count; ++j) start[j] *= base[j];
    m >>= 1;
    if (m == 0) break;
    for (int j = 0; j < count; ++j) base[j] *= base[j];
  }
}

// A plan that draws nothing and gives value.
void hold_value(BinomialPlan &plan, int n, int value) {
  plan.method = BinomialPlan::kConstant;
  plan.flip = false;
  plan.n = n;
  plan.value = value;
}

}  // namespace

double inversion_start(int n, double p) {
  double start;
  inversion_starts(n, &p, 1, &start);
  return start;
}

// The plain search compares u > f, then takes u - f and f times (ratio (n - k + 1)) / k; here
// f starts within a relative rho = (n 2^-52 + 2^-43) 1.01 of the plain one. With 1/k rounded
// the ratio is within 3.02 2^-53 of the plain one, so over at most kBoundedSteps steps f stays
// within rho + 2^-43 of the plain f, relatively, give or take 2^-1060. Each u - f adds f's
// error and the two sequences' roundings (at most 2^-52 a step, as u < 1) to u's; the f
// subtracted sum to at most u < 1. So u - f is within 2 (rho + 2^-43) + 2^-44 of the plain
// one, less than tolerance: a comparison is taken where u - f lies beyond it.
int bounded_inversion(int n, double ratio, double start, double u) {
  const double tolerance = (static_cast<double>(n) * 0x1p-52 + 0x1p-41) * 2.1;
  double f = start;
  for (int k = 0;;) {
    const double d = u - f;
    if (d <= -tolerance) return k;
    if (d < tolerance) return -2;
    if (++k > n || k >= kBoundedSteps) return -2;
    f = f * (ratio * static_cast<double>(n - k + 1) * kInverse[k]);
    u = d;
  }
}

namespace {

// inversion_start and the ratio m / (1 - m) of 4 Groups draws with the same n, with the
// scalar operations in their order (the power's squarings in registers, the groups' side by
// side so that their chains of products overlap).
template <int Groups>
__attribute__((target("avx2"), always_inline)) inline void inversion_starts4(int n, const double *low, double *start,
                                                                             double *ratio) {
  __m256d base[Groups], f[Groups];
  for (int g = 0; g < Groups; ++g) {
    const __m256d m = _mm256_loadu_pd(low + 4 * g);
    base[g] = _mm256_sub_pd(_mm256_set1_pd(1.0), m);
    _mm256_storeu_pd(ratio + 4 * g, _mm256_div_pd(m, base[g]));
    f[g] = _mm256_set1_pd(1.0);
  }
  for (unsigned bits = static_cast<unsigned>(n);;) {
    if (bits & 1u)
      for (int g = 0; g < Groups; ++g) f[g] = _mm256_mul_pd(f[g], base[g]);
    bits >>= 1;
    if (bits == 0) break;
    for (int g = 0; g < Groups; ++g) base[g] = _mm256_mul_pd(base[g], base[g]);
  }
  for (int g = 0; g < Groups; ++g) _mm256_storeu_pd(start + 4 * g, f[g]);
}

// inversion_starts4 of count draws, count a multiple of 8: sixteen at a time, then eight.
__attribute__((target("avx2"))) void inversion_starts8(int n, const double *low, int count, double *start,
                                                       double *ratio) {
  int j = 0;
  for (; j + 16 <= count; j += 16) inversion_starts4<4>(n, low + j, start + j, ratio + j);
  if (j < count) inversion_starts4<2>(n, low + j, start + j, ratio + j);
}

// bounded_inversion of eight draws with the same n, side by side in two vectors (so that a
// search's end, which the processor cannot foresee, comes once for eight): the lanes still
// searching are all at the same step k, so the step's factor (n - k + 1) and 1/k are
// shared, and the lanes' operations are the scalar search's, in its order. Every lane takes
// every step: f >= 0, so once u - f falls below the tolerance it stays there, and a lane's
// k is the number of steps at which it did not; it is unsure when the step at which it fell
// was not beyond -tolerance (a later u - f is no larger), or it never fell. k[j] as
// bounded_inversion gives it.
__attribute__((target("avx2"))) inline void bounded_inversions8(int n, const double *ratio, const double *start,
                                                                const double *uniform, int *k) {
  const __m256d tolerance = _mm256_set1_pd((static_cast<double>(n) * 0x1p-52 + 0x1p-41) * 2.1);
  const __m256d minus_tolerance = _mm256_sub_pd(_mm256_setzero_pd(), tolerance);
  const __m256d r0 = _mm256_loadu_pd(ratio), r1 = _mm256_loadu_pd(ratio + 4);
  __m256d u0 = _mm256_loadu_pd(uniform), f0 = _mm256_loadu_pd(start);
  __m256d u1 = _mm256_loadu_pd(uniform + 4), f1 = _mm256_loadu_pd(start + 4);
  // Each lane's steps taken past (as a count in 64 bits), whether it fell unsure, and
  // whether it is still searching.
  __m256i steps0 = _mm256_setzero_si256(), steps1 = steps0;
  __m256d unsure0 = _mm256_setzero_pd(), unsure1 = unsure0, go0, go1;
  // The last step: n, or the search's limit.
  const int last = n < kBoundedSteps - 1 ? n : kBoundedSteps - 1;
  __m256d count = _mm256_set1_pd(static_cast<double>(n));
  for (int step = 0;;) {
    const __m256d d0 = _mm256_sub_pd(u0, f0), d1 = _mm256_sub_pd(u1, f1);
    go0 = _mm256_cmp_pd(d0, tolerance, _CMP_GE_OQ);
    go1 = _mm256_cmp_pd(d1, tolerance, _CMP_GE_OQ);
    steps0 = _mm256_sub_epi64(steps0, _mm256_castpd_si256(go0));
    steps1 = _mm256_sub_epi64(steps1, _mm256_castpd_si256(go1));
    unsure0 = _mm256_or_pd(unsure0, _mm256_andnot_pd(go0, _mm256_cmp_pd(d0, minus_tolerance, _CMP_NLE_UQ)));
    unsure1 = _mm256_or_pd(unsure1, _mm256_andnot_pd(go1, _mm256_cmp_pd(d1, minus_tolerance, _CMP_NLE_UQ)));
    if (_mm256_movemask_pd(_mm256_or_pd(go0, go1)) == 0 || step == last) break;
    ++step;
    const __m256d inverse = _mm256_set1_pd(kInverse[step]);
    f0 = _mm256_mul_pd(f0, _mm256_mul_pd(_mm256_mul_pd(r0, count), inverse));
    f1 = _mm256_mul_pd(f1, _mm256_mul_pd(_mm256_mul_pd(r1, count), inverse));
    count = _mm256_sub_pd(count, _mm256_set1_pd(1.0));
    u0 = d0;
    u1 = d1;
  }
  // -2 where unsure or still searching, else the count of steps.
  const __m256i minus_two = _mm256_set1_epi64x(-2);
  const __m256i k0 = _mm256_blendv_epi8(steps0, minus_two, _mm256_castpd_si256(_mm256_or_pd(unsure0, go0)));
  const __m256i k1 = _mm256_blendv_epi8(steps1, minus_two, _mm256_castpd_si256(_mm256_or_pd(unsure1, go1)));
  // The low halves of the 64-bit counts, in order.
  const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m128i low0 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(k0, order));
  const __m128i low1 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(k1, order));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(k), low0);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(k + 4), low1);
}

// FastStream::uniform of the first word of each of count blocks (a multiple of 4), four at a
// time: the top 52 bits as a double (exact, through the exponent of 2^52), + 0.5 and * 2^-52,
// each exact as in the scalar form.
__attribute__((target("avx2"))) void first_uniforms4(const Block *block, int count, double *u) {
  static_assert(sizeof(Block) == 16, "a block is two words");
  for (int j = 0; j < count; j += 4) {
    const __m256i x01 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + j));
    const __m256i x23 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + j + 2));
    const __m256i top = _mm256_srli_epi64(_mm256_permute4x64_epi64(_mm256_unpacklo_epi64(x01, x23), 0xd8), 12);
    const __m256d whole = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(top, _mm256_set1_epi64x(0x4330000000000000ll))), _mm256_set1_pd(0x1.0p52));
    _mm256_storeu_pd(u + j, _mm256_mul_pd(_mm256_add_pd(whole, _mm256_set1_pd(0.5)), _mm256_set1_pd(0x1.0p-52)));
  }
}

// The lanes of each 4-bit mask, in order (the rest 0).
alignas(16) constexpr int kLanesOf[16][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
                                              {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
                                              {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
                                              {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};

// What plan_binomial makes of each frequency.
enum Kind : unsigned char { kNone, kInverted, kRejected };
struct Kinds {
  // The draws of each kind, in order (with room for a last group's full store).
  int listed[3][kLaneBatch + 4];
  int of_kind[3] = {0, 0, 0};
  // min(p, 1 - p) of the inverted and rejected draws, in their lists' order (with room for a
  // last group's full store, and for the searches' spare lanes).
  double listed_low[3][kLaneBatch + 8];
};

// The lanes of each 4-bit mask, in order, as pairs of 32-bit lanes (the rest 0).
alignas(32) constexpr int kPairsOf[16][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1}, {2, 3, 0, 1, 0, 1, 0, 1}, {0, 1, 2, 3, 0, 1, 0, 1},
    {4, 5, 0, 1, 0, 1, 0, 1}, {0, 1, 4, 5, 0, 1, 0, 1}, {2, 3, 4, 5, 0, 1, 0, 1}, {0, 1, 2, 3, 4, 5, 0, 1},
    {6, 7, 0, 1, 0, 1, 0, 1}, {0, 1, 6, 7, 0, 1, 0, 1}, {2, 3, 6, 7, 0, 1, 0, 1}, {0, 1, 2, 3, 6, 7, 0, 1},
    {4, 5, 6, 7, 0, 1, 0, 1}, {0, 1, 4, 5, 6, 7, 0, 1}, {2, 3, 4, 5, 6, 7, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}};

// plan_binomial's classification, four frequencies at a time, with its operations in their
// order: m = min(p, 1 - p), inverted when n m < kBinomialInversionBelow. count is a multiple
// of 4. The lists' lengths are kept in registers meanwhile: a length kept in t would wait on
// the lists' stores before it.
__attribute__((target("avx2"))) void classify4(int n, const double *p, int count, Kinds &t) {
  const __m256d dn = _mm256_set1_pd(static_cast<double>(n)), one = _mm256_set1_pd(1.0);
  const __m256d drawn = n > 0 ? _mm256_castsi256_pd(_mm256_set1_epi64x(-1)) : _mm256_setzero_pd();
  int of_kind[3] = {t.of_kind[0], t.of_kind[1], t.of_kind[2]};
  for (int j = 0; j < count; j += 4) {
    const __m256d pj = _mm256_loadu_pd(p + j);
    const __m256d m = _mm256_blendv_pd(pj, _mm256_sub_pd(one, pj), _mm256_cmp_pd(pj, _mm256_set1_pd(0.5), _CMP_GT_OQ));
    const __m256d nm = _mm256_mul_pd(dn, m);
    // Drawn when n > 0 and 0 < p < 1 (not a number is not drawn); inverted below the mean.
    const __m256d random = _mm256_and_pd(drawn, _mm256_and_pd(_mm256_cmp_pd(pj, _mm256_setzero_pd(), _CMP_GT_OQ),
                                                              _mm256_cmp_pd(pj, one, _CMP_LT_OQ)));
    const unsigned randoms = static_cast<unsigned>(_mm256_movemask_pd(random));
    const unsigned inverted =
        randoms & static_cast<unsigned>(_mm256_movemask_pd(
                      _mm256_cmp_pd(nm, _mm256_set1_pd(kBinomialInversionBelow), _CMP_LT_OQ)));
    // Each kind's lanes appended to its list: their indices packed by a table, no branch; the
    // drawn kinds' m beside them.
    const unsigned masks[3] = {~randoms & 0xfu, inverted, randoms & ~inverted};
    for (int kind = 0; kind < 3; ++kind) {
      const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i *>(kLanesOf[masks[kind]]));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(&t.listed[kind][of_kind[kind]]),
                       _mm_add_epi32(_mm_set1_epi32(j), lanes));
      if (kind != kNone) {
        const __m256i pairs = _mm256_load_si256(reinterpret_cast<const __m256i *>(kPairsOf[masks[kind]]));
        _mm256_storeu_pd(&t.listed_low[kind][of_kind[kind]],
                         _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), pairs)));
      }
      of_kind[kind] += __builtin_popcount(masks[kind]);
    }
  }
  std::copy(of_kind, of_kind + 3, t.of_kind);
}

// classify4 in scalar form, with plan_binomial's own operations, into t from entry `from` on.
void classify(int n, const double *p, int count, Kinds &t, int from) {
  for (int j = from; j < from + count; ++j, ++p) {
    if (n <= 0 || !(*p > 0.0) || *p >= 1.0) {
      t.listed[kNone][t.of_kind[kNone]++] = j;
      continue;
    }
    const double low = *p > 0.5 ? 1.0 - *p : *p;
    const Kind kind = static_cast<double>(n) * low < kBinomialInversionBelow ? kInverted : kRejected;
    t.listed_low[kind][t.of_kind[kind]] = low;
    t.listed[kind][t.of_kind[kind]++] = j;
  }
}

}  // namespace

namespace {

// own_frequencies four rows at a time, site_selected_frequency's operations in their order,
// its branches as blends, with row j's count, coefficient and h from in.counts(j), in.s(j)
// and in.h(j), four at a time; count a multiple of 4.
template <class Rows>
__attribute__((target("avx2"), always_inline)) inline void frequencies4(const Rows &in, int count, int oldsize,
                                                                        double *p) {
  const __m256d one = _mm256_set1_pd(1.0), minus_one = _mm256_set1_pd(-1.0), zero = _mm256_setzero_pd();
  const __m256d size = _mm256_set1_pd(static_cast<double>(oldsize));
  for (int j = 0; j < count; j += 4) {
    const __m256d x = _mm256_div_pd(_mm256_cvtepi32_pd(in.counts(j)), size);
    const __m256d sj = in.s(j), hj = in.h(j);
    const __m256d hs = _mm256_blendv_pd(_mm256_mul_pd(hj, sj), zero, _mm256_cmp_pd(hj, zero, _CMP_EQ_OQ));
    const __m256d q = _mm256_sub_pd(one, x);
    const __m256d s_at_least = _mm256_blendv_pd(sj, minus_one, _mm256_cmp_pd(sj, minus_one, _CMP_LT_OQ));
    const __m256d hom = _mm256_mul_pd(_mm256_mul_pd(x, x), _mm256_add_pd(one, s_at_least));
    const __m256d hs_at_least = _mm256_blendv_pd(hs, minus_one, _mm256_cmp_pd(hs, minus_one, _CMP_LT_OQ));
    const __m256d het = _mm256_add_pd(one, hs_at_least);
    const __m256d num = _mm256_add_pd(hom, _mm256_mul_pd(_mm256_mul_pd(x, q), het));
    const __m256d den = _mm256_add_pd(
        _mm256_add_pd(hom, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), x), q), het)),
        _mm256_mul_pd(q, q));
    const __m256d selected = _mm256_blendv_pd(_mm256_div_pd(num, den), one, _mm256_cmp_pd(x, one, _CMP_EQ_OQ));
    _mm256_storeu_pd(p + j, _mm256_add_pd(zero, _mm256_mul_pd(one, selected)));
  }
}

// Rows' counts, coefficients and h in arrays of their own.
struct RowArrays {
  const int *m;
  const double *coefficient, *dominance;
  __attribute__((target("avx2"), always_inline)) __m128i counts(int j) const {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + j));
  }
  __attribute__((target("avx2"), always_inline)) __m256d s(int j) const { return _mm256_loadu_pd(coefficient + j); }
  __attribute__((target("avx2"), always_inline)) __m256d h(int j) const { return _mm256_loadu_pd(dominance + j); }
};

// The rows of an own chunk (draw_own_chunk's arguments): row j's count counts[j stride], its
// coefficient speed coef[j], its h dom[j] (run_dom without dom).
struct ChunkRows {
  const int *count_of;
  std::size_t stride;
  const double *coef, *dom;
  double run_dom, speed;
  __attribute__((target("avx2"), always_inline)) __m128i counts(int j) const {
    const int *const c = count_of + static_cast<std::size_t>(j) * stride;
    return _mm_setr_epi32(c[0], c[stride], c[2 * stride], c[3 * stride]);
  }
  __attribute__((target("avx2"), always_inline)) __m256d s(int j) const {
    return _mm256_mul_pd(_mm256_set1_pd(speed), _mm256_loadu_pd(coef + j));
  }
  __attribute__((target("avx2"), always_inline)) __m256d h(int j) const {
    return dom != nullptr ? _mm256_loadu_pd(dom + j) : _mm256_set1_pd(run_dom);
  }
};

// frequencies4 of rows in arrays, and of an own chunk's rows read where they lie.
__attribute__((target("avx2"))) void own_frequencies4(const int *m, const double *s, const double *h, int count,
                                                      int oldsize, double *p) {
  frequencies4(RowArrays{m, s, h}, count, oldsize, p);
}

__attribute__((target("avx2"))) void chunk_frequencies4(const ChunkRows &rows, int count, int oldsize, double *p) {
  frequencies4(rows, count, oldsize, p);
}

// The rejection plans of the draws listed (their m in low, padded to a multiple of 4; at
// null for draw j's at j): the model (one of plan_binomial's for the same n) with each
// draw's own terms written over it, the hat four draws at a time with
// plan_binomial's operations in their order: spq = sqrt((n m) (1 - m)), b = 1.15 + 2.53 spq,
// a = (-0.0873 + 0.0248 b) + 0.01 m, c = n m + 0.5, v_r = 0.92 - 4.2 / b. Each plan is
// written in six 32-byte stores, the model's vectors with the draw's flip, hat, spq and p in
// theirs (the hat's four terms lie side by side, so the draws' loads of them are served from
// one store); without whole_plans in the first four only, which hold all that a rejection
// draw reads.
static_assert(sizeof(BinomialPlan) % 32 == 0 && alignof(BinomialPlan) % 32 == 0, "a plan is whole vectors");
static_assert(offsetof(BinomialPlan, a) == 32 && offsetof(BinomialPlan, b) == 40 && offsetof(BinomialPlan, c) == 48 &&
                  offsetof(BinomialPlan, v_r) == 56,
              "the hat is the plan's second vector");
static_assert(offsetof(BinomialPlan, log_fact) % 32 == 0 && offsetof(BinomialPlan, spq) == offsetof(BinomialPlan, log_fact) + 8 &&
                  offsetof(BinomialPlan, p) == offsetof(BinomialPlan, log_fact) + 16 &&
                  offsetof(BinomialPlan, f0) == offsetof(BinomialPlan, log_fact) + 24,
              "log_fact, spq, p and f0 are a vector of the plan");
static_assert(offsetof(BinomialPlan, flip) < 32, "flip in the plan's first vector");
__attribute__((target("avx2"))) void make_rejections_avx2(const BinomialPlan &model, const int *listed,
                                                          const double *low, int count, const double *p,
                                                          const int *at, BinomialPlan *scratch, bool whole_plans) {
  constexpr int kVectors = sizeof(BinomialPlan) / 32;
  __m256i whole[kVectors];
  for (int v = 0; v < kVectors; ++v) whole[v] = _mm256_load_si256(reinterpret_cast<const __m256i *>(&model) + v);
  const __m256d dn = _mm256_set1_pd(static_cast<double>(model.n));
  // The model's first 32 bytes with flip unset and set; its vector of log_fact, spq, p and f0
  // takes each draw's spq and p.
  BinomialPlan flipped = model;
  flipped.flip = true;
  const __m256i first[2] = {whole[0], _mm256_load_si256(reinterpret_cast<const __m256i *>(&flipped))};
  // The vector of log_fact, spq, p and f0, the fourth: a rejection draw reads nothing past it.
  constexpr int kTail = offsetof(BinomialPlan, log_fact) / 32;
  static_assert(kTail == 3, "log_fact, spq, p and f0 are the plan's fourth vector");
  for (int x = 0; x < count; x += 4) {
    const __m256d m = _mm256_loadu_pd(low + x);
    // The four terms of each lane together; and log_fact, spq, p and f0.
    __m256d hat[4], tail[4];
    rejection_hats4(dn, m, hat, tail);
    for (int i = 0; i < 4 && x + i < count; ++i) {
      const int j = listed[x + i];
      __m256i *const plan = reinterpret_cast<__m256i *>(&scratch[at != nullptr ? at[j] : j]);
      _mm256_store_si256(plan, first[p[j] > 0.5]);
      _mm256_store_si256(plan + 1, _mm256_castpd_si256(hat[i]));
      _mm256_store_si256(plan + 2, whole[2]);
      _mm256_store_si256(plan + kTail, _mm256_castpd_si256(tail[i]));
      if (whole_plans)
        for (int v = kTail + 1; v < kVectors; ++v) _mm256_store_si256(plan + v, whole[v]);
    }
  }
}

}  // namespace

void own_frequencies(const int *m, const double *s, const double *h, int count, int oldsize, double *p) {
  // Whole groups of four in the lanes, the rest as site_parent_frequency gives them for a
  // deme whose one source (weight 1) has oldsize.
  const int grouped = lanes_enabled() ? count / 4 * 4 : 0;
  if (grouped > 0) own_frequencies4(m, s, h, grouped, oldsize, p);
  for (int j = grouped; j < count; ++j)
    p[j] = 0.0 + 1.0 * site_selected_frequency(static_cast<double>(m[j]) / static_cast<double>(oldsize), s[j], h[j]);
}

namespace {

// plan_own_rows for draws classified in t (at null for draw j's at j); with out, the draws
// made here go to out[at[j]] instead of constant plans, and the rejection plans, of which
// only the fields their draws read are written, are listed in rejected (their draws' at in
// rejected_at, *rejections of them).
void plan_classified(int n, const double *p, const int *at, Kinds &t, const BatchStreams &streams,
                     BinomialPlan *scratch, int *out, const BinomialPlan **rejected, int *rejected_at,
                     int *rejections) {
  const bool lanes = lanes_enabled();
  const auto at_of = [at](int j) { return at != nullptr ? at[j] : j; };
  // The rejection plans made from one of plan_binomial's (every other field is the same for
  // all of them), the constants as plan_binomial makes them, the inversions drawn here.
  const int(&listed)[3][kLaneBatch + 4] = t.listed;
  const int *const of_kind = t.of_kind;
  if (of_kind[kRejected] > 0 && lanes) {
    // n m >= 16 with m <= 1/2: n is at least 32, so 1/2 gives a rejection plan. The last
    // group's spare lanes repeat its first.
    const BinomialPlan model = plan_binomial(n, 0.5);
    double *const low = t.listed_low[kRejected];
    for (int x = of_kind[kRejected]; x % 4 != 0; ++x) low[x] = low[of_kind[kRejected] / 4 * 4];
    make_rejections_avx2(model, listed[kRejected], low, of_kind[kRejected], p, at, scratch, false);
  }
  for (int x = 0; x < of_kind[kRejected] && !lanes; ++x) {
    const int j = listed[kRejected][x];
    new (&scratch[at_of(j)]) BinomialPlan(plan_binomial(n, p[j]));
  }
  if (out != nullptr) {
    for (int x = 0; x < of_kind[kRejected]; ++x) {
      const int j = listed[kRejected][x];
      rejected[x] = &scratch[at_of(j)];
      rejected_at[x] = at_of(j);
    }
    *rejections = of_kind[kRejected];
  }
  // A constant's draw reads only its method and value: 0, or n where p >= 1.
  for (int x = 0; x < of_kind[kNone]; ++x) {
    const int j = listed[kNone][x];
    const int value = n > 0 && p[j] >= 1.0 ? n : 0;
    if (out != nullptr)
      out[at_of(j)] = value;
    else
      hold_value(scratch[at_of(j)], n, value);
  }
  const int held = of_kind[kInverted];
  if (held == 0) return;
  const int *const from = listed[kInverted];
  int rows[kLaneBatch];
  if (at != nullptr)
    for (int x = 0; x < held; ++x) rows[x] = at[from[x]];
  const int *const to = at != nullptr ? rows : from;
  double *const low = t.listed_low[kInverted];
  Block first[kLaneBatch];
  stream_blocks(streams.seed, FastStream::tag(streams.step, streams.purpose), streams.w, to, held, 0, first);
  double u[kLaneBatch + 7];
  int k[kLaneBatch + 7];
  const int converted = lanes ? held / 4 * 4 : 0;
  if (converted > 0) first_uniforms4(first, converted, u);
  for (int j = converted; j < held; ++j) u[j] = (static_cast<double>(first[j].v[0] >> 12) + 0.5) * 0x1.0p-52;
  if (lanes) {
    // The spare lanes of the last group of eight repeat its first draw. The starts first,
    // all of them: their chains of products overlap, where a search's end would cut them short.
    for (int j = held; j % 8 != 0; ++j) {
      low[j] = low[held - held % 8];
      u[j] = u[held - held % 8];
    }
    double start[kLaneBatch + 7], ratio[kLaneBatch + 7];
    inversion_starts8(n, low, (held + 7) / 8 * 8, start, ratio);
    for (int j = 0; j < held; j += 8) bounded_inversions8(n, ratio + j, start + j, u + j, k + j);
  } else {
    double start[kLaneBatch];
    inversion_starts(n, low, held, start);
    for (int j = 0; j < held; ++j) k[j] = bounded_inversion(n, low[j] / (1.0 - low[j]), start[j], u[j]);
  }
  for (int j = 0; j < held; ++j) {
    const double pj = p[from[j]];
    int value;
    if (k[j] >= 0) {
      value = pj > 0.5 ? n - k[j] : k[j];
    } else {
      FastStream stream(streams.seed, streams.w + static_cast<std::uint32_t>(to[j]), streams.step, streams.purpose,
                        first[j]);
      value = binomial(stream, plan_binomial(n, pj));
    }
    if (out != nullptr)
      out[to[j]] = value;
    else
      hold_value(scratch[to[j]], n, value);
  }
}

// The draws' classification: the first `from` (a multiple of 4) four at a time, the rest as
// plan_binomial makes it.
void classify_rows(int n, const double *p, int count, int from, Kinds &t) {
  if (from > 0) classify4(n, p, from, t);
  classify(n, p + from, count - from, t, from);
}

}  // namespace

void plan_own_rows(int n, const double *p, const int *at, int count, const BatchStreams &streams,
                   BinomialPlan *scratch) {
  Kinds t;
  classify_rows(n, p, count, lanes_enabled() ? count / 4 * 4 : 0, t);
  plan_classified(n, p, at, t, streams, scratch, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// The frequencies of plan_own_chunk's rows, and at[i] = i.
void own_chunk_frequencies(const int *counts, int stride, int oldsize, const double *coef, const double *dom,
                           double run_dom, double speed, int count, double *p, int *at) {
  int m[kLaneBatch];
  double s[kLaneBatch], h[kLaneBatch];
  for (int i = 0; i < count; ++i) {
    m[i] = counts[static_cast<std::size_t>(i) * static_cast<std::size_t>(stride)];
    s[i] = speed * coef[i];
    at[i] = i;
  }
  if (dom != nullptr)
    std::copy(dom, dom + count, h);
  else
    std::fill(h, h + count, run_dom);
  own_frequencies(m, s, h, count, oldsize, p);
}

}  // namespace

void plan_own_chunk(int n, const int *counts, int stride, int oldsize, const double *coef, const double *dom,
                    double run_dom, double speed, int count, const BatchStreams &streams, BinomialPlan *scratch) {
  int at[kLaneBatch];
  double p[kLaneBatch];
  own_chunk_frequencies(counts, stride, oldsize, coef, dom, run_dom, speed, count, p, at);
  plan_own_rows(n, p, at, count, streams, scratch);
}

void draw_own_chunk(int n, const int *counts, int stride, int oldsize, const double *coef, const double *dom,
                    double run_dom, double speed, int count, const BatchStreams &streams, BinomialPlan *scratch,
                    int *out) {
  double p[kLaneBatch];
  if (!lanes_enabled()) {
    int at[kLaneBatch];
    own_chunk_frequencies(counts, stride, oldsize, coef, dom, run_dom, speed, count, p, at);
    plan_own_rows(n, p, at, count, streams, scratch);
    const BinomialPlan *plan[kLaneBatch];
    for (int i = 0; i < count; ++i) plan[i] = &scratch[i];
    draw_binomials(plan, streams, count, out, false);
    return;
  }
  // The frequencies of whole groups of four from the chunk's arrays, the rest as
  // own_frequencies gives them. The rows drawn by inversion and the constants take their
  // values here (draw i's at is i); the rejection plans go to the lanes together.
  const int grouped = count / 4 * 4;
  chunk_frequencies4(ChunkRows{counts, static_cast<std::size_t>(stride), coef, dom, run_dom, speed}, grouped, oldsize,
                     p);
  for (int j = grouped; j < count; ++j)
    p[j] = 0.0 + 1.0 * site_selected_frequency(static_cast<double>(counts[static_cast<std::size_t>(j) *
                                                                         static_cast<std::size_t>(stride)]) /
                                                   static_cast<double>(oldsize),
                                               speed * coef[j], dom != nullptr ? dom[j] : run_dom);
  Kinds t;
  classify_rows(n, p, count, count / 4 * 4, t);
  const BinomialPlan *rejected[kLaneBatch];
  int rejected_at[kLaneBatch], rejections = 0;
  plan_classified(n, p, nullptr, t, streams, scratch, out, rejected, rejected_at, &rejections);
  if (rejections > 0) draw_rejections(rejected, rejected_at, rejections, streams, out);
}

}  // namespace fast
