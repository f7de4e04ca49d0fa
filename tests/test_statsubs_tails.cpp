// Chi-square, F and incomplete gamma tails, gamma and beta log densities, and the
// binomial probabilities and tails.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "statsubs.h"
#include "testing.h"

namespace {

// Checks tail probabilities and log densities against closed forms, against each other and against
// exact fatal messages. Chi-square tails are compared with a finite Poisson sum and with the
// incomplete gamma, F tails with the incomplete beta, and binomial vectors with lgamma. Very small
// tails are compared as ratios, since an absolute tolerance would accept zero for them. Exact
// equality is used where two calls must give the identical double, such as a delegated far tail or
// a clamped argument.
constexpr double kPi = 3.141592653589793;

// e^-a * sum_{k<m} a^k/k!: the upper tail of the chi-square with 2m degrees of freedom at 2a.
double poisson_lower(double a, int m) {
  // Each term is derived from the one before, so no factorial is formed: a = 5, m = 3 gives e^-5
  // (1 + 5 + 12.5), about 0.1247.
  double term = std::exp(-a), sum = 0.0;
  for (int k = 0; k < m; ++k) {
    sum += term;
    term *= a / (k + 1);
  }
  return sum;
}

std::string fmt3(double a, double b, double c) {
  // The buffer is large because %9.3f sets only a minimum width: 1e308 prints with 309 digits
  // before the point, which is also why the expected text is built here and not typed out.
  char buf[2048];
  std::snprintf(buf, sizeof buf, "bad bprob (lbeta) %9.3f %9.3f %9.3f\n", a, b, c);
  return buf;
}

}  // namespace

TEST(ChiSquareTail, ClosedFormsAndOutOfRangeAnswers) {
  for (double z : {0.0, 0.3, 2.0, 17.5, 90.0}) {
    EXPECT_EQ(rtlchsq(2, z), std::exp(-z / 2.0)) << z;
    EXPECT_EQ(rtlchsq(1, z), 2.0 * ntail(std::sqrt(z))) << z;
    // Zero or negative degrees of freedom are answered with 1, not treated as an error.
    EXPECT_EQ(rtlchsq(0, z), 1.0) << z;
    EXPECT_EQ(rtlchsq(-3, z), 1.0) << z;
  }
  for (int df = 1; df <= 12; ++df) EXPECT_EQ(rtlchsq(df, 0.0), 1.0) << df;
}

TEST(ChiSquareTail, KnownValues) {
  struct Case {
    int df;
    double z, tail;
  };
  const double e = std::exp(1.0);
  // Through the series up to z = 40, through the incomplete gamma beyond.
  const Case cases[] = {
      {3, 2.0, 2.0 * ntail(std::sqrt(2.0)) + std::sqrt(4.0 / kPi) / e},  // odd series
      {3, 7.814727903251180, 0.05},
      {4, 3.0, std::exp(-1.5) * 2.5},  // e^(-z/2) (1 + z/2)
      {4, 9.487729036781154, 0.05},
      {6, 10.0, poisson_lower(5.0, 3)},
      {30, 38.0, poisson_lower(19.0, 15)},
      {30, 44.0, poisson_lower(22.0, 15)},
      {40, 70.0, poisson_lower(35.0, 20)},
      {1, 1010.0, 1.2040293624008284e-221},  // 2 ntail(sqrt(1010)), where the leading term was 1e-3 off
  };
  // Dividing by the expected tail makes the tolerance relative, which is what gives the 1e-221 row
  // any meaning.
  for (const Case &c : cases) EXPECT_NEAR(rtlchsq(c.df, c.z) / c.tail, 1.0, 1e-13) << c.df << " " << c.z;
}

