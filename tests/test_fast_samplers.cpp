// The fast mode's counter-based stream and its binomial and Poisson samplers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/normal.hpp>

#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"
#include "testing.h"

namespace {

using fast::BinomialPlan;
using fast::FastStream;

// ---- The generator ----

TEST(FastStream, PhiloxMatchesPublishedKnownAnswers) {
  struct Case {
    std::uint64_t key, ctr[2], out[2];
  };
  const Case cases[] = {
      {0, {0, 0}, {0xca00a0459843d731ull, 0x66c24222c9a845b5ull}},
      {~0ull, {~0ull, ~0ull}, {0x65b021d60cd8310full, 0x4d02f3222f86df20ull}},
      {0xa4093822299f31d0ull,
       {0x243f6a8885a308d3ull, 0x13198a2e03707344ull},
       {0x0a5e742c2997341cull, 0xb0f883d38000de5dull}},
  };
  for (const Case &c : cases) {
    const fast::Block b = fast::philox(c.key, c.ctr[0], c.ctr[1]);
    EXPECT_EQ(b.v[0], c.out[0]);
    EXPECT_EQ(b.v[1], c.out[1]);
  }
  // The 128-bit product of the rounds.
  std::uint64_t hi, lo;
  fast::multiply_wide(0xD2B74407B1CE6E93ull, ~0ull, hi, lo);
  EXPECT_EQ(hi, 0xD2B74407B1CE6E92ull);
  EXPECT_EQ(lo, 0x2D48BBF84E31916Dull);
}

TEST(FastStream, ValuesAreAFunctionOfKeyAndCounterAlone) {
  // The same key and counter give the same values, whatever else was drawn before.
  FastStream a(12345, 7, 3, fast::kDriftPurpose);
  FastStream noise(99, 1, 1, fast::kMutatePurpose);
  for (int i = 0; i < 10; ++i) noise.next64();
  FastStream b(12345, 7, 3, fast::kDriftPurpose);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a.next64(), b.next64());

  // A change in any word of the key or the counter gives another stream.
  const FastStream variants[] = {
      FastStream(12345, 7, 3, fast::kDriftPurpose),     FastStream(12346, 7, 3, fast::kDriftPurpose),
      FastStream(12345ull | (1ull << 40), 7, 3, fast::kDriftPurpose),
      FastStream(12345, 8, 3, fast::kDriftPurpose),     FastStream(12345, 7, 4, fast::kDriftPurpose),
      FastStream(12345, 7, 3, fast::kDriftPurpose | 1), FastStream(12345, 7, 3, fast::kMutatePurpose),
  };
  std::set<std::uint64_t> firsts;
  for (FastStream s : variants) firsts.insert(s.next64());
  EXPECT_EQ(firsts.size(), std::size(variants));

  // Within one stream the blocks follow each other: no value repeats in a long run.
  FastStream s(1, 0, 0, 0);
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 100000; ++i) seen.insert(s.next64());
  EXPECT_EQ(seen.size(), 100000u);
  EXPECT_EQ(s.blocks_used(), 50000u);  // two 64-bit values per block
}

TEST(FastStream, UniformsLieStrictlyInsideTheUnitIntervalAndFitIt) {
  FastStream s(5, 0, 0, 0);
  const int bins = 50;
  bt::expect_fits(
      [&] {
        const double u = s.uniform();
        EXPECT_GT(u, 0.0);
        EXPECT_LT(u, 1.0);
        return static_cast<int>(u * bins);
      },
      std::vector<double>(bins, 1.0 / bins), 500000);
}

// ---- Exact probabilities ----

double log_choose(int n, int k) {
  return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
}

std::vector<double> binomial_probs(int n, double p) {
  std::vector<double> probs(n + 1);
  for (int k = 0; k <= n; ++k) {
    if (p == 0.0) {
      probs[k] = k == 0 ? 1.0 : 0.0;
    } else {
      probs[k] = std::exp(log_choose(n, k) + k * std::log(p) + (n - k) * std::log1p(-p));
    }
  }
  return probs;
}

