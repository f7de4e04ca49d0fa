#include <cfloat>
#include <cmath>
#include <cstdint>

#if !defined(BURDENSIM_PLATFORM_RANDOM) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gds.h"
#include "internal/best_decision.h"
#include "internal/gamma_pair.h"
#include "internal/stream.h"
#include "strsubs.h"

namespace {

// Gamma deviate for 0 < a < 1: a power-law piece on [0, 1 - a] and an exponential
// tail beyond it; two uniforms per trial. Never returns 0.
double randev0(double a) {
  const double t = 1.0 - a;
  const double p = t / (t + a * std::exp(-t));
  const double s = 1.0 / a;
  double x;
  for (;;) {
    const double r1 = burden::uniform_deviate();
    double w;
    if (r1 <= p) {
      x = t * std::pow(r1 / p, s);
      w = x;
    } else {
      x = t + std::log((1.0 - p) / (1.0 - r1));
      w = t * std::log(x / t);
    }
    const double r2 = burden::uniform_deviate();
    // Accept with probability exp(-w); the first two tests are the cheap bounds
    // 1 - w <= exp(-w) <= 1 / (1 + w).
    if (w < 1.0 - r2) break;
    if (w >= 1.0 / r2 - 1.0) continue;
    if (w >= -std::log(r2)) continue;
    break;
  }
  if (x == 0.0) x = 1e-20;
  return x;
}

// Best's rejection method (1978) for a > 1. A trial draws a uniform r1 and, unless the
// proposal is rejected at once, a second uniform r2. The arithmetic of a trial is split
// in two: the proposal, which has no branches, and the decision.
struct BestShape {
  double e;      // a - 1
  double c;      // 3 a - 0.75
  burden::LogParts e_parts;  // ln e in parts, for the decisions
  explicit BestShape(double a)
      : e(a - 1.0), c(3.0 * a - 0.75), e_parts(burden::log_parts(a - 1.0)) {}
};

struct BestProposal {
  double g, f, x, d;
};

// The proposal of a trial from its two uniforms. r2 is only drawn, and d only used, when
// g > 0 and x > 0; for r1 = 0 (g = 0) the values are infinite and never read.
inline BestProposal best_propose(const BestShape &s, double r1, double r2) {
  BestProposal p;
  p.g = r1 - r1 * r1;
  p.f = (r1 - 0.5) * std::sqrt(s.c / p.g);
  p.x = s.e + p.f;
  p.d = 64.0 * r2 * r2 * p.g * p.g * p.g;
  return p;
}

// The decision of a trial whose proposal passed the first two tests (g > 0, x > 0): the
// squeeze, then the exact test.
inline bool best_accepts(const BestShape &s, const BestProposal &p) {
  return burden::best_accepts_decided(p.d, p.f, p.x, s.e, s.e_parts);
}

// One trial on the stream: true with the deviate in *x when it accepts.
inline bool best_trial(const BestShape &s, double *x) {
  const double r1 = burden::uniform_deviate();
  const double g = r1 - r1 * r1;
  if (g <= 0.0) return false;
  if (s.e + (r1 - 0.5) * std::sqrt(s.c / g) <= 0.0) return false;
  const double r2 = burden::uniform_deviate();
  const BestProposal p = best_propose(s, r1, r2);
  *x = p.x;
  return best_accepts(s, p);
}

#ifndef BURDENSIM_PLATFORM_RANDOM
// The uniform of drand2 from the stream values k and k + 1 ahead, without taking them.
inline double peek_uniform(int k) {
  const double x = burden::coarse_part(burden::stream.peek(k));
  const double y = burden::coarse_part(burden::stream.peek(k + 1));
  return x + burden::kFineScale * y;
}

// A trial worked out from the four stream values k ahead (after ensure(k + 4)), without
// taking them: a trial rejected at once (g <= 0 or x <= 0) takes two values, any other
// four.
struct PeekedTrial {
  BestProposal p;
  bool full;   // the trial reached the two tests
  int values;  // the values the trial takes
};

inline PeekedTrial peek_trial(const BestShape &s, int k) {
  PeekedTrial t;
  t.p = best_propose(s, peek_uniform(k), peek_uniform(k + 2));
  t.full = t.p.g > 0.0 && t.p.x > 0.0;
  t.values = t.full ? 4 : 2;
  return t;
}

// One trial on the stream, read ahead so that the stream's position is stored once.
inline bool best_trial_ahead(const BestShape &s, double *x) {
  burden::stream.ensure(4);
  const PeekedTrial t = peek_trial(s, 0);
  burden::stream.skip(t.values);
  *x = t.p.x;
  return t.full && best_accepts(s, t.p);
}
#endif

double randev1(double a) {
  const BestShape s(a);
  double x;
#ifndef BURDENSIM_PLATFORM_RANDOM
  while (!best_trial_ahead(s, &x)) {
  }
#else
  while (!best_trial(s, &x)) {
  }
#endif
  return x;
}

#if !defined(BURDENSIM_PLATFORM_RANDOM) && defined(__x86_64__)
// Four trials at a time with AVX2, where the processor has it. A trial's values depend
// only on its shape and on where in the stream it starts, so the trials that a pair of
// deviates may need can be worked out together, before it is known which of them are
// needed. Every operation below is the scalar one applied lane by lane, in the same
// order, so each lane holds exactly what the scalar trial computes.
#define BURDEN_AVX2 __attribute__((target("avx2"))) inline

// The parts of four trials that do not depend on the shape: r1, g, d and ln d in parts.
struct Slots4 {
  __m256d r1, g, d, log_d;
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

struct LogParts4 {
  __m256d k, ln_c, series;
};

// burden::log_parts, lane by lane.
BURDEN_AVX2 LogParts4 log_parts4(__m256d y) {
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
  __m256d d = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(64.0), r2), r2);
  d = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(d, s.g), s.g), s.g);
  s.d = d;
  const LogParts4 ld = log_parts4(d);
  s.log_d = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ld.k, _mm256_set1_pd(burden::kLn2)), ld.ln_c),
                          ld.series);
  return s;
}

