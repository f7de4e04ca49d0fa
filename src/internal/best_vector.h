// Best's gamma trials four at a time with AVX2, for processors that have it.
//
// A trial's values depend only on its shape and on where in the stream it starts, so the
// trials that a pair of deviates may need can be worked out together, before it is known
// which of them are needed. The proposal x of every lane is computed by the scalar
// operations applied lane by lane, in the same order, so it is exactly the scalar trial's.
// Decisions are sure verdicts with proven error bounds, as in best_decision.h; a lane left
// unsure must be decided by the scalar trial.
#ifndef BURDEN_BEST_VECTOR_H
#define BURDEN_BEST_VECTOR_H

#if defined(__x86_64__) && !defined(BURDENSIM_PLATFORM_RANDOM)
#define BURDEN_HAVE_BEST_VECTOR 1

#include <immintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "internal/best_decision.h"
#include "internal/log_vector.h"
#include "internal/stream.h"

namespace burden {
namespace avx2 {

#define BURDEN_AVX2 __attribute__((target("avx2"))) inline

// The parts of four trials that do not depend on the shape: r1, g, d and ln d (as
// bounded_log gives it), and h = (r1 - 0.5) sqrt(1 / g), from which the series decision
// forms t without a division or a root.
struct Slots4 {
  __m256d r1, g, h, d, log_d;
};

// drand2's coarse part of four raw words, lane by lane.
BURDEN_AVX2 __m256d coarse_parts(__m128i words) {
  __m128i r = _mm_srli_epi32(words, 1);
  r = _mm_andnot_si128(_mm_cmpeq_epi32(r, _mm_set1_epi32(0x7fffffff)), r);
  return _mm256_div_pd(_mm256_cvtepi32_pd(r), _mm256_set1_pd(burden::kRawDivisor));
}

BURDEN_AVX2 __m256d uniforms(__m128i coarse, __m128i fine) {
  return _mm256_add_pd(coarse_parts(coarse),
                       _mm256_mul_pd(_mm256_set1_pd(burden::kFineScale), coarse_parts(fine)));
}

// The shape-free parts of the four trials whose sixteen values start at w.
BURDEN_AVX2 Slots4 slots4(const std::uint32_t *w) {
  const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
  const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 4));
  const __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 8));
  const __m128i s3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 12));
  // Transposed: lane j of column c is word c of trial j.
  const __m128i t0 = _mm_unpacklo_epi32(s0, s1), t1 = _mm_unpacklo_epi32(s2, s3);
  const __m128i t2 = _mm_unpackhi_epi32(s0, s1), t3 = _mm_unpackhi_epi32(s2, s3);
  const __m256d r1 = uniforms(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
  const __m256d r2 = uniforms(_mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3));
  Slots4 s;
  s.r1 = r1;
  s.g = _mm256_sub_pd(r1, _mm256_mul_pd(r1, r1));
  s.h = _mm256_mul_pd(_mm256_sub_pd(r1, _mm256_set1_pd(0.5)),
                      _mm256_sqrt_pd(_mm256_div_pd(_mm256_set1_pd(1.0), s.g)));
  __m256d d = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(64.0), r2), r2);
  d = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(d, s.g), s.g), s.g);
  s.d = d;
  s.log_d = bounded_log4(d);
  return s;
}

