// Special functions: log gamma, digamma/trigamma, Bernoulli numbers, dilogarithm,
// Dawson's integral, the gamma maximum-likelihood fit and the Hardy-Weinberg statistic.
#include <cmath>

#include "statsubs.h"
#include "testing.h"

namespace {

// Checks special functions against closed forms, library results and known constants, and their
// fatal errors by exact message text. Tolerances differ from case to case because the methods
// behind them keep different numbers of digits. The gamma fit is a round trip: psi supplies the
// mean log that mleg must turn back into shape and rate, so a wrong psi can also show up as a
// failure there.
constexpr double kPi = 3.141592653589793;
constexpr double kEuler = 0.5772156649015329;
const double kLn2 = std::log(2.0);

}  // namespace

TEST(Xlgamma, IsTheLibraryLogGammaForPositiveArguments) {
  for (double x : {1e-6, 0.5, 1.0, 3.7, 171.0, 1e10}) EXPECT_EQ(xlgamma(x), std::lgamma(x)) << x;
}

TEST(Xlgamma, NonPositiveArgumentIsFatal) {
  EXPECT_FATAL(xlgamma(0.0), "xlgamma: x <= 0      0.000\n");
  EXPECT_FATAL(xlgamma(-2.5), "xlgamma: x <= 0     -2.500\n");
}

TEST(Bernoulli, TableValuesAndBounds) {
  bernload();
  bernload();  // a second build is a no-op
  EXPECT_EQ(bernum(0), 1.0);
  EXPECT_EQ(bernum(1), -0.5);
  EXPECT_EQ(bernum(2), 1.0 / 6.0);
  EXPECT_EQ(bernum(12), -691.0 / 2730.0);
  EXPECT_EQ(bernum(14), 7.0 / 6.0);
  // Odd-index Bernoulli numbers vanish except at index 1, which carries the minus sign: the
  // convention here is B1 = -1/2.
  for (int k : {3, 5, 7, 9, 11, 13}) EXPECT_EQ(bernum(k), 0.0) << k;
  EXPECT_FATAL(bernum(15), "(bernum) bad arg: 15\n");
  EXPECT_FATAL(bernum(-1), "(bernum) bad arg: -1\n");
}

TEST(Digamma, KnownValuesOnBothSidesOfTheRecursion) {
  struct Case {
    double x, psi, tau;
  };
  // The row for 2 follows from the row for 1 by psi(x + 1) = psi(x) + 1/x and tau(x + 1) = tau(x)
  // - 1/x^2.
  const Case cases[] = {
      {0.5, -kEuler - 2.0 * kLn2, kPi * kPi / 2.0},
      {1.0, -kEuler, kPi * kPi / 6.0},
      {2.0, 1.0 - kEuler, kPi * kPi / 6.0 - 1.0},
      {10.0, 2.251752589066721, 0.10516633568168575},   // the series alone
      {100.0, 4.600161852738087, 0.010050166663333571},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(psi(c.x), c.psi, 1e-14) << c.x;
    EXPECT_NEAR(tau(c.x), c.tau, 1e-14) << c.x;
  }
  EXPECT_NEAR(psi(1.0), -0.5772156649, 1e-10);
  EXPECT_NEAR(tau(1.0), 1.6449340668, 1e-10);
}

TEST(Digamma, NonPositiveArgumentIsFatal) {
  EXPECT_FATAL(psi(0.0), "(psi) bad value:      0.000\n");
  EXPECT_FATAL(tau(-1.0), "(tau) bad value:     -1.000\n");
}

TEST(Dilogarithm, ClosedFormsOnBothBranches) {
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  const double lnphi = std::log(phi);
  // li2(x) = Li2(1 - x); 0.5 and 1 - 1/phi^2 use the series, 1 - 1/phi the reflection.
  EXPECT_NEAR(li2(0.5), kPi * kPi / 12.0 - kLn2 * kLn2 / 2.0, 1e-15);
  EXPECT_NEAR(li2(0.5), 0.5822405, 1e-7);
  // With phi about 1.618, 1 - 1/phi^2 is 0.618, so this line tests Li2(0.382) and the next one
  // Li2(0.618).
  EXPECT_NEAR(li2(1.0 - 1.0 / (phi * phi)), kPi * kPi / 15.0 - lnphi * lnphi, 1e-15);
  EXPECT_NEAR(li2(1.0 - 1.0 / phi), kPi * kPi / 10.0 - lnphi * lnphi, 1e-15);
  EXPECT_EQ(dilog(0.3), li2(0.3));
}

