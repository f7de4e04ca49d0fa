#include <cmath>

#include "gds.h"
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

// Gamma deviate for a > 1 by Best's rejection method (1978).
double randev1(double a) {
  const double e = a - 1.0;
  const double c = 3.0 * a - 0.75;
  for (;;) {
    const double r1 = burden::uniform_deviate();
    const double g = r1 - r1 * r1;
    if (g <= 0.0) continue;
    const double f = (r1 - 0.5) * std::sqrt(c / g);
    const double x = e + f;
    if (x <= 0.0) continue;
    const double r2 = burden::uniform_deviate();
    const double d = 64.0 * r2 * r2 * g * g * g;
    if (d < 1.0 + ((-2.0 * f) * f) / x) return x;
    if (std::log(d) >= 2.0 * (e * std::log(x / e) - f)) continue;
    return x;
  }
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
  const double xa = rangam(a);
  const double xb = rangam(b);
  return xa / (xa + xb);
}

extern "C" double ranchi(int d) { return 2.0 * rangam(0.5 * d); }
