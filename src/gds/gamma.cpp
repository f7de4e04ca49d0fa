#include <cmath>

#include "gds.h"
#include "internal/best_decision.h"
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

#ifndef BURDENSIM_PLATFORM_RANDOM
// rangam(a) then rangam(b), both shapes above 1. Each of a's trials is worked out beside
// the first trial of b's deviate at the position after it, which is b's own first trial
// whenever that trial of a accepts. The values taken, and every result, are those of the
// two calls one after the other.
void best_pair(double a, double b, double *xa, double *xb) {
  const BestShape sa(a), sb(b);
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
    best_pair(a, b, &xa, &xb);
    return xa / (xa + xb);
  }
#endif
  const double xa = rangam(a);
  const double xb = rangam(b);
  return xa / (xa + xb);
}

extern "C" double ranchi(int d) { return 2.0 * rangam(0.5 * d); }