TEST(Dilogarithm, ClampsOutsideTheUnitInterval) {
  EXPECT_EQ(li2(0.0), kPi * kPi / 6.0);
  EXPECT_EQ(li2(-3.0), kPi * kPi / 6.0);
  EXPECT_EQ(li2(1.0), 0.0);
  EXPECT_EQ(li2(2.0), 0.0);
}

TEST(Dawson, KnownValuesAndOddSymmetry) {
  struct Case {
    double t, f, tol;
  };
  // The power series loses digits to cancellation as t nears 4.5.
  const Case cases[] = {
      {0.5, 0.42443638350202230, 1e-15}, {1.0, 0.53807950691276842, 1e-15},
      {0.924138873, 0.54104422463518170, 1e-15}, {2.0, 0.30134038892379197, 1e-14},
      {4.4999, 0.11409129004103179, 1e-7}, {4.5, 0.11408861022682498, 1e-8},
      {6.0, 0.084542688974543852, 1e-12}, {30.0, 0.016675941401059176, 1e-15},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(dawson(c.t), c.f, c.tol) << c.t;
    EXPECT_EQ(dawson(-c.t), -dawson(c.t)) << c.t;
  }
  // Dawson's integral starts t - 2t^3/3; at 1e-9 the cubic term is near 1e-27, below the spacing
  // of doubles there, so the result must be t itself.
  EXPECT_EQ(dawson(1e-9), 1e-9);
  EXPECT_EQ(dawson(-1e-9), -1e-9);
  EXPECT_EQ(dawson(0.0), 0.0);
}

TEST(GammaFit, RecoversShapeAndRateFromExactMoments) {
  // Shape 2, rate 1: mean 2, mean log psi(2) = 1 - Euler's constant.
  double p = 0.0, lam = 0.0;
  mleg(2.0, 1.0 - kEuler, &p, &lam);
  EXPECT_NEAR(p, 2.0, 1e-13);
  EXPECT_NEAR(lam, 1.0, 1e-13);
  // Mean k/rate and mean log psi(k) - ln rate for a spread of shapes.
  for (double k : {0.3, 5.0, 50.0}) {
    const double rate = 2.5;
    // For k = 5 the inputs are mean 2 and psi(5) - ln 2.5; the ratios below make the tolerance
    // relative across shapes from 0.3 to 50.
    mleg(k / rate, psi(k) - std::log(rate), &p, &lam);
    EXPECT_NEAR(p / k, 1.0, 1e-11) << k;
    EXPECT_NEAR(lam / rate, 1.0, 1e-11) << k;
  }
}

TEST(GammaFit, EqualValuesAreFatal) {
  double p, lam;
  // The log of a mean equals the mean log only when the values are all equal, so equality (ln 1 =
  // 0) must fail as well as the impossible 0.5.
  EXPECT_FATAL(mleg(1.0, 0.0, &p, &lam), "log E(x) < E(log (x)) \n");
  EXPECT_FATAL(mleg(1.0, 0.5, &p, &lam), "log E(x) < E(log (x)) \n");
}

TEST(HardyWeinberg, SignFollowsTheHeterozygoteBalance) {
  double balanced[3] = {25.0, 50.0, 25.0};
  EXPECT_NEAR(hwstat(balanced), 1e-4, 1e-10);
  double deficit[3] = {50.0, 0.0, 50.0};
  // Allele frequency 1/2 expects 25, 50, 25, so G = 2 (50 ln 2 + 50 ln 2), about 138.6; too few
  // heterozygotes makes the root negative, about -11.77.
  EXPECT_NEAR(hwstat(deficit), -std::sqrt(200.0 * kLn2), 1e-5);  // G = 2 * 100 * ln 2
  double excess[3] = {0.0, 100.0, 0.0};
  EXPECT_NEAR(hwstat(excess), std::sqrt(200.0 * kLn2), 1e-5);
  double none[3] = {0.0, 0.0, 0.0005};
  EXPECT_EQ(hwstat(none), 0.0);
}