BURDEN_AVX2 Slots4 load_slots(const burden::TrialsAhead &t, int i) {
  return {_mm256_loadu_pd(t.r1 + i), _mm256_loadu_pd(t.g + i), _mm256_loadu_pd(t.d + i),
          _mm256_loadu_pd(t.log_d + i)};
}

BURDEN_AVX2 void store_slots(const Slots4 &s, burden::TrialsAhead *t, int i) {
  _mm256_storeu_pd(t->r1 + i, s.r1);
  _mm256_storeu_pd(t->g + i, s.g);
  _mm256_storeu_pd(t->d + i, s.d);
  _mm256_storeu_pd(t->log_d + i, s.log_d);
}

// The slots a pair needs (five) and those worked out before they are needed: ten, so that
// the next pair's five are ready whatever this pair takes, and their work is not on the
// path from one pair to the next.
constexpr int kSlotsNeeded = 5;
constexpr int kSlotsKept = 10;
static_assert(4 * (kSlotsKept + 3) <= burden::AdditiveStream::kAhead, "slots within the look-ahead");

// Works out groups of four slots until kSlotsKept are ahead.
BURDEN_AVX2 void fill_slots(burden::TrialsAhead *t) {
  while (t->end - t->first < kSlotsKept) {
    const int ahead = t->end - t->first;
    if (t->first + ahead + 4 > burden::TrialsAhead::kCapacity) {
      for (int i = t->first; i < t->end; ++i) {
        const int j = i - t->first;
        t->r1[j] = t->r1[i];
        t->g[j] = t->g[i];
        t->d[j] = t->d[i];
        t->log_d[j] = t->log_d[i];
      }
      t->end -= t->first;
      t->first = 0;
    }
    burden::stream.ensure(4 * (ahead + 4));
    store_slots(slots4(burden::stream.ahead() + 4 * ahead), t, t->first + ahead);
    t->end = t->first + ahead + 4;
  }
}

