/*
 * Checks the gamma, beta, exponential and chi-square deviates in two ways. Fits sort many draws
 * into bins and compare the counts with differences of a cumulative distribution, taken from a
 * series, a closed form or Boost. Replays seed the shared stream again before each deviate and
 * demand exact equality, or equal use of raw values, between functions built on one another. Edges
 * and probabilities must describe the same bins, which is the job of bin_probs and bin_of
 * together.
 */
#include <algorithm>
#include <cmath>

#include <boost/math/special_functions/beta.hpp>

#include "gds.h"
#include "testing.h"

namespace {

// Regularised lower incomplete gamma P(a, x) by its power series.
double gamma_cdf(double a, double x) {
  // Keeps log(x) away from 0 and negative values.
  if (x <= 0.0) return 0.0;
  double term = 1.0, sum = 1.0;
  // Stops once a term no longer changes the sum in double precision. For a = 1 the series and the
  // factor below combine to 1 - exp(-x).
  for (int n = 1; n < 5000 && term > 1e-17 * sum; ++n) {
    term *= x / (a + n);
    sum += term;
  }
  return std::exp(a * std::log(x) - x - std::lgamma(a + 1.0)) * sum;
}

// Bin probabilities of a continuous distribution for the bins [0, e0), [e0, e1), ...,
// [e_last, infinity), and the bin of a value.
std::vector<double> bin_probs(const std::vector<double> &edges, const std::function<double(double)> &cdf,
                              double top) {
  std::vector<double> probs;
  double prev = 0.0;
  for (double e : edges) {
    const double c = cdf(e);
    probs.push_back(c - prev);
    prev = c;
  }
  // The open last bin takes what remains of the total mass top, so there is one more probability
  // than edges.
  probs.push_back(top - prev);
  return probs;
}

// Finds the first edge above v, so a value equal to an edge falls in the bin that starts there.
// With edges 1 and 2, the values 0.5, 1 and 3 give bins 0, 1 and 2. The edges must be ascending.
int bin_of(const std::vector<double> &edges, double v) {
  return static_cast<int>(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin());
}

}  // namespace

TEST(Rangam, FitsGammaForEachMethod) {
  // Below 1 the two-piece method, 1 the exponential, above 1 Best's method.
  for (double a : {0.05, 0.5, 0.999, 1.0, 1.001, 3.0, 30.0}) {
    std::vector<double> edges = {1e-12, 1e-8, 1e-6, 1e-4, 1e-3, 0.01, 0.03};
    const double h = (a + 6.0 * std::sqrt(a) + 4.0) / 60.0;
    for (int k = 1; k <= 60; ++k) {
      // Skips a step that would not lie above the fine edges near 0, which keeps the order that
      // bin_of needs.
      if (k * h > edges.back()) edges.push_back(k * h);
    }
    bt::seed_stream(21);
    bt::expect_fits([&] { return bin_of(edges, rangam(a)); },
                    bin_probs(edges, [&](double x) { return gamma_cdf(a, x); }, 1.0), 200000);
  }
}

TEST(Rangam, ShapeOneIsTheExponentialOfOneUniform) {
  for (unsigned seed : {1u, 2u, 3u, 50u}) {
    bt::seed_stream(seed);
    const double u = drand2();
    bt::seed_stream(seed);
    const double e = ranexp();
    bt::seed_stream(seed);
    const double g = rangam(1.0);
    bt::seed_stream(seed);
    const double c = ranchi(2);
    EXPECT_EQ(e, -std::log(1.0 - u));
    EXPECT_EQ(g, e);
    EXPECT_EQ(c, 2.0 * e);
    EXPECT_EQ(bt::raw_values_consumed(seed, [] { rangam(1.0); }, 100), 2);
  }
}

TEST(Rangam, GdsAndRanchiAreRangam) {
  for (unsigned seed : {4u, 5u}) {
    for (double a : {0.5, 3.0}) {
      bt::seed_stream(seed);
      const double g = rangam(a);
      bt::seed_stream(seed);
      EXPECT_EQ(gds(a), g);
      bt::seed_stream(seed);
      // A chi-square with 2a degrees of freedom is twice a gamma of shape a: 0.5 gives 1 degree
      // and 3.0 gives 6.
      EXPECT_EQ(ranchi(static_cast<int>(2 * a)), 2.0 * g);
    }
  }
}

TEST(Rangam, SmallShapesTakeUniformsInPairsAndNeverReturnZero) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    // A trial takes two uniforms, four raw values, and rejection repeats whole trials, so the
    // count varies but stays a multiple of 4.
    EXPECT_EQ(bt::raw_values_consumed(seed, [] { rangam(0.5); }, 2000) % 4, 0);
  }
  // With shape 0.01 the power-law proposal underflows to 0 now and then.
  bt::seed_stream(6);
  int tiny = 0;
  for (int i = 0; i < 50000; ++i) {
    const double x = rangam(0.01);
    ASSERT_GT(x, 0.0);
    // 1e-20 is what comes back in place of an underflowed 0; the count proves that this case was
    // really reached.
    if (x == 1e-20) ++tiny;
  }
  EXPECT_GT(tiny, 0);
}