// Probabilities of a deviate grouped into bins lo..hi, with the tails in the first and last bin.
struct Binned {
  int lo, hi;
  std::vector<double> probs;
  int bin(double k) const {
    if (k < lo) return 0;
    if (k > hi) return hi - lo + 2;
    return static_cast<int>(k) - lo + 1;
  }
};

Binned bin_probs(const std::vector<double> &pmf, int lo, int hi) {
  Binned b{lo, hi, std::vector<double>(hi - lo + 3, 0.0)};
  for (int k = 0; k < static_cast<int>(pmf.size()); ++k) b.probs[b.bin(k)] += pmf[k];
  return b;
}

// Bins covering the mean +- 6 standard deviations.
Binned around_mean(const std::vector<double> &pmf, double mean, double sd) {
  const int lo = std::max(0, static_cast<int>(std::floor(mean - 6 * sd - 1)));
  const int hi = std::min(static_cast<int>(pmf.size()) - 1, static_cast<int>(std::ceil(mean + 6 * sd + 1)));
  return bin_probs(pmf, lo, hi);
}

// ---- Binomial ----

struct BinomialCase {
  int n;
  double p;
  BinomialPlan::Method method;
};

void PrintTo(const BinomialCase &c, std::ostream *os) { *os << "n=" << c.n << " p=" << c.p; }

class FastBinomial : public ::testing::TestWithParam<BinomialCase> {};

TEST_P(FastBinomial, FitsTheExactDistribution) {
  const BinomialCase c = GetParam();
  const BinomialPlan plan = fast::plan_binomial(c.n, c.p);
  ASSERT_EQ(plan.method, c.method);
  const double q = std::min(c.p, 1.0 - c.p);
  const Binned b = around_mean(binomial_probs(c.n, c.p), c.n * c.p, std::sqrt(c.n * q * (1 - q)));
  // One fresh stream per draw, as the drift pass uses them, and every tenth stream used for
  // a second draw too: consecutive draws of one stream fit as well.
  std::uint32_t row = 0;
  std::uint32_t step = static_cast<std::uint32_t>(c.n) ^ static_cast<std::uint32_t>(c.p * 1e9);
  int pending = 0;
  FastStream stream(2024, 0, step, fast::kDriftPurpose);
  bt::expect_fits(
      [&] {
        if (pending == 0) {
          stream = FastStream(2024, row++, step, fast::kDriftPurpose);
          pending = row % 10 == 0 ? 2 : 1;
        }
        --pending;
        const int x = fast::binomial(stream, c.n, c.p);
        EXPECT_GE(x, 0);
        EXPECT_LE(x, c.n);
        return b.bin(x);
      },
      b.probs, 500000);
}

constexpr auto kInv = BinomialPlan::kInversion;
constexpr auto kRej = BinomialPlan::kRejection;

// Both methods on both sides of the switch, the mirrored side p > 1/2, tiny p and p near 1, at
// the sizes the simulator uses (28948 and 500 chromosomes, and the scaled 2895) and small n.
INSTANTIATE_TEST_SUITE_P(
    Cases, FastBinomial,
    ::testing::Values(BinomialCase{28948, 1.0 / 28948, kInv}, BinomialCase{28948, 2e-7, kInv},
                      BinomialCase{28948, 5.0 / 28948, kInv}, BinomialCase{28948, 15.9 / 28948, kInv},
                      BinomialCase{28948, 16.1 / 28948, kRej}, BinomialCase{28948, 0.01, kRej},
                      BinomialCase{28948, 0.3, kRej}, BinomialCase{28948, 0.5, kRej},
                      BinomialCase{28948, 0.9, kRej}, BinomialCase{28948, 1.0 - 3.0 / 28948, kInv},
                      BinomialCase{28948, 1.0 - 16.1 / 28948, kRej}, BinomialCase{2895, 0.004, kInv},
                      BinomialCase{2895, 0.2, kRej}, BinomialCase{500, 0.02, kInv},
                      BinomialCase{500, 0.0318, kInv}, BinomialCase{500, 0.0322, kRej},
                      BinomialCase{500, 0.5, kRej}, BinomialCase{500, 0.97, kInv},
                      BinomialCase{50, 0.5, kRej}, BinomialCase{20, 0.5, kInv},
                      BinomialCase{10, 0.3, kInv}, BinomialCase{3, 0.999, kInv},
                      BinomialCase{1, 0.5, kInv}));

