#include <cfloat>
#include <cmath>
#include <cstdint>


#include "gds.h"
#include "internal/best_decision.h"
#include "internal/best_vector.h"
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

using burden::BestShape;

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

#ifdef BURDENSIM_PLATFORM_RANDOM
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
#else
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

#ifndef BURDENSIM_PLATFORM_RANDOM
// rangam(a) then rangam(b), both shapes above 1, by scalar trials. Each of a's trials is
// worked out beside the first trial of b's deviate at the position after it, which is b's
// own first trial whenever that trial of a accepts. The values taken, and every result,
// are those of the two calls one after the other.
void scalar_pair(const BestShape &sa, const BestShape &sb, double b, double *xa, double *xb) {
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

#ifdef BURDEN_HAVE_BEST_VECTOR
using burden::avx2::LaneShape;
using burden::avx2::Shapes4;
using burden::avx2::Slots4;
using burden::avx2::Trials4;

BURDEN_AVX2 Slots4 load_slots(const burden::TrialsAhead &t, int i) {
  return {_mm256_loadu_pd(t.r1 + i), _mm256_loadu_pd(t.g + i), _mm256_loadu_pd(t.h + i),
          _mm256_loadu_pd(t.d + i), _mm256_loadu_pd(t.log_d + i)};
}

BURDEN_AVX2 void store_slots(const Slots4 &s, burden::TrialsAhead *t, int i) {
  _mm256_storeu_pd(t->r1 + i, s.r1);
  _mm256_storeu_pd(t->g + i, s.g);
  _mm256_storeu_pd(t->h + i, s.h);
  _mm256_storeu_pd(t->d + i, s.d);
  _mm256_storeu_pd(t->log_d + i, s.log_d);
}

// The slots a pair's first vector needs (three), and those worked out before they are
// needed: ten while more pairs follow, so that the next pair's slots are ready whatever
// this pair takes and their work is off the path from one pair to the next; five for the
// last pair of a run, whose slots left over would be thrown away.
constexpr int kSlotsKept = 10;
constexpr int kSlotsKeptLast = 5;
// The most slots ahead: a new group of four starts within them, its values within the
// stream's look-ahead.
constexpr int kSlotsMost = burden::AdditiveStream::kAhead / 4 - 1;

// Works out groups of four slots until at least `wanted` (at most kSlotsMost) are ahead.
BURDEN_AVX2 void fill_slots(burden::TrialsAhead *t, int wanted) {
  while (t->end - t->first < wanted) {
    const int ahead = t->end - t->first;
    if (t->first + ahead + 4 > burden::TrialsAhead::kCapacity) {
      for (int i = t->first; i < t->end; ++i) {
        const int j = i - t->first;
        t->r1[j] = t->r1[i];
        t->g[j] = t->g[i];
        t->h[j] = t->h[i];
        t->d[j] = t->d[i];
        t->log_d[j] = t->log_d[i];
      }
      t->end -= t->first;
      t->first = 0;
    }
    burden::stream.ensure(4 * (ahead + 4));
    store_slots(burden::avx2::slots4(burden::stream.ahead() + 4 * ahead), t, t->first + ahead);
    t->end = t->first + ahead + 4;
  }
}

// Slots 0, 1, 1, 2 from slot i on: a's first two trials beside b's first two after a's
// first trial.
BURDEN_AVX2 Slots4 first_slots(const burden::TrialsAhead &t, int i) {
  const Slots4 s = load_slots(t, i);
  constexpr int kOrder = 0 | 1 << 2 | 1 << 4 | 2 << 6;
  return {_mm256_permute4x64_pd(s.r1, kOrder), _mm256_permute4x64_pd(s.g, kOrder),
          _mm256_permute4x64_pd(s.h, kOrder), _mm256_permute4x64_pd(s.d, kOrder),
          _mm256_permute4x64_pd(s.log_d, kOrder)};
}

// The first accepting trial among lanes [from, to) after sure rejections only: its lane,
// or -1 when an unsure or short trial comes first or none accepts.
inline int first_accepting(const Trials4 &t, int from, int to) {
  const int span = (1 << to) - (1 << from);
  const int lane = __builtin_ctz((t.accept & span) | 1 << to);
  const int before = ((1 << lane) - 1) & span;
  return lane < to && (t.reject & before) == before ? lane : -1;
}

// The pairs that the first vector settles, by its verdicts: for each accept mask and reject
// mask (accept | reject << 4), a's lane, b's lane << 2 and the slots taken << 4 (b's lane
// 2 or 3 is slot 1 or 2, and the pair takes the slots up to it); 0 when the pair needs
// more trials, or an unsure trial comes first.
struct FirstVectorPairs {
  unsigned char code[256];
};

constexpr FirstVectorPairs first_vector_pairs() {
  FirstVectorPairs t{};
  for (int accept = 0; accept < 16; ++accept) {
    for (int reject = 0; reject < 16; ++reject) {
      const bool acc0 = accept & 1, acc1 = accept & 2, acc2 = accept & 4, acc3 = accept & 8;
      const bool rej0 = reject & 1, rej2 = reject & 4;
      int a_lane = -1, b_lane = -1;
      if (acc0) {
        a_lane = 0;
        b_lane = acc2 ? 2 : rej2 && acc3 ? 3 : -1;
      } else if (rej0 && acc1) {
        a_lane = 1;
        b_lane = acc3 ? 3 : -1;
      }
      if (a_lane >= 0 && b_lane >= 0)
        t.code[accept | reject << 4] = static_cast<unsigned char>(a_lane | b_lane << 2 | b_lane << 4);
    }
  }
  return t;
}

constexpr FirstVectorPairs kFirstVectorPairs = first_vector_pairs();

// The two ways of deciding four trials: by the exact test's bounded logarithms (any
// shape), or by the series (large shapes, and quicker).
using DecideFour = void (*)(const Slots4 &, const Shapes4 &, Trials4 *);

// A deviate of one shape from the trials that start at slot i (relative to the pair's
// first), four at a time: its accepting slot, or -1 when it must be left to the scalar
// trials.
template <DecideFour decide>
BURDEN_AVX2 int accepting_slot(burden::TrialsAhead *t, int i, const LaneShape &shape,
                               double *x) {
  for (;;) {
    if (i + 4 > kSlotsMost) return -1;
    fill_slots(t, i + 4);
    Trials4 four;
    decide(load_slots(*t, t->first + i), burden::avx2::same_shape(shape), &four);
    const int lane = first_accepting(four, 0, 4);
    if (lane >= 0) {
      *x = four.x[lane];
      return i + lane;
    }
    if (four.reject != 15) return -1;
    i += 4;
  }
}

// The pair of scalar_pair from the slots ahead: a's first two trials and b's two after a's
// first, in one vector; then, when these do not settle both deviates, four trials at a
// time of the deviate still open. True with both deviates taken when every trial on the
// way is surely decided and used all four of its values; otherwise false, with nothing
// taken.
template <DecideFour decide>
__attribute__((target("avx2"), always_inline)) inline bool best_pair_avx2(const LaneShape &sa, const LaneShape &sb,
                                                     double *xa, double *xb,
                                                     burden::TrialsAhead *ahead) {
  // In ranbinom, a <= 51 means n <= 101: the next level counts trial by trial.
  fill_slots(ahead, sa.e + 1.0 <= 51.0 ? kSlotsKeptLast : kSlotsKept);
  Trials4 first;
  decide(first_slots(*ahead, ahead->first), burden::avx2::two_shapes(sa, sb), &first);
  // Most pairs are settled by the first vector: looked up from its verdicts.
  const int settled = kFirstVectorPairs.code[first.accept | first.reject << 4];
  if (settled != 0) {
    *xa = first.x[settled & 3];
    *xb = first.x[settled >> 2 & 3];
    const int taken = settled >> 4;
    burden::stream.skip(4 * taken);
    ahead->first += taken;
    return true;
  }
  // Otherwise the deviate still open continues four trials at a time.
  int end = -1;  // the slot after b's accepting trial
  const int a_lane = first_accepting(first, 0, 2);
  if (a_lane >= 0) {
    *xa = first.x[a_lane];
    // b's trials start at slot a_lane + 1 (lane 2 + a_lane); those in the first vector all
    // rejected surely, or the table would have settled the pair.
    if (first.reject >> (2 + a_lane) == (a_lane == 0 ? 3 : 1)) {
      const int slot = accepting_slot<decide>(ahead, 3, sb, xb);
      if (slot >= 0) end = slot + 1;
    }
  } else if ((first.reject & 3) == 3) {
    const int slot = accepting_slot<decide>(ahead, 2, sa, xa);
    if (slot >= 0) {
      const int b_slot = accepting_slot<decide>(ahead, slot + 1, sb, xb);
      if (b_slot >= 0) end = b_slot + 1;
    }
  }
  if (end < 0) return false;
  burden::stream.skip(4 * end);
  ahead->first += end;
  return true;
}

// The smallest shapes worked out in vectors, and decided by the series: smaller shapes
// have too many trials that are rejected at once (taking two values), or beyond the
// series' reach.
constexpr double kVectorShape = 20.0;
constexpr double kSeriesShape = 25.0;

const bool have_avx2 = __builtin_cpu_supports("avx2");

// gamma_pair with vectors of trials, in one function so that a level of ranbinom makes one
// call: the quickest vector decision that settles the pair, then the exact one (which
// needs ln e in parts, worked out only then), then the scalar trials.
__attribute__((target("avx2"))) void vector_pair(double a, double b, double *xa, double *xb,
                                                 burden::TrialsAhead *ahead) {
  if (a >= kVectorShape && b >= kVectorShape) {
    // n odd in ranbinom gives a == b: one shape serves both.
    const LaneShape la = burden::avx2::lane_shape(a);
    const LaneShape lb = b == a ? la : burden::avx2::lane_shape(b);
    if (b >= kSeriesShape && best_pair_avx2<burden::avx2::trials4_series>(la, lb, xa, xb, ahead))
      return;
    LaneShape ea = la, eb = lb;
    ea.log_e = burden::log_parts(ea.e);
    eb.log_e = b == a ? ea.log_e : burden::log_parts(eb.e);
    if (best_pair_avx2<burden::avx2::trials4_exact>(ea, eb, xa, xb, ahead)) return;
  }
  // The scalar trials may take two values at a time: the slots ahead lose their place in
  // the stream.
  ahead->first = ahead->end = 0;
  scalar_pair(BestShape(a), BestShape(b), b, xa, xb);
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
    // A single pair is quicker by scalar trials than by vectors.
    double xa, xb;
    scalar_pair(BestShape(a), BestShape(b), b, &xa, &xb);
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
#ifdef BURDEN_HAVE_BEST_VECTOR
  if (have_avx2) return vector_pair(a, b, xa, xb, ahead);
#endif
  (void)ahead;
  scalar_pair(BestShape(a), BestShape(b), b, xa, xb);
#else
  (void)ahead;
  *xa = rangam(a);
  *xb = rangam(b);
#endif
}
