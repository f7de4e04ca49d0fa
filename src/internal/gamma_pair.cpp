// Pairs of gamma deviates, rangam(a) then rangam(b), for ranbinom's levels and ranbeta.
//
// The pipeline. A trial of Best's method (best_trial.h) takes four raw values, or two when
// it is rejected at once. The shape-free parts of a trial (r1, g, h, d, ln d) depend only on
// the values it starts with, so they are worked out ahead, four trials at a time:
//   1. slots: fill_slots works out groups of four trials starting 0, 4, 8, ... values ahead
//      (best_vector.h); slot i of [first, end) is the trial that starts 4 (i - first) values
//      ahead of the stream's position;
//   2. the first vector: a's first two trials and b's first two after a's first (slots 0, 1,
//      1, 2) are decided together; most pairs are settled by it (kFirstVectorPairs);
//   3. otherwise the deviate still open goes on four slots at a time (accepting_slot);
//   4. a trial on the way that is rejected at once (the slots after it would start two
//      values off), a verdict that is not sure, or a trial past kSlotsMost: nothing has been
//      taken, the slots are dropped, and the pair is drawn by scalar trials (scalar_pair).
// A pair that settles skips the stream by 4 values per slot it used, and only then.
//
// The invariants:
//   - slot first starts at the stream's position (checked builds compare
//     TrialsAhead::origin with the stream's position at every use);
//   - at most kSlotsMost + 3 slots are ahead (fill_slots adds four at a time to fewer than
//     kSlotsMost), so at most 4 (kSlotsMost + 3) values are looked at ahead, within the
//     stream's look-ahead kAhead (static_assert; checked builds assert it in ensure and
//     every read ahead);
//   - the scalar trials take values two at a time, so every scalar pair drops the slots;
//   - the last pair of a ranbinom call (a <= kDirectTrials + 1: the next level counts its
//     trials one by one) works out fewer slots ahead, since those left over are thrown away.
#include "internal/gamma_pair.h"

#include <cstdlib>
#include <cstring>

#include "gds.h"
#include "internal/best_decision.h"
#include "internal/best_trial.h"
#include "internal/best_vector.h"
#include "internal/stream.h"

namespace {

using burden::BestShape;

#ifndef BURDENSIM_PLATFORM_RANDOM
using burden::PeekedTrial;
using burden::peek_trial;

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
    const bool accepted = ta.full && burden::best_accepts(sa, ta.p);
    burden::stream.skip(ta.values);
    if (accepted) {
      *xa = ta.p.x;
      break;
    }
  }
  burden::stream.skip(tb.values);
  if (tb.full && burden::best_accepts(sb, tb.p)) {
    *xb = tb.p.x;
    return;
  }
  *xb = rangam(b);
}
#endif

#ifdef BURDEN_HAVE_BEST_VECTOR
using burden::TrialsAhead;
using burden::avx2::LaneShape;
using burden::avx2::Shapes4;
using burden::avx2::Slots4;
using burden::avx2::Trials4;

// The slots a pair's first vector needs (three), and those worked out before they are
// needed: ten while more pairs follow, so that the next pair's slots are ready whatever
// this pair takes and their work is off the path from one pair to the next; five for the
// last pair of a run, whose slots left over would be thrown away.
constexpr int kSlotsKept = 10;
constexpr int kSlotsKeptLast = 5;
// The most slots a pair may reach: fill_slots adds a group of four while fewer than this
// are ahead, so at most kSlotsMost + 3 are ever ahead, and their values must lie within
// the stream's look-ahead.
constexpr int kSlotsMost = burden::AdditiveStream::kAhead / 4 - 3;
static_assert(4 * (kSlotsMost - 1 + 4) <= burden::AdditiveStream::kAhead,
              "every group of slots lies within the stream's look-ahead");
static_assert(kSlotsKeptLast <= kSlotsKept && kSlotsKept <= kSlotsMost,
              "the slots kept ahead are slots a pair may reach");
static_assert(kSlotsMost + 3 <= TrialsAhead::kCapacity, "the slots ahead fit in the buffer");

// In checked builds: slot first is the trial that starts at the stream's position.
inline void expect_in_place(const TrialsAhead &t) {
#ifdef BURDEN_CHECK_INVARIANTS
  BURDEN_EXPECTS(t.first == t.end || t.origin == burden::stream.position());
#else
  (void)t;
#endif
}

// Takes the values of the first `slots` slots from the stream.
inline void take_slots(TrialsAhead *t, int slots) {
  expect_in_place(*t);
  burden::stream.skip(4 * slots);
  t->first += slots;
#ifdef BURDEN_CHECK_INVARIANTS
  t->origin += 4 * slots;
#endif
}