BURDEN_AVX2 __m256d abs4(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// Four trials of one shape: x, and the lanes that surely accept and surely reject among
// those that reach the two tests. A lane in neither must be decided as the scalar trial is.
struct Trials4 {
  alignas(32) double x[4];
  int accept, reject;
};

// A shape's constants as the vector trials use them: e = a - 1, c = 3 a - 0.75 (as
// BestShape forms them), 2 e, kappa = sqrt(c) / e, which turns a slot's h into the t of a
// trial of this shape, and ln e in parts, which only the exact decision reads and which is
// filled in only when that decision is wanted.
struct LaneShape {
  double e, c, e2, kappa;
  LogParts log_e;
};

BURDEN_AVX2 LaneShape lane_shape(double a) {
  LaneShape s{};
  s.e = a - 1.0;
  s.c = 3.0 * a - 0.75;
  s.e2 = 2.0 * s.e;
  s.kappa = std::sqrt(s.c) * (1.0 / s.e);
  return s;
}

// A shape for each of four lanes.
struct Shapes4 {
  __m256d e, c, e2, kappa, log_e_k, log_e_ln_c, log_e_series;
};

BURDEN_AVX2 Shapes4 same_shape(const LaneShape &a) {
  return {_mm256_set1_pd(a.e),          _mm256_set1_pd(a.c),
          _mm256_set1_pd(a.e2),         _mm256_set1_pd(a.kappa),
          _mm256_set1_pd(a.log_e.k),    _mm256_set1_pd(a.log_e.ln_c),
          _mm256_set1_pd(a.log_e.series)};
}

// Shape a in lanes 0 and 1, shape b in lanes 2 and 3.
BURDEN_AVX2 Shapes4 two_shapes(const LaneShape &a, const LaneShape &b) {
  return {_mm256_setr_pd(a.e, a.e, b.e, b.e),
          _mm256_setr_pd(a.c, a.c, b.c, b.c),
          _mm256_setr_pd(a.e2, a.e2, b.e2, b.e2),
          _mm256_setr_pd(a.kappa, a.kappa, b.kappa, b.kappa),
          _mm256_setr_pd(a.log_e.k, a.log_e.k, b.log_e.k, b.log_e.k),
          _mm256_setr_pd(a.log_e.ln_c, a.log_e.ln_c, b.log_e.ln_c, b.log_e.ln_c),
          _mm256_setr_pd(a.log_e.series, a.log_e.series, b.log_e.series, b.log_e.series)};
}

BURDEN_AVX2 void trials4_exact(const Slots4 &s, const Shapes4 &shape, Trials4 *t) {
  const __m256d e = shape.e;
  const __m256d f = _mm256_mul_pd(_mm256_sub_pd(s.r1, _mm256_set1_pd(0.5)),
                                  _mm256_sqrt_pd(_mm256_div_pd(shape.c, s.g)));
  const __m256d x = _mm256_add_pd(e, f);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d full = _mm256_and_pd(_mm256_cmp_pd(s.g, zero, _CMP_GT_OQ),
                                     _mm256_cmp_pd(x, zero, _CMP_GT_OQ));
  // The squeeze's margin and bound.
  const __m256d n = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(-2.0), f), f);
  const __m256d p = _mm256_mul_pd(_mm256_sub_pd(s.d, _mm256_set1_pd(1.0)), x);
  const __m256d sq = _mm256_sub_pd(p, n);
  const __m256d sq_bound =
      _mm256_mul_pd(_mm256_set1_pd(0x1p-48), _mm256_add_pd(_mm256_add_pd(x, abs4(n)), abs4(p)));
  // The exact test's margin and bound.
  const __m256d in_range =
      _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(s.d, _mm256_set1_pd(DBL_MIN), _CMP_GE_OQ),
                                  _mm256_cmp_pd(x, _mm256_set1_pd(DBL_MIN), _CMP_GE_OQ)),
                    _mm256_cmp_pd(x, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
  const LogParts4 lx = log_parts4(x);
  const __m256d log_q = _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(lx.k, shape.log_e_k), _mm256_set1_pd(burden::kLn2)),
                    _mm256_sub_pd(lx.ln_c, shape.log_e_ln_c)),
      _mm256_sub_pd(lx.series, shape.log_e_series));
  const __m256d e2 = shape.e2;
  const __m256d f2 = _mm256_mul_pd(_mm256_set1_pd(2.0), f);
  const __m256d ex = _mm256_sub_pd(s.log_d, _mm256_sub_pd(_mm256_mul_pd(e2, log_q), f2));
  const __m256d size = _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(1.0), abs4(s.log_d)), abs4(f2)), e2),
      _mm256_mul_pd(e2, abs4(log_q)));
  const __m256d ex_bound = _mm256_mul_pd(_mm256_set1_pd(0x1p-43), size);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d accept = _mm256_or_pd(
      _mm256_cmp_pd(sq, _mm256_xor_pd(sq_bound, sign), _CMP_LT_OQ),
      _mm256_and_pd(in_range, _mm256_cmp_pd(ex, _mm256_xor_pd(ex_bound, sign), _CMP_LT_OQ)));
  const __m256d reject =
      _mm256_and_pd(_mm256_cmp_pd(sq, sq_bound, _CMP_GT_OQ),
                    _mm256_and_pd(in_range, _mm256_cmp_pd(ex, ex_bound, _CMP_GT_OQ)));
  _mm256_store_pd(t->x, x);
  t->accept = _mm256_movemask_pd(_mm256_and_pd(accept, full));
  t->reject = _mm256_movemask_pd(_mm256_and_pd(reject, full));
}

