// One trial of Best's gamma method (shapes above 1) on the stream, for rangam and for the
// pairs of gamma deviates that ranbinom draws.
//
// A trial takes the uniform r1 and, unless its proposal is rejected at once (r1 = 0, or
// x <= 0), the uniform r2: two or four raw values. The proposal is
//   g = r1 - r1^2,  f = (r1 - 0.5) sqrt(c / g),  x = e + f,  d = 64 r2^2 g^3,
// with e = a - 1 and c = 3 a - 0.75, and the decision is best_accepts_decided's.
#ifndef BURDEN_BEST_TRIAL_H
#define BURDEN_BEST_TRIAL_H

#include <cmath>

#include "internal/best_decision.h"
#include "internal/stream.h"

namespace burden {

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
  return best_accepts_decided(p.d, p.f, p.x, s.e, s.e_parts);
}

#ifdef BURDENSIM_PLATFORM_RANDOM
// One trial on the stream: true with the deviate in *x when it accepts.
inline bool best_trial(const BestShape &s, double *x) {
  const double r1 = uniform_deviate();
  const double g = r1 - r1 * r1;
  if (g <= 0.0) return false;
  if (s.e + (r1 - 0.5) * std::sqrt(s.c / g) <= 0.0) return false;
  const double r2 = uniform_deviate();
  const BestProposal p = best_propose(s, r1, r2);
  *x = p.x;
  return best_accepts(s, p);
}
#else
// The uniform of the stream values k and k + 1 ahead, without taking them.
inline double peek_uniform(int k) { return uniform_of(stream.peek(k), stream.peek(k + 1)); }

// A trial worked out from the four stream values k ahead (after ensure(k + 4)), without
// taking them: a trial rejected at once takes two values, any other four.
struct PeekedTrial {
  BestProposal p;
  bool full;   // the trial reached the two tests
  int values;  // the values the trial takes
};

inline PeekedTrial peek_trial(const BestShape &s, int k) {
  PeekedTrial t;
  // r2 is read even when the trial stops at r1: it is within the values ensured, and unused.
  t.p = best_propose(s, peek_uniform(k), peek_uniform(k + 2));
  t.full = t.p.g > 0.0 && t.p.x > 0.0;
  t.values = t.full ? 4 : 2;
  return t;
}

// One trial on the stream, read ahead so that the stream's position is stored once.
inline bool best_trial(const BestShape &s, double *x) {
  stream.ensure(4);
  const PeekedTrial t = peek_trial(s, 0);
  stream.skip(t.values);
  *x = t.p.x;
  return t.full && best_accepts(s, t.p);
}
#endif

}  // namespace burden

#endif
