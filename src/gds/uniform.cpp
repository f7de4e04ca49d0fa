#include "gds.h"
#include "internal/stream.h"
#include "strsubs.h"

namespace {

// Scale of the fine part; negative until the first draw sets it.
double eps = -1.0;

constexpr long kModulus = 2147483647L;     // 2^31 - 1
constexpr double kDivisor = 2147483647.0;  // the same, as the divisor of both parts
constexpr long kBig = 1073741823L;         // 2^30 - 1, the first reduction of ranmod

}  // namespace

extern "C" double drand2(void) {
  if (eps < 0.0) {
    // The second-largest double below 1 less 1 - 2^-31: slightly less than one coarse
    // step, so the fine part never reaches the next coarse value.
    const double maxran = 1.0 - 0x1p-52;
    const double maxran1 = 1.0 - 0x1p-31;
    eps = maxran - maxran1;
  }
  // Coarse part first, then the fine part: two separate draws in this order.
  const long r1 = burden::raw_random();
  const double x = static_cast<double>(r1 % kModulus) / kDivisor;
  const long r2 = burden::raw_random();
  const double y = static_cast<double>(r2 % kModulus) / kDivisor;
  return x + eps * y;
}

extern "C" int ranmod(int n) {
  // Reduced twice, first by 2^30 - 1 and then by n.
  const long r = burden::raw_random() % kBig;
  return static_cast<int>(r % static_cast<long>(n));
}

extern "C" double uniform(double lo, double hi) {
  const double width = hi - lo;
  if (width < 0.0) return uniform(hi, lo);
  return drand2() * width + lo;
}

extern "C" int prob1(double p) {
  if (p < 0.0 || p > 1.0) fatalx("bad p %12.6f\n", p);
  const double z = drand2();
  return p > z ? 1 : 0;
}
