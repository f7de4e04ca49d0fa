// Gamma, beta, exponential and chi-square deviates on the one stream (unit scale).
//
// ranexp: -ln(1 - u), one drand2.
// rangam: shape a < 1 by a two-piece rejection method (randev0: a power-law piece on
//   [0, 1 - a] and an exponential tail; two drand2 a trial), a = 1 by ranexp, a > 1 by
//   Best's rejection method of 1978 (randev1: one drand2 a trial rejected at once, two
//   otherwise).
// ranbeta: rangam(a), then rangam(b), as xa / (xa + xb).
// ranchi: 2 rangam(d / 2).
#include <cmath>

#include "gds.h"
#include "internal/best_trial.h"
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

// Gamma deviate for a > 1 by Best's trials.
double randev1(double a) {
  const burden::BestShape s(a);
  double x;
  while (!burden::best_trial(s, &x)) {
  }
  return x;
}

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
  double xa, xb;
  if (a > 1.0 && b > 1.0) {
    // Both by Best's trials: b's first trial is worked out beside each of a's.
    burden::scalar_gamma_pair(a, b, &xa, &xb);
  } else {
    xa = rangam(a);
    xb = rangam(b);
  }
  return xa / (xa + xb);
}

extern "C" double ranchi(int d) { return 2.0 * rangam(0.5 * d); }