TEST(FastBinomial, DegenerateArgumentsNeedNoDraw) {
  FastStream s(1, 0, 0, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fast::binomial(s, 28948, 0.0), 0);
  EXPECT_EQ(fast::binomial(s, 28948, -0.5), 0);
  EXPECT_EQ(fast::binomial(s, 28948, nan), 0);
  EXPECT_EQ(fast::binomial(s, 28948, 1.0), 28948);
  EXPECT_EQ(fast::binomial(s, 28948, 1.5), 28948);
  EXPECT_EQ(fast::binomial(s, 0, 0.5), 0);
  EXPECT_EQ(fast::binomial(s, -3, 0.5), 0);
  EXPECT_EQ(s.blocks_used(), 0u);
}

TEST(FastBinomial, TabulatedPlansDrawTheSameDeviates) {
  const BinomialCase cases[] = {{28948, 1.0 / 28948, kInv}, {28948, 15.9 / 28948, kInv},
                                {28948, 1.0 - 2.0 / 28948, kInv}, {30, 0.4, kInv},
                                {28948, 0.3, kRej}};
  for (const BinomialCase &c : cases) {
    const BinomialPlan plain = fast::plan_binomial(c.n, c.p);
    BinomialPlan table = plain;
    double probabilities[BinomialPlan::kTable];
    fast::tabulate_binomial(table, probabilities);
    EXPECT_EQ(table.tabulated > 0, c.method == kInv);
    for (std::uint32_t row = 0; row < 20000; ++row) {
      FastStream a(3, row, 1, 0), b(3, row, 1, 0);
      ASSERT_EQ(fast::binomial(a, plain), fast::binomial(b, table)) << c.n << " " << c.p << " row " << row;
    }
  }
}

TEST(FastBinomial, InversionTakesOneUniformPerDraw) {
  // Two uniforms per block: two draws of an inversion plan use one block.
  FastStream s(8, 0, 0, 0);
  fast::binomial(s, 28948, 2.0 / 28948);
  fast::binomial(s, 28948, 2.0 / 28948);
  EXPECT_EQ(s.blocks_used(), 1u);
}

// ---- Poisson ----

std::vector<double> poisson_probs(double mean, int kmax) {
  std::vector<double> probs(kmax + 1);
  for (int k = 0; k <= kmax; ++k) probs[k] = std::exp(-mean + k * std::log(mean) - std::lgamma(k + 1.0));
  return probs;
}

class FastPoisson : public ::testing::TestWithParam<double> {};

TEST_P(FastPoisson, FitsTheExactDistribution) {
  const double mean = GetParam();
  const double sd = std::sqrt(mean);
  const int kmax = static_cast<int>(mean + 12 * sd + 20);
  const Binned b = around_mean(poisson_probs(mean, kmax), mean, sd);
  std::uint32_t step = 0;
  bt::expect_fits(
      [&] {
        FastStream s(77, 0, step++, fast::kMutatePurpose | static_cast<std::uint32_t>(mean * 1000));
        const double x = fast::poisson(s, mean);
        EXPECT_EQ(x, std::floor(x));
        EXPECT_GE(x, 0.0);
        return b.bin(x);
      },
      b.probs, 500000);
}

// Inversion below a mean of 10 and rejection from it on, up to the input of a large locus.
INSTANTIATE_TEST_SUITE_P(Means, FastPoisson,
                         ::testing::Values(0.01, 0.5, 3.0, 9.99, 10.0, 10.5, 50.0, 434.2, 5000.0, 2.5e5));

