// The polar-method normal deviate: stream use, the held-over deviate, its distribution.
#include <cmath>
#include <vector>

#include "gauss.h"
#include "gds.h"
#include "statsubs.h"
#include "testing.h"

namespace {

// Leaves no deviate held over, whatever earlier tests did.
void clear_held() {
  if (bt::raw_values_consumed(1, [] { gauss(); }) > 0) gauss();
}

// The pair the polar method makes from the stream as it stands: first = v2 * fac (returned
// at once), second = v1 * fac (held over).
struct Pair {
  double first;
  double second;
  int tries;
};
Pair polar_pair() {
  Pair out{0, 0, 0};
  double v1, v2, rsq;
  do {
    v1 = 2.0 * drand2() - 1.0;
    v2 = 2.0 * drand2() - 1.0;
    rsq = v1 * v1 + v2 * v2;
    ++out.tries;
  } while (rsq >= 1.0 || rsq == 0.0);
  const double fac = std::sqrt((-2.0 * std::log(rsq)) / rsq);
  out.first = v2 * fac;
  out.second = v1 * fac;
  return out;
}

TEST(Gauss, ReturnsThePairInOrderAndHoldsTheSecond) {
  for (unsigned int seed : {3u, 17u, 2024u, 99991u}) {
    clear_held();
    bt::seed_stream(seed);
    const Pair want = polar_pair();
    const Pair next = polar_pair();
    bt::seed_stream(seed);
    EXPECT_EQ(gauss(), want.first) << seed;
    EXPECT_EQ(gauss(), want.second) << seed;
    EXPECT_EQ(gauss(), next.first) << seed;
    EXPECT_EQ(gauss(), next.second) << seed;
  }
}

TEST(Gauss, FirstCallDrawsFourValuesPerTrySecondDrawsNone) {
  for (unsigned int seed : {5u, 6u, 7u, 8u, 9u, 10u}) {
    clear_held();
    bt::seed_stream(seed);
    const int tries = polar_pair().tries;
    clear_held();
    EXPECT_EQ(bt::raw_values_consumed(seed, [] { gauss(); }), 4 * tries) << seed;
    EXPECT_EQ(bt::raw_values_consumed(seed, [] { gauss(); }), 0) << seed;
  }
}

TEST(Gauss, RejectedTriesAreSkipped) {
  // Find a seed whose first try falls outside the unit circle, so the deviate
  // comes from a later try.
  unsigned int seed = 1;
  for (;; ++seed) {
    bt::seed_stream(seed);
    if (polar_pair().tries > 1) break;
  }
  bt::seed_stream(seed);
  const Pair want = polar_pair();
  clear_held();
  bt::seed_stream(seed);
  EXPECT_EQ(gauss(), want.first);
  EXPECT_EQ(gauss(), want.second);
}

TEST(Gaussa, FillsFromGaussAndSharesTheHeldValue) {
  clear_held();
  bt::seed_stream(41);
  const Pair p1 = polar_pair();
  const Pair p2 = polar_pair();
  clear_held();
  bt::seed_stream(41);
  double a[3];
  gaussa(a, 3);
  EXPECT_EQ(a[0], p1.first);
  EXPECT_EQ(a[1], p1.second);
  EXPECT_EQ(a[2], p2.first);
  EXPECT_EQ(gauss(), p2.second);
  // Two pairs were drawn; the fourth deviate is waiting and costs nothing.
  clear_held();
  const int tries = p1.tries + p2.tries;
  EXPECT_EQ(bt::raw_values_consumed(41, [] {
              double b[3];
              gaussa(b, 3);
            }),
            4 * tries);
  EXPECT_EQ(bt::raw_values_consumed(41, [] { gauss(); }), 0);
}

TEST(Gauss, MeanAndVariance) {
  clear_held();
  bt::seed_stream(12345);
  constexpr int n = 400000;
  double sum = 0.0, sum2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double z = gauss();
    sum += z;
    sum2 += z * z;
  }
  const double mean = sum / n;
  const double var = sum2 / n - mean * mean;
  EXPECT_NEAR(mean, 0.0, 5.0 / std::sqrt(n));
  EXPECT_NEAR(var, 1.0, 5.0 * std::sqrt(2.0 / n));
}

TEST(Gauss, FitsTheNormalDistribution) {
  clear_held();
  bt::seed_stream(777);
  // Bins of width 0.25 over [-4, 4] and two open tails.
  constexpr int inner = 32;
  std::vector<double> probs;
  probs.push_back(ntail(4.0));
  for (int b = 0; b < inner; ++b) {
    const double lo = -4.0 + 0.25 * b;
    probs.push_back(ntail(lo) - ntail(lo + 0.25));
  }
  probs.push_back(ntail(4.0));
  bt::expect_fits(
      [] {
        const double z = gauss();
        if (z < -4.0) return 0;
        if (z >= 4.0) return inner + 1;
        return 1 + static_cast<int>(std::floor((z + 4.0) / 0.25));
      },
      probs, 200000);
}

}  // namespace
