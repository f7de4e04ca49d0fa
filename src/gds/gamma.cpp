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

double randev1(double a) {
  const BestShape s(a);
  double x;
  while (!best_trial(s, &x)) {
  }
  return x;
}

#ifndef BURDENSIM_PLATFORM_RANDOM
// The uniform of drand2 from the stream values k and k + 1 ahead, without taking them.
inline double peek_uniform(int k) {
  const double x = burden::coarse_part(burden::stream.peek(k));
  const double y = burden::coarse_part(burden::stream.peek(k + 1));
  return x + burden::kFineScale * y;
}

// rangam(a) then rangam(b), both shapes above 1. Most first trials accept and take four
// values, so the first trial of b's deviate is worked out from the next four values at
// the same time as a's; it is used only when a's first trial did accept after four.
// The values taken, and every result, are those of the two calls one after the other.
void best_pair(double a, double b, double *xa, double *xb) {
  const BestShape sa(a), sb(b);
  burden::stream.ensure(8);
  const double ua1 = peek_uniform(0), ua2 = peek_uniform(2);
  const double ub1 = peek_uniform(4), ub2 = peek_uniform(6);
  const BestProposal pa = best_propose(sa, ua1, ua2);
  const BestProposal pb = best_propose(sb, ub1, ub2);
  const bool a_full_trial = pa.g > 0.0 && pa.x > 0.0;
  if (!(a_full_trial && best_accepts(sa, pa))) {
    // a's first trial rejects: the plain order from the start.
    *xa = randev1(a);
    *xb = randev1(b);
    return;
  }
  *xa = pa.x;
  burden::stream.skip(4);
  if (pb.g > 0.0 && pb.x > 0.0) {
    burden::stream.skip(4);
    if (best_accepts(sb, pb)) {
      *xb = pb.x;
      return;
    }
  } else {
    burden::stream.skip(2);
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
