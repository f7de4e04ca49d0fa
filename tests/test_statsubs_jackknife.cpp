/*
 * Tests the weighted block jackknife, an unbiased estimate of products of frequency differences,
 * and a circular filter for correlated blocks. The jackknife is checked on equal blocks with known
 * answers, then on unequal ones against the formula written out in the test. The product estimate
 * is averaged over every possible sample. For the filter, calcfc must fill the coefficients before
 * circconv applies them to the block values.
 */
#include <cmath>
#include <vector>

#include "statsubs.h"
#include "testing.h"

namespace {

TEST(Weightjack, EqualBlocksAtTheMeanGiveTheMeanAndNoError) {
  double jmean[] = {2.5, 2.5, 2.5, 2.5, 2.5};
  double jwt[] = {10, 10, 10, 10, 10};
  double est = -1.0, sig = -1.0;
  weightjack(&est, &sig, 2.5, jmean, jwt, 5);
  EXPECT_NEAR(est, 2.5, 1e-12);
  EXPECT_EQ(sig, 0.0);
}

TEST(Weightjack, EqualBlocksGiveTheOrdinaryJackknife) {
  // With g equal blocks: est = g*mean - (g-1)*avg, var = (g-1)/g * sum (jmean - avg)^2.
  double jmean[] = {1, 2, 3, 4};
  double jwt[] = {7, 7, 7, 7};
  double est = 0.0, sig = 0.0;
  weightjack(&est, &sig, 2.0, jmean, jwt, 4);
  // The average of jmean is 2.5, so est = 4 * 2 - 3 * 2.5 = 0.5. The squared deviations add to 5,
  // so var = 3 / 4 * 5 = 3.75.
  EXPECT_NEAR(est, 0.5, 1e-12);
  EXPECT_NEAR(sig, std::sqrt(3.75), 1e-12);
}

TEST(Weightjack, UnequalBlocksMatchTheDeleteMFormula) {
  const double mean = 1.3;
  double jmean[] = {1.1, 1.6, 1.2};
  double jwt[] = {2, 5, 3};
  double est = 0.0, sig = 0.0;
  weightjack(&est, &sig, mean, jmean, jwt, 3);
  const double total = 10.0;
  double jack = 0.0;
  for (int i = 0; i < 3; ++i) jack += jwt[i] * jmean[i] / total + (mean - jmean[i]);
  double var = 0.0;
  for (int i = 0; i < 3; ++i) {
    // For the weights 2, 5 and 3, h is 5, 2 and 3.333. The variance divides by h - 1, so no block
    // may hold the whole weight.
    const double h = total / jwt[i];
    const double tau = h * mean - (h - 1) * jmean[i];
    var += (tau - jack) * (tau - jack) / (h - 1) / 3.0;
  }
  EXPECT_NEAR(est, jack, 1e-12);
  EXPECT_NEAR(sig, std::sqrt(var), 1e-12);
}

TEST(Weightjack, BlocksBelowTheWeightFloorAreLeftOut) {
  double jmean3[] = {1.0, 9.0, 2.0};
  double jmean2[] = {1.0, 2.0};
  double wt2[] = {3.0, 4.0};
  double est2 = 0.0, sig2 = 0.0;
  weightjack(&est2, &sig2, 1.5, jmean2, wt2, 2);

  double small[] = {3.0, 5e-7, 4.0};
  double est = 0.0, sig = 0.0;
  weightjack(&est, &sig, 1.5, jmean3, small, 3);
  // Exact equality is asked for because the light block must be gone before any sum is formed. Its
  // value 9.0 would otherwise shift the result slightly.
  EXPECT_EQ(est, est2);
  EXPECT_EQ(sig, sig2);

  double floor[] = {3.0, 1e-6, 4.0};  // exactly at the floor: kept
  weightjack(&est, &sig, 1.5, jmean3, floor, 3);
  EXPECT_NE(est, est2);
}

TEST(Weightjack, Failures) {
  double jmean[] = {1.0, 2.0, 3.0};
  double onekept[] = {4.0, 1e-7};
  double e, s;
  // 1e-7 is below the floor, so only one of the two blocks remains.
  EXPECT_FATAL(weightjack(&e, &s, 1.0, jmean, onekept, 2), "(weightjack) number of blocks <= 1\n");
  // The big block holds all the weight after rounding, so h - 1 is 0.
  double allweight[] = {1e17, 1.0};
  // Doubles near 1e17 are 16 apart, so adding 1 changes nothing and h for the big block is exactly
  // 1.
  EXPECT_FATAL(weightjack(&e, &s, 1.0, jmean, allweight, 2), "(vvd): zero value in denominator\n");
}

// Binomial probability of x successes in n trials.
double binprob(int n, int x, double p) {
  double c = 1.0;
  // Multiplying before dividing keeps c a whole number at each step: for n 5 and x 2 it goes 5 / 1
  // = 5, then 5 * 4 / 2 = 10.
  for (int i = 0; i < x; ++i) c = c * (n - i) / (i + 1);
  return c * std::pow(p, x) * std::pow(1.0 - p, n - x);
}

TEST(Unbiasedest, WorkedValues) {
  int r0[] = {3, 2}, r1[] = {2, 2}, r2[] = {1, 4};
  int *counts[] = {r0, r1, r2};
  const double p0 = 0.6, p1 = 0.5, p2 = 0.2;
  // A square needs two different draws from one sample, x(x-1) / (n(n-1)). For 3 of 5 that is 0.3,
  // not 0.6 squared = 0.36, which would be biased upwards.
  const double p0sq = 3.0 * 2 / (5 * 4), p1sq = 2.0 * 1 / (4 * 3);

  int same[] = {1, 1};
  EXPECT_NEAR(unbiasedest(same, 2, counts), p0sq - 2 * p0 * p1 + p1sq, 1e-12);
  int pair[] = {1, 2};
  // Row 0 is the reference, so this is (p0 - p1)(p0 - p2) multiplied out. Only p0 occurs twice and
  // needs the corrected square.
  EXPECT_NEAR(unbiasedest(pair, 2, counts), p0sq - p0 * p2 - p0 * p1 + p1 * p2, 1e-12);
  int one[] = {2};
  EXPECT_NEAR(unbiasedest(one, 1, counts), p0 - p2, 1e-12);
}

TEST(Unbiasedest, ExpectationOverAllSamplesIsTheProduct) {
  // Average the estimate over every outcome of binomial samples from known frequencies.
  const double q[] = {0.7, 0.4, 0.25};
  const int ns[] = {5, 4, 6};
  struct Case {
    std::vector<int> ndx;
  };
  const Case cases[] = {{{1, 1}}, {{1, 2}}, {{1, 1, 2}}, {{2, 2, 2}}, {{1, 2, 1, 2}}};
  for (const Case &c : cases) {
    std::vector<int> ndx = c.ndx;
    double truth = 1.0;
    for (int k : ndx) truth *= q[0] - q[k];
    double expect = 0.0;
    // The loops cover 6 * 5 * 7 = 210 outcomes. The samples are independent, so the weight of each
    // is the product of three binomial probabilities, and the weighted sum is the exact
    // expectation.
    for (int x0 = 0; x0 <= ns[0]; ++x0)
      for (int x1 = 0; x1 <= ns[1]; ++x1)
        for (int x2 = 0; x2 <= ns[2]; ++x2) {
          int r0[] = {x0, ns[0] - x0}, r1[] = {x1, ns[1] - x1}, r2[] = {x2, ns[2] - x2};
          int *counts[] = {r0, r1, r2};
          const double w = binprob(ns[0], x0, q[0]) * binprob(ns[1], x1, q[1]) * binprob(ns[2], x2, q[2]);
          expect += w * unbiasedest(ndx.data(), static_cast<int>(ndx.size()), counts);
        }
    EXPECT_NEAR(expect, truth, 1e-12) << ndx.size() << " factors";
  }
}

TEST(Unbiasedest, CannotBeFormed) {
  int r0[] = {3, 2}, r1[] = {1, 0};
  int *counts[] = {r0, r1};
  int same[] = {1, 1};  // needs p_1 squared from one sample
  EXPECT_EQ(unbiasedest(same, 2, counts), -10000.0);

  // Nonsense counts that push the total past the magnitude limit (p_1^2 estimated as 231).
  int big[] = {22, -20}, none[] = {0, 2};
  // The total of big is 2, so the estimated square is 22 * 21 / (2 * 1) = 231.
  int *wild[] = {none, big};
  EXPECT_EQ(unbiasedest(same, 2, wild), -10000.0);
}

TEST(Unbiasedest, IndicesOrFactorCountsBeyondItsTablesAreFatal) {
  int r[] = {2, 2};
  int *counts[] = {r, r};
  int far[] = {1, 20};
  EXPECT_FATAL(unbiasedest(far, 2, counts), "(unbiasedest) bad population index 20\n");
  int neg[] = {-1};
  EXPECT_FATAL(unbiasedest(neg, 1, counts), "(unbiasedest) bad population index -1\n");
  int many[31] = {};
  EXPECT_FATAL(unbiasedest(many, 31, counts), "(unbiasedest) bad number of factors 31\n");
  EXPECT_FATAL(unbiasedest(many, 0, counts), "(unbiasedest) bad number of factors 0\n");
}

TEST(Calcfc, NoCorrelationIsTheIdentityFilter) {
  // Lengths 1 and 2 are included because there the two circular neighbours of a block are the same
  // element.
  for (int g : {1, 2, 5, 8}) {
    std::vector<double> c(g);
    calcfc(c.data(), g, 0.0);
    EXPECT_NEAR(c[0], 1.0, 1e-12);
    for (int i = 1; i < g; ++i) EXPECT_NEAR(c[i], 0.0, 1e-12) << g << " " << i;

    std::vector<double> jmean(g), jp(g);
    for (int i = 0; i < g; ++i) jmean[i] = 0.5 * i * i - 1.0;
    circconv(jp.data(), c.data(), jmean.data(), g);
    for (int i = 0; i < g; ++i) EXPECT_NEAR(jp[i], jmean[i], 1e-12);
  }
}

TEST(Calcfc, FilterWhitensTheCirculantCorrelation) {
  // Applying the filter twice inverts the correlation matrix: C * (c conv c) = identity.
  const int g = 7;
  const double rho = 0.3;
  std::vector<double> c(g), cc(g);
  calcfc(c.data(), g, rho);
  circconv(cc.data(), c.data(), c.data(), g);
  for (int i = 0; i < g; ++i) {
    // One row of the circulant matrix times cc: 1 on the diagonal and rho for each neighbour.
    // Adding g before subtracting 1 keeps the index from going negative, so i = 0 wraps to 6.
    const double r = cc[i] + rho * cc[(i + 1) % g] + rho * cc[(i + g - 1) % g];
    EXPECT_NEAR(r, i == 0 ? 1.0 : 0.0, 1e-12) << i;
  }
}

TEST(Circconv, IsCircularAndMayWorkInPlace) {
  double c[] = {0.0, 1.0, 0.0, 0.0};  // a shift by one
  double x[] = {1, 2, 3, 4};
  double jp[4];
  circconv(jp, c, x, 4);
  const double shifted[] = {4, 1, 2, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(jp[i], shifted[i]);
  // Output and input are the same array here. Storing 4 into x[0] straight away would lose the 1
  // that x[1] still needs, so the input must be kept until the sums are done.
  circconv(x, c, x, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], shifted[i]);
}

}  // namespace
