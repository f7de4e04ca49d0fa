// Uniform deviates, residues and Bernoulli draws on the one stream.
//
// drand2: uniform on [0, 1) from two raw values (coarse part, then fine part).
// ranmod: a residue from one raw value, reduced by 2^30 - 1 and then by n.
// uniform: drand2 scaled to an interval (one drand2). prob1: a Bernoulli draw (one drand2).
#include <cmath>

#include "gds.h"
#include "internal/stream.h"
#include "strsubs.h"

namespace {

constexpr long kBig = 1073741823L;  // 2^30 - 1, the first reduction of ranmod

}  // namespace

extern "C" void ranseed(unsigned int seed) { burden::seed_raw_stream(seed); }

extern "C" double drand2(void) { return burden::uniform_deviate(); }

extern "C" int ranmod(int n) {
  if (n < 1) fatalx("(ranmod) bad parameter: %d\n", n);
  // Reduced twice, first by 2^30 - 1 and then by n.
  const long r = burden::raw_random() % kBig;
  return static_cast<int>(r % static_cast<long>(n));
}

extern "C" double uniform(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) fatalx("(uniform) bad parameters: %9.3f %9.3f\n", lo, hi);
  const double width = hi - lo;
  if (width < 0.0) return uniform(hi, lo);
  const double u = drand2();
  // Bounds of opposite signs can be further apart than the largest double: the point is
  // then a weighted mean of the bounds, whose terms cannot overflow.
  if (std::isinf(width)) return lo * (1.0 - u) + hi * u;
  return u * width + lo;
}

extern "C" int prob1(double p) {
  if (p < 0.0 || p > 1.0) fatalx("bad p %12.6f\n", p);
  if (std::isnan(p)) fatalx("(prob1) bad parameter: %12.6f\n", p);
  const double z = drand2();
  return p > z ? 1 : 0;
}