TEST(ChiSquareTail, FarTailComesFromTheIncompleteGamma) {
  // The series alone loses exp(-30) here; the answer is Q(2, 30) = 31 e^-30.
  EXPECT_EQ(rtlchsq(4, 60.0), rtlg(2.0, 30.0));
  EXPECT_NEAR(rtlchsq(4, 60.0) / (31.0 * std::exp(-30.0)), 1.0, 1e-12);
  EXPECT_NEAR(rtlchsq(4, 60.0), 2.90e-12, 0.005e-12);
  // Agreement with the incomplete gamma over odd and even df and near and far tails: to
  // rounding while half of z is at most 20, exactly beyond (where the series would drop
  // terms) and once the tail is below 1e-6.
  for (int df = 3; df <= 42; ++df) {
    // The four points run from the near tail to the far one; for df = 3 they are 1.5, 3, 16 and
    // 72, and the last exceeds 40 for every df here.
    for (double z : {0.5 * df, 1.0 * df, 2.0 * df + 10.0, 4.0 * df + 60.0}) {
      const double y = rtlchsq(df, z);
      const double q = rtlg(0.5 * df, 0.5 * z);
      if (y < 1e-6 || z > 40.0)
        EXPECT_EQ(y, q) << df << " " << z;
      else
        EXPECT_NEAR(y / q, 1.0, 1e-12) << df << " " << z;
    }
  }
}

TEST(CriticalChiSquare, KnownQuantiles) {
  EXPECT_NEAR(critchi(1, 0.05), 3.841458820694126, 1e-14);
  // With two degrees of freedom the tail is e^(-z/2), so the quantile is -2 ln 0.05 = 5.9915.
  EXPECT_NEAR(critchi(2, 0.05), 5.991464547107982, 1e-14);
  EXPECT_NEAR(critchi(3, 0.05), 7.814727903251180, 1e-14);
  EXPECT_NEAR(critchi(3, 1e-9), 44.84127533056240, 1e-13);
  for (int df : {1, 2, 3, 10}) {
    EXPECT_EQ(critchi(df, 1.0), 0.0);
    EXPECT_EQ(critchi(df, 1.5), 0.0);
  }
  for (int df = 3; df <= 30; df += 3) {
    for (double p : {0.9, 0.5, 0.01, 1e-6}) {
      const double z = critchi(df, p);
      // The tail falls as z grows, so being at most p just above z and at least p just below it
      // pins the root to within 1e-6 without a reference table.
      EXPECT_LE(rtlchsq(df, z + 1e-6), p) << df << " " << p;
      EXPECT_GE(rtlchsq(df, z - 1e-6), p) << df << " " << p;
    }
  }
}

TEST(CriticalChiSquare, NoFiniteValueForAZeroTail) {
  EXPECT_FATAL(critchi(3, 0.0), "(critchi) p <= 0 has no finite critical value: 0\n");
  EXPECT_FATAL(critchi(1, -0.25), "(critchi) p <= 0 has no finite critical value: -0.25\n");
}

TEST(FTail, ClosedForms) {
  for (double f : {1e-9, 1e-6, 0.01, 0.7, 1.0, 3.0, 25.0, 1e4}) {
    SCOPED_TRACE(f);
    // With 2 numerator degrees of freedom the tail is (1 + 2f/d2)^(-d2/2), which for d2 = 2
    // reduces to 1/(1 + f).
    EXPECT_NEAR(rtlf(2, 2, f), 1.0 / (1.0 + f), 1e-15);
    EXPECT_NEAR(rtlf(1, 1, f), 1.0 - 2.0 / kPi * std::atan(std::sqrt(f)), 1e-15);
    EXPECT_NEAR(rtlf(2, 7, f), std::pow(1.0 + 2.0 * f / 7.0, -3.5), 1e-15);
    EXPECT_NEAR(rtlf(2, 10, f), std::pow(1.0 + 2.0 * f / 10.0, -5.0), 1e-15);
    for (int d1 : {1, 3, 4, 9}) {
      // With 2 denominator degrees of freedom the lower tail is (x/(1 + x))^(d1/2): d1 = 4 and f =
      // 1 give x = 2, (2/3)^2 = 0.444 and an upper tail of 0.556.
      const double x = d1 * f / 2.0;
      EXPECT_NEAR(rtlf(d1, 2, f), 1.0 - std::pow(x / (1.0 + x), d1 / 2.0), 1e-14) << d1;
    }
  }
  EXPECT_DOUBLE_EQ(rtlf(1, 1, 1.0), 0.5);
}

