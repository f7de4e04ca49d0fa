// Binomial deviates on the one stream.
//
// ranbinom(n, p) splits n trials recursively on the a-th smallest of n uniforms
// (a = n / 2 + 1), drawn as a beta deviate from rangam(a) then rangam(b) (b = n + 1 - a,
// Best's trials); the trials on one side of it pass to the next level with a new
// probability. From n <= 50 on, ranb1 counts them one drand2 each (a uniform equal to p is
// a success).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gds.h"
#include "internal/gamma_pair.h"
#include "internal/stream.h"
#include "strsubs.h"

namespace {

using burden::uniform_of;

// Sizes up to this are counted trial by trial.
constexpr int kDirect = burden::kDirectTrials;

// A uniform's two raw values, reduced, as one key: the coarse part's value above the fine
// part's. The uniform is a non-decreasing function of the key: within one coarse value the
// fine part only grows, and the largest fine part, below 2^-31 - 2^-52, stays under the
// step of at least 1 / (2^31 - 1) - 2^-53 to the next coarse value.
inline std::uint64_t uniform_key(long r1, long r2) {
  return static_cast<std::uint64_t>(burden::reduced(r1)) << 31 |
         static_cast<std::uint64_t>(burden::reduced(r2));
}

constexpr long kTopReduced = 2147483646L;  // the largest reduced raw value

// A reduced raw value near v >= 0: the start of a walk to an exact boundary.
inline long estimate_reduced(double v) {
  return v < static_cast<double>(kTopReduced) ? static_cast<long>(v) : kTopReduced;
}

// Half a unit in the last place of a positive normal p: its power of two times 2^-53.
inline double half_ulp(double p) {
  std::uint64_t bits;
  std::memcpy(&bits, &p, sizeof bits);
  bits &= 0x7ff0000000000000ULL;
  double power;
  std::memcpy(&power, &bits, sizeof power);
  return power * 0x1p-53;
}

// The largest key whose uniform is at most p, for 0 <= p: the largest coarse value at
// most p, then the largest fine value with it. Each is estimated from p and then moved to
// the exact boundary by evaluating uniforms as drand2 does.
std::uint64_t largest_key_at_most(double p) {
  long c = estimate_reduced(p * burden::kRawDivisor);
  while (c < kTopReduced && uniform_of(c + 1, 0) <= p) ++c;
  while (c > 0 && uniform_of(c, 0) > p) --c;
  // The sum still rounds to p up to half a unit in p's last place above p: the estimate of
  // the fine part allows for that, so the walk to the boundary is a few steps.
  const double room = ((p - burden::coarse_part(c)) + half_ulp(p)) / burden::kFineScale;
  long f = estimate_reduced(room * burden::kRawDivisor);
  while (f < kTopReduced && uniform_of(c, f + 1) <= p) ++f;
  while (f > 0 && uniform_of(c, f) > p) --f;
  return uniform_key(c, f);
}

// Binomial deviate by counting n Bernoulli trials; a uniform equal to p is a success.
// Each trial's uniform is compared through its key, which decides u <= p exactly.
int ranb1(int n, double p) {
  const std::uint64_t top = largest_key_at_most(p);
  int cnt = 0;
  burden::for_raw_pairs(n, [&cnt, top](long r1, long r2) { cnt += uniform_key(r1, r2) <= top; });
  return cnt;
}

}  // namespace

extern "C" int ranbinom(int n, double p) {
  // Each level splits on the a-th smallest of n uniforms, drawn as a beta deviate, and
  // passes the trials on one side of it to the next level; the successes known so far
  // are carried in found.
  if (std::isnan(p)) fatalx("(ranbinom) bad parameters: %d %9.3f\n", n, p);
  int found = 0;
  burden::TrialsAhead ahead;  // nothing else draws between the levels' deviates
  for (;;) {
    if (p >= 1.0) return found + n;
    if (p <= 0.0) return found;
    if (n <= 0) return found;
    if (n <= kDirect) return found + ranb1(n, p);
    const int a = n / 2 + 1;
    const int b = n - a + 1;  // n + 1 would overflow for n = INT_MAX
    // ranbeta(a, b), from the pair of gamma deviates.
    double xa, xb;
    burden::gamma_pair(static_cast<double>(a), static_cast<double>(b), &xa, &xb, &ahead);
    const double x = xa / (xa + xb);
    if (x >= p) {
      // None of the a-th and higher uniforms is a success; those below x are, each with p / x.
      n = a - 1;
      p = p / x;
    } else {
      // The a lowest are all successes; those above x are, each with (p - x) / (1 - x).
      found += a;
      n = b - 1;
      p = (p - x) / (1.0 - x);
    }
  }
}
