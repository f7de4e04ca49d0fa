// The incomplete beta function, beta moments and parameters, and the
// Dirichlet-multinomial log-probability.
#include <cmath>
#include <vector>

#include "statsubs.h"
#include "testing.h"

TEST(IncompleteBeta, EndsAreExact) {
  for (double a : {0.5, 2.0, 40.0}) {
    EXPECT_EQ(betai(a, 3.0, 0.0), 0.0);
    EXPECT_EQ(betai(a, 3.0, 1.0), 1.0);
  }
}

TEST(IncompleteBeta, ClosedForms) {
  for (double x : {1e-6, 0.1, 0.3, 0.5, 0.75, 0.999}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(betai(1.0, 1.0, x), x, 1e-15 * x);
    EXPECT_NEAR(betai(1.0, 4.0, x), -std::expm1(4.0 * std::log1p(-x)), 1e-15);
    EXPECT_NEAR(betai(3.0, 1.0, x), x * x * x, 1e-15);
    EXPECT_NEAR(betai(0.5, 0.5, x), 2.0 / 3.141592653589793 * std::asin(std::sqrt(x)), 1e-15);
  }
}

TEST(IncompleteBeta, BothBranchesOfTwoThree) {
  // The switch for a = 2, b = 3 is at x = 3/7: 0.4 is direct, 0.6 uses the symmetry.
  auto exact = [](double x) { return 1.0 - std::pow(1.0 - x, 3.0) * (1.0 + 3.0 * x); };
  for (double x : {0.05, 0.4, 0.42, 0.43, 0.6, 0.95}) EXPECT_NEAR(betai(2.0, 3.0, x), exact(x), 1e-15) << x;
  // Symmetry I_x(a, b) = 1 - I_(1-x)(b, a).
  EXPECT_NEAR(betai(2.0, 3.0, 0.4), 1.0 - betai(3.0, 2.0, 0.6), 1e-15);
}

TEST(IncompleteBeta, Failures) {
  EXPECT_FATAL(betai(2.0, 3.0, -0.01), "Bad x in routine betai\n");
  EXPECT_FATAL(betai(2.0, 3.0, 1.5), "Bad x in routine betai\n");
  EXPECT_FATAL(betai(2.0, 3.0, std::nan("")), "Bad x in routine betai\n");
  EXPECT_TRUE(std::isnan(betai(0.0, 3.0, 0.5)));
  EXPECT_TRUE(std::isnan(betai(2.0, -1.0, 0.5)));
}

TEST(IncompleteBeta, LargeParametersNearTheMean) {
  // Symmetric about 1/2; the fraction runs to convergence, past the 100 steps at which it
  // once gave up.
  EXPECT_NEAR(betai(1e5, 1e5, 0.5), 0.5, 1e-15);
  EXPECT_NEAR(betai(1e6, 1e6, 0.4999) + betai(1e6, 1e6, 0.5001), 1.0, 1e-14);
  EXPECT_NEAR(betai(1e6, 1e6, 0.4999) / 0.38864871786232202, 1.0, 1e-12);
}

TEST(BetaInterval, MassBetweenBounds) {
  for (double a : {0.5, 2.0, 7.0}) EXPECT_NEAR(betaix(a, 3.0, 0.0, 1.0), 1.0, 1e-15) << a;
  EXPECT_NEAR(betaix(2.0, 3.0, 0.2, 0.6), betai(2.0, 3.0, 0.6) - betai(2.0, 3.0, 0.2), 1e-15);
  EXPECT_NEAR(betaix(1.0, 1.0, 0.25, 0.75), 0.5, 1e-6);
  // A zero parameter makes the incomplete beta not a number.
  EXPECT_FATAL(betaix(0.0, 2.0, 0.1, 0.5), "bad y1\n");
  EXPECT_FATAL(betaix(0.0, 2.0, 0.0, 0.1), "bad y2\n");
  EXPECT_FATAL(betaix(2.0, 3.0, -1.0, 0.5), "Bad x in routine betai\n");
}

TEST(BetaMoments, ParametersAndMomentsInvertEachOther) {
  double mean = 0.0, var = 0.0;
  bmoments(2.0, 2.0, &mean, &var);
  EXPECT_DOUBLE_EQ(mean, 0.5);
  EXPECT_DOUBLE_EQ(var, 0.05);
  double a = 0.0, b = 0.0;
  bpars(&a, &b, 0.5, 0.05);
  EXPECT_NEAR(a, 2.0, 1e-14);
  EXPECT_NEAR(b, 2.0, 1e-14);
  for (const auto &ab : std::vector<std::pair<double, double>>{{0.3, 5.0}, {12.0, 1.5}, {100.0, 300.0}}) {
    bmoments(ab.first, ab.second, &mean, &var);
    bpars(&a, &b, mean, var);
    EXPECT_NEAR(a / ab.first, 1.0, 1e-12);
    EXPECT_NEAR(b / ab.second, 1.0, 1e-12);
  }
  // A variance of mean (1 - mean) or more gives non-positive parameters, unchecked.
  bpars(&a, &b, 0.5, 0.25);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
}

TEST(DirichletMultinomial, LogProbabilityOfTheCounts) {
  // Parameters all 1 make every composition of t into k classes equally likely.
  double flat2[2] = {1.0, 1.0};
  for (int k = 0; k <= 7; ++k) {
    int counts[2] = {k, 7 - k};
    EXPECT_NEAR(dirmult(flat2, counts, 2), -std::log(8.0), 1e-13) << k;
  }
  double flat3[3] = {1.0, 1.0, 1.0};
  int counts3[3] = {4, 0, 6};
  EXPECT_NEAR(dirmult(flat3, counts3, 3), -std::log(66.0), 1e-13);  // 1 / C(12, 2)

  // With any parameters the probabilities of all count vectors of a total add to 1.
  double pp[3] = {0.5, 2.0, 3.5};
  double total = 0.0;
  for (int i = 0; i <= 6; ++i) {
    for (int j = 0; i + j <= 6; ++j) {
      int c[3] = {i, j, 6 - i - j};
      total += std::exp(dirmult(pp, c, 3));
    }
  }
  EXPECT_NEAR(total, 1.0, 1e-13);

  int zeros[3] = {0, 0, 0};
  EXPECT_EQ(dirmult(pp, zeros, 3), 0.0);
}