TEST(FTail, AgreesWithTheIncompleteBeta) {
  // P(F > f) = I_y(d2/2, d1/2) with y = d2/(d2 + d1 f), on all four parity paths.
  const int dfs[][2] = {{3, 5}, {5, 3}, {7, 7}, {4, 9}, {9, 4}, {6, 8}, {1, 12}, {15, 1}};
  for (const auto &d : dfs) {
    for (double f : {0.2, 1.0, 2.5, 8.0}) {
      // f is a double, so the division is not an integer one; for {3, 5} and f = 1, y is 5/8.
      const double y = d[1] / (d[1] + d[0] * f);
      EXPECT_NEAR(rtlf(d[0], d[1], f) / betai(0.5 * d[1], 0.5 * d[0], y), 1.0, 1e-13) << d[0] << " " << d[1] << " " << f;
    }
  }
}

TEST(FTail, OutOfRangeAnswersOne) {
  EXPECT_EQ(rtlf(3, 4, 0.0), 1.0);
  EXPECT_EQ(rtlf(3, 4, -2.0), 1.0);
  EXPECT_EQ(rtlf(0, 4, 2.0), 1.0);
  EXPECT_EQ(rtlf(3, -1, 2.0), 1.0);
}

TEST(IncompleteGamma, ClosedFormsOnBothSidesOfTheSwitch) {
  // Shape 1 switches at x = 2, shape 2 at 3, shape 0.5 at 1.5.
  for (double x : {1e-3, 0.5, 1.5, 2.0, 2.5, 3.0, 7.0, 20.0, 60.0}) {
    SCOPED_TRACE(x);
    // expm1 keeps the digits of 1 - e^-x at x = 1e-3, where the plain subtraction would lose some
    // to cancellation.
    EXPECT_NEAR(ltlg(1.0, x), -std::expm1(-x), 1e-14);
    // Upper tails are checked as ratios because at x = 60 the value is about 1e-26 and would pass
    // any absolute test even if it came back as zero.
    EXPECT_NEAR(rtlg(1.0, x) / std::exp(-x), 1.0, 1e-12);
    EXPECT_NEAR(rtlg(2.0, x) / (std::exp(-x) * (1.0 + x)), 1.0, 1e-12);
    EXPECT_NEAR(ltlg(0.5, x), std::erf(std::sqrt(x)), 1e-14);
    EXPECT_NEAR(rtlg(0.5, x) / std::erfc(std::sqrt(x)), 1.0, 1e-12);
    for (double a : {0.3, 1.0, 4.5, 30.0}) EXPECT_NEAR(ltlg(a, x) + rtlg(a, x), 1.0, 1e-14) << a;
  }
}

TEST(IncompleteGamma, NonPositiveXAnswersBeforeTheShapeIsSeen) {
  EXPECT_EQ(ltlg(2.0, 0.0), 0.0);
  EXPECT_EQ(rtlg(2.0, -1.0), 1.0);
  // A shape that would be fatal with positive x goes unnoticed here, so the test on x must stay
  // ahead of any use of the shape.
  EXPECT_EQ(ltlg(-1.0, 0.0), 0.0);
  EXPECT_EQ(rtlg(0.0, -5.0), 1.0);
}

TEST(IncompleteGamma, BadShapesAndInfiniteOrNaNArguments) {
  // With positive x a bad shape does reach xlgamma, whose message is the one reported.
  EXPECT_FATAL(ltlg(0.0, 0.5), "xlgamma: x <= 0      0.000\n");
  EXPECT_FATAL(rtlg(-2.0, 5.0), "xlgamma: x <= 0     -2.000\n");
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An infinite shape puts all the mass beyond any finite x, an infinite x beyond any shape.
  EXPECT_EQ(ltlg(inf, 1.0), 0.0);
  EXPECT_EQ(rtlg(inf, 1.0), 1.0);
  EXPECT_EQ(ltlg(3.0, inf), 1.0);
  EXPECT_EQ(rtlg(3.0, inf), 0.0);
  EXPECT_TRUE(std::isnan(rtlg(1.0, nan)));
  EXPECT_TRUE(std::isnan(ltlg(nan, 1.0)));
  // With both arguments infinite the limit depends on how they grow, so no number is right and NaN
  // is expected.
  EXPECT_TRUE(std::isnan(ltlg(inf, inf)));
}