TEST(FastPoisson, DegenerateMeans) {
  FastStream s(1, 0, 0, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(fast::poisson(s, 0.0), 0.0);
  EXPECT_EQ(fast::poisson(s, -2.0), 0.0);
  EXPECT_EQ(fast::poisson(s, nan), 0.0);
  EXPECT_EQ(fast::poisson(s, inf), inf);
  EXPECT_EQ(s.blocks_used(), 0u);
  // A mean far past any table still gives a whole number near it.
  const double x = fast::poisson(s, 1e12);
  EXPECT_EQ(x, std::floor(x));
  EXPECT_NEAR(x, 1e12, 1e7);
}

// ---- Normal and gamma ----

// Bins of a continuous deviate between the given edges (below the first, between each two,
// from the last on), and their probabilities by the distribution's CDF.
struct Edges {
  std::vector<double> at;
  int bin(double x) const { return static_cast<int>(std::upper_bound(at.begin(), at.end(), x) - at.begin()); }
  template <class Cdf>
  std::vector<double> probs(Cdf cdf) const {
    std::vector<double> p;
    double below = 0.0;
    for (double e : at) {
      p.push_back(cdf(e) - below);
      below = cdf(e);
    }
    p.push_back(1.0 - below);
    return p;
  }
};

// The edges of `bins` bins of equal probability from p0 on.
template <class Dist>
Edges equal_bins(const Dist &dist, int bins, double p0 = 0.0) {
  Edges e;
  for (int k = 1; k < bins; ++k) e.at.push_back(boost::math::quantile(dist, p0 + (1.0 - p0) * k / bins));
  return e;
}

TEST(FastNormal, FitsTheNormalDistribution) {
  const boost::math::normal_distribution<double> dist;
  const Edges e = equal_bins(dist, 100);
  FastStream s(31, 0, 0, fast::kDfePurpose);
  bt::expect_fits([&] { return e.bin(fast::normal(s)); },
                  e.probs([&](double x) { return boost::math::cdf(dist, x); }), 500000);
}

class FastGamma : public ::testing::TestWithParam<double> {};

// One fresh stream per deviate, as new sites draw them, and against Boost.Math's CDF.
TEST_P(FastGamma, FitsTheGammaDistribution) {
  const double a = GetParam();
  const boost::math::gamma_distribution<double> dist(a);
  const Edges e = equal_bins(dist, 100);
  std::uint32_t site = 0;
  bt::expect_fits(
      [&] {
        FastStream s(41, site++, 7, fast::kDfePurpose);
        const double x = fast::gamma(s, a);
        EXPECT_TRUE(x > 0.0 && std::isfinite(x)) << x;
        return e.bin(x);
      },
      e.probs([&](double x) { return boost::math::cdf(dist, x); }), 500000);
}

// The boost below shape 1 (the published human shape 0.186 among them), the switch at 1, and
// Marsaglia and Tsang's method above.
INSTANTIATE_TEST_SUITE_P(Shapes, FastGamma, ::testing::Values(0.186, 0.5, 0.999, 1.0, 3.7, 50.0));

// At a tiny shape a fifth of the deviates lie below the smallest double: exactly those round
// to 0, and the rest keep their distribution down to the smallest doubles.
TEST(FastGamma, TinyShapeRoundsToZeroOnlyBelowTheSmallestDouble) {
  const double a = 0.002;
  const boost::math::gamma_distribution<double> dist(a);
  // P(X < 2^-1075), the values that round to 0: at such x the CDF is x^a / Gamma(a + 1).
  const double smallest = std::numeric_limits<double>::denorm_min();
  const double zero = boost::math::cdf(dist, smallest) * std::exp2(-a);
  ASSERT_GT(zero, 0.2);
  Edges e = equal_bins(dist, 40, zero);
  e.at.insert(e.at.begin(), smallest);  // bin 0 holds the zeros alone
  const std::vector<double> probs =
      e.probs([&](double x) { return x == smallest ? zero : boost::math::cdf(dist, x); });
  std::uint32_t site = 0;
  bt::expect_fits(
      [&] {
        FastStream s(43, site++, 9, fast::kDfePurpose);
        return e.bin(fast::gamma(s, a));
      },
      probs, 500000);
}

TEST(FastSamplers, LogFactorialAgreesWithLgamma) {
  for (double k : {0.0, 1.0, 2.0, 100.0, 255.0, 256.0, 257.0, 1000.0, 28948.0, 1e6, 1e12}) {
    const double expected = std::lgamma(k + 1.0);
    EXPECT_NEAR(fast::log_factorial(k), expected, 2e-15 * std::max(1.0, expected)) << k;
  }
}

}  // namespace
