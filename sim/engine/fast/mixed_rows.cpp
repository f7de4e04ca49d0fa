#include "engine/fast/mixed_rows.h"

#include <immintrin.h>

#include <cstddef>

#include "engine/fast/hat_lanes.h"
#include "engine/fast/row_plans.h"

namespace fast {

namespace {

static_assert(sizeof(BinomialPlan) % 32 == 0 && alignof(BinomialPlan) % 32 == 0, "a plan is whole vectors");
static_assert(offsetof(BinomialPlan, a) == 32 && offsetof(BinomialPlan, b) == 40 && offsetof(BinomialPlan, c) == 48 &&
                  offsetof(BinomialPlan, v_r) == 56,
              "the hat is the plan's second vector");
static_assert(offsetof(BinomialPlan, log_fact) == 96 && offsetof(BinomialPlan, spq) == 104 &&
                  offsetof(BinomialPlan, p) == 112 && offsetof(BinomialPlan, f0) == 120,
              "log_fact, spq, p and f0 are the plan's fourth vector");
static_assert(offsetof(BinomialPlan, flip) < 32, "flip in the plan's first vector");

// What every rejection plan of one n shares: the model's first vector (flip unset and set)
// and its third.
struct Shared {
  __m256i first[2], third;
};

// The rejection plans of four frequencies into to[0 .. 3], in the fields their draws read (the
// first four vectors of a plan, as plan_own_rows writes them), plan_binomial's operations in
// their order: m = min(p, 1 - p), spq = sqrt((n m) (1 - m)), b = 1.15 + 2.53 spq,
// a = (-0.0873 + 0.0248 b) + 0.01 m, c = n m + 0.5, v_r = 0.92 - 4.2 / b. Returns the lanes
// drawn by rejection (0 < p < 1 and n m at least kBinomialInversionBelow) as bits.
__attribute__((target("avx2"), always_inline)) inline unsigned rejections4(const Shared &shared, __m256d dn, __m256d pj,
                                                                          BinomialPlan *const *to) {
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m256d high = _mm256_cmp_pd(pj, _mm256_set1_pd(0.5), _CMP_GT_OQ);
  const __m256d m = _mm256_blendv_pd(pj, _mm256_sub_pd(one, pj), high);
  const __m256d nm = _mm256_mul_pd(dn, m);
  // Not a number is not drawn.
  const __m256d rejected =
      _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(pj, zero, _CMP_GT_OQ), _mm256_cmp_pd(pj, one, _CMP_LT_OQ)),
                    _mm256_cmp_pd(nm, _mm256_set1_pd(kBinomialInversionBelow), _CMP_GE_OQ));
  __m256d hat[4], tail[4];
  rejection_hats4(dn, m, hat, tail);
  const unsigned flips = static_cast<unsigned>(_mm256_movemask_pd(high));
  for (int l = 0; l < 4; ++l) {
    __m256i *const plan = reinterpret_cast<__m256i *>(to[l]);
    _mm256_store_si256(plan, shared.first[(flips >> l) & 1u]);
    _mm256_store_si256(plan + 1, _mm256_castpd_si256(hat[l]));
    _mm256_store_si256(plan + 2, shared.third);
    _mm256_store_si256(plan + 3, _mm256_castpd_si256(tail[l]));
  }
  return static_cast<unsigned>(_mm256_movemask_pd(rejected));
}

// The rows a pass of rejection_rows sorts: those drawn by rejection, and the rest (their
// frequencies and rows), each list with room for a group's full store past its end.
struct Sorted {
  int *rejected;
  double rest_p[kLaneBatch + 4];
  int rest_at[kLaneBatch + 4];
  int rejections = 0, rest = 0;
};

// The lists of a Sorted being filled, their lengths in locals: the stores cannot be taken to
// change them.
struct Sorting {
  Sorted &s;
  int rejections = 0, rest = 0;
  // Appends row at of frequency p to the rejected rows or to the rest, without a branch.
  void add(double p, int at, bool rejected) {
    s.rejected[rejections] = at;
    rejections += rejected;
    s.rest_p[rest] = p;
    s.rest_at[rest] = at;
    rest += !rejected;
  }
  ~Sorting() {
    s.rejections = rejections;
    s.rest = rest;
  }
};

// rejections4 over rows 0 .. count - 1 (row j's plan to scratch[at[j]]), every row's plan
// written without a branch, the rows sorted into s: the rest are to have plans made over theirs.
__attribute__((target("avx2"))) void rejection_rows(const BinomialPlan &model, const double *p, const int *at,
                                                    int count, BinomialPlan *scratch, Sorted &s) {
  BinomialPlan flipped = model;
  flipped.flip = true;
  const Shared shared{{_mm256_load_si256(reinterpret_cast<const __m256i *>(&model)),
                       _mm256_load_si256(reinterpret_cast<const __m256i *>(&flipped))},
                      _mm256_load_si256(reinterpret_cast<const __m256i *>(&model) + 2)};
  const __m256d dn = _mm256_set1_pd(static_cast<double>(model.n));
  Sorting sorting{s};
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    BinomialPlan *const to[4] = {&scratch[at[j]], &scratch[at[j + 1]], &scratch[at[j + 2]], &scratch[at[j + 3]]};
    const unsigned rejects = rejections4(shared, dn, _mm256_loadu_pd(p + j), to);
    for (int l = 0; l < 4; ++l) sorting.add(p[j + l], at[j + l], (rejects >> l) & 1u);
  }
  if (j == count) return;
  // The last group's spare lanes take frequency 0 (no rejection), their plans written aside.
  BinomialPlan spare;
  alignas(32) double last[4] = {0, 0, 0, 0};
  BinomialPlan *to[4] = {&spare, &spare, &spare, &spare};
  for (int l = 0; j + l < count; ++l) {
    last[l] = p[j + l];
    to[l] = &scratch[at[j + l]];
  }
  const unsigned rejects = rejections4(shared, dn, _mm256_load_pd(last), to);
  for (int l = 0; j + l < count; ++l) sorting.add(p[j + l], at[j + l], (rejects >> l) & 1u);
}

}  // namespace

void plan_mixed_rows(const BinomialPlan &model, const double *p, const int *at, int count,
                     const BatchStreams &streams, BinomialPlan *scratch, bool use_lanes, OwnDraws *draws) {
  // Below 32 no row is drawn by rejection.
  const int n = model.n;
  if (!use_lanes || n < 32) {
    plan_own_rows(n, p, at, count, streams, scratch);
    if (draws == nullptr) return;
    draws->rejections = 0;
    for (int j = 0; j < count; ++j) {
      const BinomialPlan &plan = scratch[at[j]];
      draws->rejected_at[draws->rejections] = at[j];
      draws->rejections += plan.method == BinomialPlan::kRejection;
      draws->out[at[j]] = plan.value;
    }
    return;
  }
  int rejected[kLaneBatch + 4];
  Sorted s;
  s.rejected = draws != nullptr ? draws->rejected_at : rejected;
  rejection_rows(model, p, at, count, scratch, s);
  if (s.rest > 0) plan_own_rows(n, s.rest_p, s.rest_at, s.rest, streams, scratch);
  if (draws == nullptr) return;
  // The rest hold their values as constants.
  for (int j = 0; j < s.rest; ++j) draws->out[s.rest_at[j]] = scratch[s.rest_at[j]].value;
  draws->rejections = s.rejections;
}

}  // namespace fast