TEST(LogDensities, GammaAndBeta) {
  // Gamma shape 2 rate 1 at 1 and shape 3 rate 2 at 0.5 both have density e^-1.
  EXPECT_NEAR(gammprob(1.0, 2.0, 1.0), -1.0, 1e-15);
  EXPECT_NEAR(gammprob(0.5, 3.0, 2.0), -1.0, 1e-15);
  // Arguments at or below zero are evaluated as 1e-8, which keeps the log density finite: for
  // shape 2 and rate 1 it is ln(1e-8) - 1e-8, about -18.42.
  EXPECT_EQ(gammprob(0.0, 2.0, 1.0), gammprob(1e-8, 2.0, 1.0));
  EXPECT_EQ(gammprob(-4.0, 2.0, 1.0), gammprob(1e-8, 2.0, 1.0));
  EXPECT_FATAL(gammprob(1.0, 0.0, 1.0), "xlgamma: x <= 0      0.000\n");
  // Beta(2, 3) at 0.4: 12 * 0.4 * 0.6^2.
  EXPECT_NEAR(bprob(0.4, 2.0, 3.0), std::log(12.0 * 0.4 * 0.36), 1e-14);
  EXPECT_NEAR(bprob(0.7, 1.0, 1.0), 0.0, 1e-15);
  // B(2, 3) = 1! 2! / 4! = 1/12, and B(1/2, 1/2) is pi.
  EXPECT_NEAR(lbeta(2.0, 3.0), -std::log(12.0), 1e-15);
  EXPECT_NEAR(lbeta(0.5, 0.5), std::log(kPi), 1e-15);
}

TEST(LogDensities, BetaFailures) {
  // At p = 0 or 1 the log density is 0 * -inf even where it is finite.
  EXPECT_FATAL(bprob(0.0, 2.0, 2.0), "bad bprob     0.000     2.000     2.000\n");
  EXPECT_FATAL(bprob(1.0, 1.0, 3.0), "bad bprob     1.000     1.000     3.000\n");
  EXPECT_FATAL(bprob(0.0, 1.0, 1.0), "bad bprob     0.000     1.000     1.000\n");
  EXPECT_FATAL(bprob(0.5, 1e308, 1.0), fmt3(0.5, 1e308, 1.0));  // ln B is inf - inf
  // The negative parameter is stopped inside xlgamma, so its message appears and not the lbeta
  // one.
  EXPECT_FATAL(lbeta(2.0, -1.0), "xlgamma: x <= 0     -1.000\n");
}

TEST(Binomial, ProbabilityVectors) {
  // genbin writes n + 1 entries, so four slots are just enough for n = 3.
  double a[4];
  genbin(a, 2, 0.5);
  EXPECT_NEAR(a[0], 0.25, 1e-15);
  EXPECT_NEAR(a[1], 0.5, 1e-15);
  EXPECT_NEAR(a[2], 0.25, 1e-15);
  genbin(a, 3, 0.0);
  EXPECT_THAT(std::vector<double>(a, a + 4), ::testing::ElementsAre(1.0, 0.0, 0.0, 0.0));
  genbin(a, 3, 1.0);
  EXPECT_THAT(std::vector<double>(a, a + 4), ::testing::ElementsAre(0.0, 0.0, 0.0, 1.0));
  // A negative probability behaves as 0, with all the mass on zero successes.
  genbin(a, 3, -0.5);
  EXPECT_THAT(std::vector<double>(a, a + 4), ::testing::ElementsAre(1.0, 0.0, 0.0, 0.0));

  const int n = 40;
  const double p = 0.3;
  std::vector<double> lg(n + 1), pr(n + 1);
  genlogbin(lg.data(), n, p);
  genbin(pr.data(), n, p);
  double sum = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double exact = std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                         k * std::log(p) + (n - k) * std::log(1.0 - p);
    EXPECT_NEAR(lg[k], exact, 1e-12) << k;
    EXPECT_NEAR(pr[k], std::exp(exact), 1e-14) << k;
    sum += pr[k];
  }
  EXPECT_NEAR(sum, 1.0, 1e-15);
  // With no trials there is one outcome of probability 1, so a single log of 0 is written.
  double one[1];
  genlogbin(one, 0, 0.4);
  EXPECT_EQ(one[0], 0.0);
}