// Forgets the slots ahead (before the stream moves in any other way).
inline void drop_slots(TrialsAhead *t) { t->first = t->end = 0; }

BURDEN_AVX2 Slots4 load_slots(const TrialsAhead &t, int i) {
  return {_mm256_loadu_pd(t.r1 + i), _mm256_loadu_pd(t.g + i), _mm256_loadu_pd(t.h + i),
          _mm256_loadu_pd(t.d + i), _mm256_loadu_pd(t.log_d + i)};
}

BURDEN_AVX2 void store_slots(const Slots4 &s, TrialsAhead *t, int i) {
  _mm256_storeu_pd(t->r1 + i, s.r1);
  _mm256_storeu_pd(t->g + i, s.g);
  _mm256_storeu_pd(t->h + i, s.h);
  _mm256_storeu_pd(t->d + i, s.d);
  _mm256_storeu_pd(t->log_d + i, s.log_d);
}

// Works out groups of four slots until at least `wanted` (at most kSlotsMost) are ahead.
BURDEN_AVX2 void fill_slots(TrialsAhead *t, int wanted) {
  BURDEN_EXPECTS(wanted <= kSlotsMost);
#ifdef BURDEN_CHECK_INVARIANTS
  if (t->first == t->end) t->origin = burden::stream.position();
#endif
  expect_in_place(*t);
  while (t->end - t->first < wanted) {
    const int ahead = t->end - t->first;
    if (t->first + ahead + 4 > TrialsAhead::kCapacity) {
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
    store_slots(burden::avx2::slots4(burden::stream.ahead(4 * ahead, 16)), t, t->first + ahead);
    t->end = t->first + ahead + 4;
  }
}

// Slots 0, 1, 1, 2 from slot i on: a's first two trials beside b's first two after a's
// first trial.
BURDEN_AVX2 Slots4 first_slots(const TrialsAhead &t, int i) {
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
BURDEN_AVX2 int accepting_slot(TrialsAhead *t, int i, const LaneShape &shape, double *x) {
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
__attribute__((target("avx2"), always_inline)) inline bool best_pair_avx2(
    const LaneShape &sa, const LaneShape &sb, double *xa, double *xb, TrialsAhead *ahead) {
  const bool last = sa.e + 1.0 <= burden::kDirectTrials + 1.0;
  fill_slots(ahead, last ? kSlotsKeptLast : kSlotsKept);
  Trials4 first;
  decide(first_slots(*ahead, ahead->first), burden::avx2::two_shapes(sa, sb), &first);
  // Most pairs are settled by the first vector: looked up from its verdicts.
  const int settled = kFirstVectorPairs.code[first.accept | first.reject << 4];
  if (settled != 0) {
    *xa = first.x[settled & 3];
    *xb = first.x[settled >> 2 & 3];
    take_slots(ahead, settled >> 4);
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
  take_slots(ahead, end);
  return true;
}

// The smallest shapes worked out in vectors, and decided by the series: smaller shapes
// have too many trials that are rejected at once (taking two values), or beyond the
// series' reach.
constexpr double kVectorShape = 20.0;
constexpr double kSeriesShape = 25.0;

bool vectors_wanted() {
  if (!__builtin_cpu_supports("avx2")) return false;
  const char *no = std::getenv("BURDENSIM_NO_AVX2");
  return no == nullptr || no[0] == '\0' || std::strcmp(no, "0") == 0;
}

const bool use_vectors = vectors_wanted();

// gamma_pair with vectors of trials, in one function so that a level of ranbinom makes one
// call: the quickest vector decision that settles the pair, then the exact one (which
// needs ln e in parts, worked out only then), then the scalar trials.
__attribute__((target("avx2"))) void vector_pair(double a, double b, double *xa, double *xb,
                                                 TrialsAhead *ahead) {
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
  drop_slots(ahead);
  scalar_pair(BestShape(a), BestShape(b), b, xa, xb);
}
#endif

}  // namespace

bool burden::gamma_pair_vectors() {
#ifdef BURDEN_HAVE_BEST_VECTOR
  return use_vectors;
#else
  return false;
#endif
}

void burden::gamma_pair(double a, double b, double *xa, double *xb, TrialsAhead *ahead) {
#ifdef BURDEN_HAVE_BEST_VECTOR
  if (use_vectors) return vector_pair(a, b, xa, xb, ahead);
#endif
  (void)ahead;
  scalar_gamma_pair(a, b, xa, xb);
}

void burden::scalar_gamma_pair(double a, double b, double *xa, double *xb) {
#ifndef BURDENSIM_PLATFORM_RANDOM
  scalar_pair(BestShape(a), BestShape(b), b, xa, xb);
#else
  *xa = rangam(a);
  *xb = rangam(b);
#endif
}
