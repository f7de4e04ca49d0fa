// The statistics of a sample: the hypergeometric probabilities against exact and 50-digit
// values, the projection grouped by count against a plain projection row by row over random
// tables, and the sample's statistics against the population's.
#include <boost/math/special_functions/gamma.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "output/classes.h"
#include "output/main_table.h"
#include "output/sample.h"
#include "output/site_terms.h"
#include "run_fixture.h"
#include "statsubs.h"
#include "testing.h"

namespace {

using R = boost::multiprecision::cpp_bin_float_50;
using u128 = unsigned __int128;

u128 choose(int a, int b) {
  if (b < 0 || b > a) return 0;
  u128 c = 1;
  for (int i = 1; i <= b; ++i) c = c * static_cast<u128>(a - b + i) / static_cast<u128>(i);  // exact at every step
  return c;
}

// The probabilities of hypergeometric(m, C, n) over k = 0 .. n, zero outside the support.
std::vector<double> probabilities(int m, int C, int n, Support *s) {
  std::vector<double> p(static_cast<std::size_t>(n) + 1, 0.0);
  *s = hypergeometric(m, C, n, p.data());
  return p;
}

// Relative errors in units of DBL_EPSILON per step from the mode: a probability k steps from
// the mode is the product of |k - mode| ratios of four roundings of DBL_EPSILON / 2 each, then
// normalised, so within about 2 DBL_EPSILON a step and one for the normalisation.
double error_per_step(double got, double exact, int steps) {
  return std::fabs(got - exact) / exact / (DBL_EPSILON * (steps + 1));
}

// Every C up to 40, every m and n: against the exact ratio of integer binomial coefficients.
TEST(Hypergeometric, ExactRatiosOfSmallDemes) {
  double worst = 0;
  for (int C = 1; C <= 40; ++C)
    for (int m = 0; m <= C; ++m)
      for (int n = 1; n <= C; ++n) {
        Support s;
        const std::vector<double> p = probabilities(m, C, n, &s);
        const int mode = modehprob(C, m, n);
        const u128 all = choose(C, n);
        for (int k = 0; k <= n; ++k) {
          const u128 ways = choose(m, k) * choose(C - m, n - k);
          if (ways == 0) {
            ASSERT_EQ(p[k], 0.0) << m << " " << C << " " << n << " " << k;
            continue;
          }
          ASSERT_TRUE(s.first <= k && k <= s.last) << m << " " << C << " " << n << " " << k;
          const long double exact = static_cast<long double>(ways) / static_cast<long double>(all);
          worst = std::max(worst, error_per_step(p[k], static_cast<double>(exact), std::abs(k - mode)));
        }
      }
  std::printf("worst error of small demes: %.2f DBL_EPSILON per step from the mode\n", worst);
  EXPECT_LT(worst, 3);
}

R log_choose(int a, int b) {
  using boost::math::lgamma;
  return lgamma(R(a) + 1) - lgamma(R(b) + 1) - lgamma(R(a - b) + 1);
}

// Large demes and samples, down to the far tails: against 50-digit log-gamma values, at every k
// of a small support and at some 300 spread over a large one. Every probability that is a
// normal double is worked out; the ones left out are below that.
TEST(Hypergeometric, FiftyDigitValuesOfLargeDemes) {
  const struct {
    int C, n;
    std::vector<int> m;
  } cases[] = {
      {28948, 100, {1, 2, 57, 14474, 28900, 28947, 28948}},
      {28948, 28948, {0, 1, 999, 28947}},
      {500, 499, {1, 250, 499}},
      {1029328, 100, {3, 500000, 1029327}},
      {100000, 5000, {1, 30, 30000, 99990}},
      {2147483646, 2, {1, 1073741823, 2147483645}},
      {2000000, 20000, {1000000}},
  };
  double worst = 0;
  for (const auto &c : cases)
    for (const int m : c.m) {
      Support s;
      const std::vector<double> p = probabilities(m, c.C, c.n, &s);
      const int mode = modehprob(c.C, m, c.n);
      const int lo = std::max(0, c.n - (c.C - m)), hi = std::min(c.n, m);
      double sum = 0;
      for (int k = 0; k <= c.n; ++k) sum += p[k];
      EXPECT_NEAR(sum, 1.0, 4 * DBL_EPSILON) << c.C << " " << c.n << " " << m;
      for (int k = 0; k < lo; ++k) ASSERT_EQ(p[k], 0.0);
      for (int k = hi + 1; k <= c.n; ++k) ASSERT_EQ(p[k], 0.0);
      const int stride = 1 + (hi - lo) / 300;
      for (int k = lo; k <= hi; k = k < hi && k + stride > hi ? hi : k + stride) {
        const R exact = exp(log_choose(m, k) + log_choose(c.C - m, c.n - k) - log_choose(c.C, c.n));
        if (exact < R(DBL_MIN)) {
          EXPECT_LT(p[k], 2 * DBL_MIN) << c.C << " " << c.n << " " << m << " " << k;
          continue;
        }
        ASSERT_TRUE(s.first <= k && k <= s.last) << c.C << " " << c.n << " " << m << " " << k;
        worst = std::max(worst, error_per_step(p[k], static_cast<double>(exact), std::abs(k - mode)));
        if (k == hi) break;
      }
    }
  std::printf("worst error of large demes: %.2f DBL_EPSILON per step from the mode\n", worst);
  EXPECT_LT(worst, 3);
}

// The plain projection: every row on its own, each probability from log-factorials in long
// double.
std::vector<long double> plain_projection(const DemeTable &t, int column, int C, int n, const unsigned char *classes,
                                          int cls) {
  std::vector<long double> xi(static_cast<std::size_t>(n) + 1, 0.0L);
  const auto lc = [](int a, int b) { return std::lgammal(a + 1.0L) - std::lgammal(b + 1.0L) - std::lgammal(a - b + 1.0L); };
  for (int i = 0; i < t.rows; ++i) {
    if (classes != nullptr && classes[i] != cls) continue;
    const int m = t.row(i)[column];
    if (m == 0) continue;
    for (int k = std::max(0, n - (C - m)); k <= std::min(n, m); ++k)
      xi[k] += std::exp(lc(m, k) + lc(C - m, n - k) - lc(C, n));
  }
  return xi;
}

// Random tables of random sizes and samples, by class and over all rows, grouped with counts in
// the array and with the counts above a small limit sorted: the plain projection's values.
TEST(SampleProjection, GroupedByCountIsThePlainProjection) {
  // Under valgrind long double computes as double, and the plain twin then carries the rounding
  // of lgamma at large arguments (about 1e-16 of ln(2000!)).
  const bool extended = [] {
    volatile long double one = 1.0L, tiny = LDBL_EPSILON;
    return one + tiny != one;
  }();
  const double tolerance = extended ? 1e-12 : 1e-10;
  std::mt19937_64 rng(7);
  SampleProjection arrays, sorted(7);
  double worst = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int N0 = std::uniform_int_distribution<int>(2, 2000)(rng), N1 = std::uniform_int_distribution<int>(2, 60)(rng);
    bt::HandRun h({N0, N1});
    h.fill(rng, std::uniform_int_distribution<int>(0, 200)(rng));
    std::vector<unsigned char> classes(static_cast<std::size_t>(h.run.table.rows) + 1);
    for (unsigned char &c : classes) c = static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 3)(rng));
    for (int d = 0; d < 2; ++d) {
      const int C = h.run.step.size[d];
      const int n = std::uniform_int_distribution<int>(2, std::min(C, 150))(rng);
      std::vector<double> xi(static_cast<std::size_t>(n) + 1);
      for (int cls = 0; cls <= kAllSites; ++cls) {
        const unsigned char *by = cls == kAllSites ? nullptr : classes.data();
        const std::vector<long double> plain = plain_projection(h.run.table, d, C, n, by, cls);
        for (SampleProjection *projection : {&arrays, &sorted}) {
          projection->project(h.run.table, d, C, n, by, cls, xi.data());
          for (int k = 0; k <= n; ++k) {
            const double want = static_cast<double>(plain[k]);
            const double err = std::fabs(xi[k] - want) / (want > 1e-300 ? want : 1.0);
            worst = std::max(worst, err);
            ASSERT_LT(err, tolerance) << "trial " << trial << " deme " << d << " n " << n << " class " << cls << " k " << k;
          }
        }
      }
    }
  }
  std::printf("worst relative difference from the plain projection: %.3g\n", worst);
}