TEST(Binomial, TailsOfTenFairTrials) {
  // '+' includes the threshold: C(10,5) to C(10,10) sum to 638 of 1024. '-' stops at 4 successes,
  // leaving 386, and 'x' is answered like '-'.
  EXPECT_NEAR(binomtail(10, 5, 0.5, '+'), 638.0 / 1024.0, 1e-13);
  EXPECT_NEAR(binomtail(10, 5, 0.5, '-'), 386.0 / 1024.0, 1e-13);
  EXPECT_NEAR(binomtail(10, 5, 0.5, 'x'), 386.0 / 1024.0, 1e-13);
  EXPECT_NEAR(binlogtail(10, 5, 0.5, '+'), std::log(0.623046875), 1e-13);
  EXPECT_NEAR(binlogtail(10, 5, 0.5, '-'), std::log(0.376953125), 1e-13);
  EXPECT_NEAR(binlogtail(10, 5, 0.5, '+'), -0.473134, 1e-6);
  for (int t = 0; t <= 11; ++t) {
    EXPECT_NEAR(binomtail(10, t, 0.37, '+') + binomtail(10, t, 0.37, '-'), 1.0, 1e-13) << t;
  }
}

TEST(Binomial, EmptyAndWholeTails) {
  EXPECT_NEAR(binomtail(25, 0, 0.2, '+'), 1.0, 1e-13);
  EXPECT_EQ(binomtail(25, 0, 0.2, '-'), 0.0);
  // An empty tail has probability zero, so its log is minus infinity and not an error.
  EXPECT_EQ(binlogtail(25, 0, 0.2, '-'), -std::numeric_limits<double>::infinity());
  EXPECT_NEAR(binlogtail(25, 0, 0.2, '+'), 0.0, 1e-13);
  EXPECT_EQ(binomtail(25, 26, 0.2, '+'), 0.0);
  EXPECT_NEAR(binomtail(25, 26, 0.2, '-'), 1.0, 1e-13);
}

TEST(Binomial, BoundsOutsideTheRangeGiveTheNearestTail) {
  const double inf = std::numeric_limits<double>::infinity();
  // Thresholds act as if limited to 0 through n + 1: -3 counts as 0, and 14 counts as 11 for ten
  // trials.
  EXPECT_EQ(binomtail(10, -3, 0.4, '+'), binomtail(10, 0, 0.4, '+'));
  EXPECT_EQ(binomtail(10, -3, 0.4, '-'), 0.0);
  EXPECT_EQ(binomtail(10, 14, 0.4, '+'), 0.0);
  EXPECT_EQ(binomtail(10, 14, 0.4, '-'), binomtail(10, 11, 0.4, '-'));
  EXPECT_NEAR(binlogtail(10, -3, 0.4, '+'), 0.0, 1e-13);
  EXPECT_EQ(binlogtail(10, -3, 0.4, '-'), -inf);
  EXPECT_EQ(binlogtail(10, 11, 0.4, '+'), -inf);
  EXPECT_EQ(binlogtail(10, 14, 0.4, '+'), -inf);
  EXPECT_NEAR(binlogtail(10, 11, 0.4, '-'), 0.0, 1e-13);
  EXPECT_NEAR(binlogtail(10, 14, 0.4, '-'), 0.0, 1e-13);
}

TEST(Binomial, LogTailFarBelowTheSmallestDouble) {
  EXPECT_EQ(binomtail(1000, 900, 0.1, '+'), 0.0);
  // The tail is near 1e-765, far under what a double can hold, so the log must be built without
  // forming the probability first.
  EXPECT_NEAR(binlogtail(1000, 900, 0.1, '+'), -1760.936940910103, 1e-9);
  EXPECT_NEAR(binlogtail(1000, 100, 0.1, '+'), std::log(binomtail(1000, 100, 0.1, '+')), 1e-12);
  EXPECT_NEAR(binlogtail(1000, 100, 0.1, '-'), std::log(binomtail(1000, 100, 0.1, '-')), 1e-12);
}
