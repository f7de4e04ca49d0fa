// Poisson deviates on the one stream.
//
// poidev (and ranpoiss): below a mean of 12, the count of drand2 factors whose running
// product stays above e^-mean (k + 1 uniforms for a deviate k); from 12 on, rejection from
// a Lorentzian of width sqrt(2 mean) (one drand2 a proposal, one for the test). The
// constants of the last mean are kept. ranpoissx: conditioned to be at least 1, by
// repeating poidev above a mean of 1 and by sequential search (one drand2) below.
#include <cmath>
#include <cstdio>

#include <limits>

#include "gds.h"
#include "internal/caches.h"
#include "internal/stream.h"
#include "strsubs.h"

namespace {

// Constants of poidev for the mean of the previous call. The first mean always differs
// from a NaN, which no call gets past the parameter check.
double oldm = std::numeric_limits<double>::quiet_NaN();
double sq = 0.0;    // sqrt(2 mean), large means
double alxm = 0.0;  // ln(mean), large means
double g = 0.0;     // small means: exp(-mean); large: mean ln(mean) - lgamma(mean + 1)

constexpr double kPi = 3.14159265358979;

// The largest mean taken. The rejection's constants 2 mean and mean ln(mean) stay finite up
// to about 2.5e305; the margin leaves room for proposals, which lie up to about
// 1e15 sqrt(2 mean) above the mean.
constexpr double kMaxMean = 1e300;

// Zero-truncated Poisson deviate by sequential search, for 0 < xm <= 1.
double ranpoiss1(double xm) {
  const double t = std::exp(-xm);
  const double tc = 1.0 - t;
  if (tc == 0.0) return 1.0;  // exp(-xm) rounds to 1: the result can only be 1
  double s = burden::uniform_deviate() * tc;
  double y = t;
  int k = 1;
  y = (xm / k) * y;
  for (;;) {
    if (y > s) return k;
    s = s - y;
    ++k;
    y = (xm / k) * y;
    if (k > 99) break;
  }
  // Reached only through rounding in the running subtraction.
  std::fprintf(stderr, "(ranpoiss1) bug? xm: %12.6f\n", xm);
  return 100.0;
}

// A Poisson deviate with mean xm; name is the entry point, for the message on a bad mean.
double poisson(double xm, const char *name) {
  if (std::isnan(xm) || xm > kMaxMean) fatalx("(%s) bad parameter: %9.3f\n", name, xm);
  double em;
  if (xm < 12.0) {
    // Multiply uniforms until the product falls to exp(-xm) or below.
    if (xm != oldm) {
      oldm = xm;
      g = std::exp(-xm);
    }
    em = -1.0;
    double t = 1.0;
    do {
      em = em + 1.0;
      t = t * burden::uniform_deviate();
    } while (t > g);
    return em;
  }
  // Rejection from a Lorentzian centred on xm, scaled by 0.9 to lie above the Poisson.
  if (xm != oldm) {
    oldm = xm;
    sq = std::sqrt(2.0 * xm);
    alxm = std::log(xm);
    g = xm * alxm - std::lgamma(xm + 1.0);
  }
  double t;
  do {
    double y;
    do {
      y = std::tan(kPi * burden::uniform_deviate());
      em = sq * y + xm;
    } while (em < 0.0);
    em = std::floor(em);
    t = 0.9 * (1.0 + y * y) * std::exp(em * alxm - std::lgamma(em + 1.0) - g);
  } while (burden::uniform_deviate() > t);
  return em;
}

}  // namespace

burden::PoissonCache burden::poisson_cache() { return {oldm, sq, alxm, g}; }

void burden::set_poisson_cache(const PoissonCache &c) {
  oldm = c.oldm;
  sq = c.sq;
  alxm = c.alxm;
  g = c.g;
}

extern "C" double poidev(double xm) { return poisson(xm, "poidev"); }

extern "C" double ranpoiss(double xm) { return poisson(xm, "ranpoiss"); }

extern "C" double ranpoissx(double xm) {
  if (!(xm >= 0.0) || xm > kMaxMean) fatalx("(ranpoissx) bad parameter: %9.3f\n", xm);
  if (xm > 1.0) {
    double em;
    do {
      em = ranpoiss(xm);
    } while (em <= 0.5);
    return em;
  }
  return ranpoiss1(xm);
}