// The decision by a series, for trials of large shapes.
//
// With tau = f / e, the exact test's margin M = ln d - 2 (e ln(x / e) - f) is
// ln d - 2 e G(tau) - 2 e ln(1 + dx), G(y) = ln(1 + y) - y and |dx| <= 2^-53 the rounding
// of x = e + f. The lane's t = fl(h kappa), kappa = fl(fl(sqrt(c)) fl(1 / e)), is within
// 2^-50.3 |T| of T = u sqrt(c / g) / e (u = r1 - 0.5 as rounded), and tau within 2^-51
// |T| of T, so for |t| <= 0.49, |G(tau) - G(t)| <= 2^-48 t^2. G(t) = t^2 P(t) with
// P(t) = -1/2 + t/3 - ... + t^9/11; the terms left out sum to at most
// |t|^12 / (12 (1 - |t|)) <= |t|^12 / 6, and P's roundings err by at most 2^-50. With
// ln d from bounded_log (within 2^-47 (1 + |ln d|)) and the written test within 2^-49 S of
// M (S <= 1 + |ln d| + e (2 + 5 |t|) here), the computed margin is within
// 2^-46.5 (1 + |ln d|) + e (2^-47 + 2^-45 |t|) + e |t|^12 / 3 of the written one's value,
// beside its own last rounding (2^-53 of itself). The bound below is at least six times
// that, part by part, so a margin beyond it has the written test's sign.
// The squeeze needs no test of its own: its region lies inside the exact test's
// (t^2 / (1 + t) >= t - ln(1 + t)), and with its roundings it accepts only trials whose M
// is below 2^-48 + 2^-50 (|f| + x), far inside the bound; so a sure rejection by the exact
// test is the written pair's rejection, and a sure acceptance is an acceptance anyway.
// Lanes within reach take both tests: |t| < 1 gives x > 0, and a finite t needs g > 0.
constexpr double kSeriesReach = 0.49;

// c0 + c1 t, lane by lane.
BURDEN_AVX2 __m256d linear4(double c0, double c1, __m256d t) {
  return _mm256_add_pd(_mm256_set1_pd(c0), _mm256_mul_pd(t, _mm256_set1_pd(c1)));
}

BURDEN_AVX2 void trials4_series(const Slots4 &s, const Shapes4 &shape, Trials4 *t) {
  // The proposal, exactly as the scalar trial forms it.
  const __m256d f = _mm256_mul_pd(_mm256_sub_pd(s.r1, _mm256_set1_pd(0.5)),
                                  _mm256_sqrt_pd(_mm256_div_pd(shape.c, s.g)));
  _mm256_store_pd(t->x, _mm256_add_pd(shape.e, f));
  // The decision from t.
  const __m256d tt = _mm256_mul_pd(s.h, shape.kappa);
  const __m256d abs_t = abs4(tt);
  const __m256d t2 = _mm256_mul_pd(tt, tt);
  const __m256d t4 = _mm256_mul_pd(t2, t2);
  const __m256d t8 = _mm256_mul_pd(t4, t4);
  const __m256d p01 = linear4(-0.5, 1.0 / 3.0, tt), p23 = linear4(-0.25, 0.2, tt);
  const __m256d p45 = linear4(-1.0 / 6.0, 1.0 / 7.0, tt), p67 = linear4(-0.125, 1.0 / 9.0, tt);
  const __m256d p89 = linear4(-0.1, 1.0 / 11.0, tt);
  const __m256d poly = _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(p01, _mm256_mul_pd(t2, p23)),
                    _mm256_mul_pd(t4, _mm256_add_pd(p45, _mm256_mul_pd(t2, p67)))),
      _mm256_mul_pd(t8, p89));
  const __m256d margin = _mm256_sub_pd(s.log_d, _mm256_mul_pd(_mm256_mul_pd(shape.e2, t2), poly));
  const __m256d size = _mm256_add_pd(
      _mm256_add_pd(_mm256_set1_pd(1.0), abs4(s.log_d)),
      _mm256_mul_pd(shape.e, _mm256_add_pd(_mm256_set1_pd(2.0),
                                           _mm256_mul_pd(_mm256_set1_pd(5.0), abs_t))));
  const __m256d bound =
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0x1p-44), size),
                    _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(8.0 / 3.0), shape.e),
                                  _mm256_mul_pd(t8, t4)));
  const __m256d ok =
      _mm256_and_pd(_mm256_cmp_pd(abs_t, _mm256_set1_pd(kSeriesReach), _CMP_LE_OQ),
                    _mm256_cmp_pd(s.d, _mm256_set1_pd(DBL_MIN), _CMP_GE_OQ));
  const __m256d accept =
      _mm256_cmp_pd(margin, _mm256_xor_pd(bound, _mm256_set1_pd(-0.0)), _CMP_LT_OQ);
  const __m256d reject = _mm256_cmp_pd(margin, bound, _CMP_GT_OQ);
  t->accept = _mm256_movemask_pd(_mm256_and_pd(accept, ok));
  t->reject = _mm256_movemask_pd(_mm256_and_pd(reject, ok));
}

}  // namespace avx2
}  // namespace burden

#endif
#endif