// The population's own statistics over the rows (the main table's per-site terms).
struct Population {
  double pi = 0, derived = 0;
};
Population population(const DemeTable &t, int column, int C, int len) {
  Population p;
  for (int i = 0; i < t.rows; ++i) {
    const int m = t.row(i)[column];
    if (m > 0 && m < C) p.pi += pi_term(m, C, len);
    p.derived += 2.0 * m / C;
  }
  return p;
}

// The unbiased heterozygosity of a sample drawn without replacement has the population's as its
// expectation, so the sample's pi is the main table's pi whatever n; the biased form 2pq of the
// sample falls short by (n - 1)/n. Two sampled chromosomes carry 2 m/C derived copies of a site.
// A sample of the whole deme is the deme: its spectrum is the count of the rows with each count.
TEST(SampleStatistics, ThoseOfThePopulationInExpectation) {
  std::mt19937_64 rng(3);
  bt::HandRun h({28948, 500});
  h.fill(rng, 2000);
  const int len = 20000;
  SampleProjection projection;
  for (int d = 0; d < 2; ++d) {
    const int C = h.run.step.size[d];
    const Population pop = population(h.run.table, d, C, len);
    for (const int n : {2, 3, 10, 100, 499, 500}) {
      std::vector<double> xi(static_cast<std::size_t>(n) + 1);
      projection.project(h.run.table, d, C, n, nullptr, kAllSites, xi.data());
      const SampleStatistics s = sample_statistics(xi.data(), n, watterson_harmonic(n), len);
      EXPECT_NEAR(s.pi / pop.pi, 1.0, 1e-13) << d << " " << n;
      EXPECT_NEAR(s.derived_per_genome / pop.derived, 1.0, 1e-13) << d << " " << n;
      double biased = 0;
      for (int k = 1; k < n; ++k) biased += xi[k] * 2.0 * (k / double(n)) * (1.0 - k / double(n)) / len;
      EXPECT_NEAR(biased / s.pi, (n - 1.0) / n, 1e-13) << d << " " << n;
      double segregating = 0;
      for (int k = 1; k < n; ++k) segregating += xi[k];
      EXPECT_NEAR(s.theta_w * watterson_harmonic(n) * len, segregating, 1e-12 * segregating);
    }
  }
  std::vector<double> xi(501);
  projection.project(h.run.table, 1, 500, 500, nullptr, kAllSites, xi.data());
  std::vector<double> counts(501, 0.0);
  for (int i = 0; i < h.run.table.rows; ++i)
    if (h.run.table.row(i)[1] > 0) counts[h.run.table.row(i)[1]] += 1;
  EXPECT_EQ(xi, counts);
}

TEST(SampleStatistics, WattersonHarmonicNumber) {
  EXPECT_EQ(watterson_harmonic(2), 1.0);
  EXPECT_EQ(watterson_harmonic(3), 1.5);
  EXPECT_EQ(watterson_harmonic(4), 11.0 / 6.0);
  // a_n = digamma(n) + Euler's constant.
  for (const int n : {100, 100000, 10000000}) {
    const double exact = static_cast<double>(boost::math::digamma(R(n)) + boost::math::constants::euler<R>());
    EXPECT_NEAR(watterson_harmonic(n), exact, DBL_EPSILON * exact) << n;
  }
}

}  // namespace