BURDEN_AVX2 __m256d abs4(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// Four trials of one shape: x, and the lanes that surely accept and surely reject among
// those that reach the two tests. A lane in neither must be decided as the scalar trial is.
struct Trials4 {
  alignas(32) double x[4];
  int accept, reject;
};

// A shape for each of four lanes.
struct Shapes4 {
  __m256d e, c, e2, log_e_k, log_e_ln_c, log_e_series;
};

BURDEN_AVX2 Shapes4 same_shape(const BestShape &a) {
  return {_mm256_set1_pd(a.e),          _mm256_set1_pd(a.c),
          _mm256_set1_pd(2.0 * a.e),    _mm256_set1_pd(a.e_parts.k),
          _mm256_set1_pd(a.e_parts.ln_c), _mm256_set1_pd(a.e_parts.series)};
}

// Shape a in lanes 0 and 1, shape b in lanes 2 and 3.
BURDEN_AVX2 Shapes4 two_shapes(const BestShape &a, const BestShape &b) {
  return {_mm256_setr_pd(a.e, a.e, b.e, b.e),
          _mm256_setr_pd(a.c, a.c, b.c, b.c),
          _mm256_setr_pd(2.0 * a.e, 2.0 * a.e, 2.0 * b.e, 2.0 * b.e),
          _mm256_setr_pd(a.e_parts.k, a.e_parts.k, b.e_parts.k, b.e_parts.k),
          _mm256_setr_pd(a.e_parts.ln_c, a.e_parts.ln_c, b.e_parts.ln_c, b.e_parts.ln_c),
          _mm256_setr_pd(a.e_parts.series, a.e_parts.series, b.e_parts.series, b.e_parts.series)};
}

BURDEN_AVX2 void trials4(const Slots4 &s, const Shapes4 &shape, Trials4 *t) {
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

// Slots 0, 1, 1, 2 from slot i on: a's first two trials beside b's first two after a's
// first trial.
BURDEN_AVX2 Slots4 first_slots(const burden::TrialsAhead &t, int i) {
  const Slots4 s = load_slots(t, i);
  constexpr int kOrder = 0 | 1 << 2 | 1 << 4 | 2 << 6;
  return {_mm256_permute4x64_pd(s.r1, kOrder), _mm256_permute4x64_pd(s.g, kOrder),
          _mm256_permute4x64_pd(s.d, kOrder), _mm256_permute4x64_pd(s.log_d, kOrder)};
}

// The first accepting trial among lanes [from, to) after sure rejections only: its lane,
// or -1 when an unsure or short trial comes first or none accepts.
inline int first_accepting(const Trials4 &t, int from, int to) {
  const int span = (1 << to) - (1 << from);
  const int lane = __builtin_ctz((t.accept & span) | 1 << to);
  const int before = ((1 << lane) - 1) & span;
  return lane < to && (t.reject & before) == before ? lane : -1;
}

// A deviate of one shape from the trials that start at slot i (relative to the pair's
// first), four at a time: its accepting slot, or -1 when it must be left to the scalar
// trials.
BURDEN_AVX2 int accepting_slot(const burden::TrialsAhead &t, int i, const BestShape &shape,
                               double *x) {
  for (;;) {
    if (i + 4 > t.end - t.first) return -1;
    Trials4 four;
    trials4(load_slots(t, t.first + i), same_shape(shape), &four);
    const int lane = first_accepting(four, 0, 4);
    if (lane >= 0) {
      *x = four.x[lane];
      return i + lane;
    }
    if (four.reject != 15) return -1;
    i += 4;
  }
}

// The pair of best_pair from the slots ahead: a's first two trials and b's two after a's
// first, in one vector; then, when these do not settle both deviates, four trials at a
// time of the deviate still open. True with both deviates taken when every trial on the
// way is surely decided and used all four of its values; otherwise false, with nothing
// taken and the slots ahead forgotten.
__attribute__((target("avx2"))) bool best_pair_avx2(const BestShape &sa, const BestShape &sb,
                                                     double *xa, double *xb,
                                                     burden::TrialsAhead *ahead) {
  fill_slots(ahead);
  Trials4 first;
  trials4(first_slots(*ahead, ahead->first), two_shapes(sa, sb), &first);
  int end = -1;  // the slot after b's accepting trial
  const int a_lane = first_accepting(first, 0, 2);
  if (a_lane >= 0) {
    *xa = first.x[a_lane];
    // b's trials start at slot a_lane + 1: lane 2 + a_lane of the first vector.
    const int b_lane = first_accepting(first, 2 + a_lane, 4);
    if (b_lane >= 0) {
      *xb = first.x[b_lane];
      end = b_lane;  // slot b_lane - 1, then one more
    } else if (first.reject >> (2 + a_lane) == (a_lane == 0 ? 3 : 1)) {
      const int slot = accepting_slot(*ahead, 3, sb, xb);
      if (slot >= 0) end = slot + 1;
    }
  } else if ((first.reject & 3) == 3) {
    const int slot = accepting_slot(*ahead, 2, sa, xa);
    if (slot >= 0) {
      const int b_slot = accepting_slot(*ahead, slot + 1, sb, xb);
      if (b_slot >= 0) end = b_slot + 1;
    }
  }
  if (end < 0) {
    ahead->first = ahead->end = 0;
    return false;
  }
  burden::stream.skip(4 * end);
  ahead->first += end;
  return true;
}

const bool have_avx2 = __builtin_cpu_supports("avx2");
#endif

#ifndef BURDENSIM_PLATFORM_RANDOM
// rangam(a) then rangam(b), both shapes above 1. Each of a's trials is worked out beside
// the first trial of b's deviate at the position after it, which is b's own first trial
// whenever that trial of a accepts. The values taken, and every result, are those of the
// two calls one after the other.
void best_pair(double a, double b, double *xa, double *xb, burden::TrialsAhead *ahead) {
  const BestShape sa(a), sb(b);
#ifdef __x86_64__
  if (have_avx2 && best_pair_avx2(sa, sb, xa, xb, ahead)) return;
#endif
  PeekedTrial tb;
  for (;;) {
    burden::stream.ensure(8);
    const PeekedTrial ta = peek_trial(sa, 0);
    tb = peek_trial(sb, 4);
    const bool accepted = ta.full && best_accepts(sa, ta.p);
    burden::stream.skip(ta.values);
    if (accepted) {
      *xa = ta.p.x;
      break;
    }
  }
  burden::stream.skip(tb.values);
  if (tb.full && best_accepts(sb, tb.p)) {
    *xb = tb.p.x;
    return;
  }
  *xb = randev1(b);
}
#endif

}  // namespace

extern "C" double ranexp(void) {
  const double t = burden::uniform_deviate();
  return -std::log(1.0 - t);
}

extern "C" double rangam(double a) {
  if (a <= 0.0) fatalx("rangam called with bad param.  a:  %9.3f\n", a);
  if (a < 1.0) return randev0(a);
  if (a == 1.0) return ranexp();
  return randev1(a);
}

extern "C" double gds(double a) { return rangam(a); }

extern "C" double ranbeta(double a, double b) {
  if (a <= 0.0 || b <= 0.0) fatalx("(ranbeta) bad parameters: %9.3f %9.3f\n", a, b);
#ifndef BURDENSIM_PLATFORM_RANDOM
  if (a > 1.0 && b > 1.0) {
    double xa, xb;
    burden::TrialsAhead ahead;
    best_pair(a, b, &xa, &xb, &ahead);
    return xa / (xa + xb);
  }
#endif
  const double xa = rangam(a);
  const double xb = rangam(b);
  return xa / (xa + xb);
}

extern "C" double ranchi(int d) { return 2.0 * rangam(0.5 * d); }

void burden::gamma_pair(double a, double b, double *xa, double *xb, TrialsAhead *ahead) {
#ifndef BURDENSIM_PLATFORM_RANDOM
  best_pair(a, b, xa, xb, ahead);
#else
  (void)ahead;
  *xa = rangam(a);
  *xb = rangam(b);
#endif
}