TEST(Rangam, NonPositiveShapeIsFatal) {
  EXPECT_FATAL(rangam(0.0), "rangam called with bad param.  a:      0.000\n");
  EXPECT_FATAL(rangam(-2.0), "rangam called with bad param.  a:     -2.000\n");
  EXPECT_FATAL(ranchi(0), "rangam called with bad param.  a:      0.000\n");
}

TEST(Ranbeta, RatioOfTheGammaForAThenTheGammaForB) {
  for (unsigned seed : {1u, 8u, 64u}) {
    bt::seed_stream(seed);
    // The two draws stand in separate statements because their order decides which stream values
    // each one gets.
    const double xa = rangam(2.5);
    const double xb = rangam(0.7);
    bt::seed_stream(seed);
    EXPECT_EQ(ranbeta(2.5, 0.7), xa / (xa + xb));
  }
}

TEST(Ranbeta, TakesTheStreamValuesOfBothGammaDeviates) {
  // Also where the ratio is formed from logarithms.
  const double shapes[][2] = {{2.5, 0.7}, {0.001, 0.001}, {0.001, 3.0}, {1.0, 0.01}};
  for (const auto &s : shapes) {
    for (unsigned seed : {2u, 9u, 77u}) {
      const long gammas = bt::raw_values_consumed(seed, [&] {
        rangam(s[0]);
        rangam(s[1]);
      });
      EXPECT_EQ(bt::raw_values_consumed(seed, [&] { ranbeta(s[0], s[1]); }), gammas)
          << s[0] << " " << s[1] << " seed " << seed;
    }
  }
}

TEST(Ranbeta, FitsBetaForSmallShapes) {
  // Most of the mass lies within 1e-300 of 0 or of 1 (as close as a double gets): bins on
  // a log scale towards both ends.
  std::vector<double> edges;
  for (int k = 300; k >= 20; k -= 20) edges.push_back(std::pow(10.0, -k));
  for (int k = 15; k >= 1; --k) edges.push_back(std::pow(10.0, -k));
  for (int k = 2; k <= 8; ++k) edges.push_back(k / 10.0);
  // Stops at 15 because doubles just below 1 are about 1.1e-16 apart, and an edge such as 1 -
  // 1e-17 would round to 1.
  for (int k = 1; k <= 15; ++k) edges.push_back(1.0 - std::pow(10.0, -k));
  const double shapes[][2] = {{0.001, 0.001}, {0.001, 3.0}, {0.05, 0.002}, {1.0, 0.01}, {0.3, 0.4}};
  for (const auto &s : shapes) {
    const double a = s[0], b = s[1];
    SCOPED_TRACE(testing::Message() << "ranbeta(" << a << ", " << b << ")");
    bt::seed_stream(5);
    bt::expect_fits([&] { return bin_of(edges, ranbeta(a, b)); },
                    bin_probs(edges, [&](double x) { return boost::math::ibeta(a, b, x); }, 1.0), 200000);
  }
}

TEST(Ranbeta, FitsBeta) {
  struct Case {
    double a, b;
    std::function<double(double)> cdf;
  };
  // The first formula is the chance that at least 2 of 4 uniforms lie below x, which at x = 0.5 is
  // 11 / 16.
  const Case cases[] = {
      {2.0, 3.0, [](double x) { return 6 * x * x * (1 - x) * (1 - x) + 4 * x * x * x * (1 - x) + x * x * x * x; }},
      {0.5, 0.5, [](double x) { return 2.0 / std::acos(-1.0) * std::asin(std::sqrt(x)); }},
      {1.0, 1.0, [](double x) { return x; }},
  };
  std::vector<double> edges;
  for (int k = 1; k < 40; ++k) edges.push_back(k / 40.0);
  for (const Case &c : cases) {
    bt::seed_stream(33);
    bt::expect_fits([&] { return bin_of(edges, ranbeta(c.a, c.b)); }, bin_probs(edges, c.cdf, 1.0), 200000);
  }
}

TEST(Ranbeta, NonPositiveParameterIsFatal) {
  // One bad parameter is enough, in either place, and the message prints both.
  EXPECT_FATAL(ranbeta(0.0, 1.0), "(ranbeta) bad parameters:     0.000     1.000\n");
  EXPECT_FATAL(ranbeta(2.0, -0.5), "(ranbeta) bad parameters:     2.000    -0.500\n");
}
