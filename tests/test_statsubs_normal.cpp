// Normal density, upper tail, its inverse through the z table, and the table searches.
#include <cmath>
#include <limits>
#include <vector>

#include "statsubs.h"
#include "testing.h"

namespace {

const double kSqrt2Pi = std::sqrt(3.141592653589793 + 3.141592653589793);

TEST(Nordis, DensityAndScaledDensity) {
  EXPECT_DOUBLE_EQ(nordis(0.0), 0.3989422804014327);
  EXPECT_EQ(nordis(1.5), nordis(-1.5));
  EXPECT_DOUBLE_EQ(nordis(2.0), std::exp(-2.0) / kSqrt2Pi);
  // ndens standardises first, then divides by sig.
  EXPECT_EQ(ndens(3.0, 1.0, 2.0), nordis(1.0) / 2.0);
  EXPECT_EQ(ndens(-4.0, -1.0, 0.5), nordis(-6.0) / 0.5);
}

TEST(Ntail, CentreSymmetryAndKnownValues) {
  EXPECT_EQ(ntail(0.0), 0.5);
  EXPECT_EQ(ntail(-0.0), 0.5);
  for (double x : {0.3, 1.0, 1.959963984540054, 5.0, 19.0, 25.0}) {
    EXPECT_EQ(ntail(-x), 1.0 - ntail(x)) << x;
  }
  EXPECT_NEAR(ntail(1.0), 0.15865525393145707, 1e-16);
  EXPECT_NEAR(ntail(1.959963984540054), 0.025, 1e-16);
  EXPECT_NEAR(ntail(-2.0), 0.9772498680518208, 1e-16);
  // Below 20 the tail comes from erfc.
  EXPECT_EQ(ntail(19.99), std::erfc(19.99 / 1.4142135623730951) / 2.0);
}

TEST(Ntail, ErfcOutToWhereTheTailUnderflows) {
  // No switch to the leading asymptotic term (2.7605e-89 at z = 20, 0.25 % high).
  for (double z : {20.0, 25.0, 37.5}) EXPECT_EQ(ntail(z), std::erfc(z / 1.4142135623730951) / 2.0) << z;
  EXPECT_NEAR(ntail(20.0) / 2.7536241186062337e-89, 1.0, 1e-13);
  EXPECT_EQ(ntail(40.0), 0.0);
}

TEST(Zprob, ExactValuesAndSymmetry) {
  EXPECT_EQ(zprob(0.5), 0.0);
  EXPECT_EQ(zprob(0.0), 50.0);
  EXPECT_EQ(zprob(1.0), -50.0);
  for (double p : {0.55, 0.6, 0.7, 0.975, 0.999999}) {
    EXPECT_EQ(zprob(p), -zprob(1.0 - p)) << p;
  }
  EXPECT_NEAR(zprob(0.025), 1.959964, 5e-7);
  EXPECT_NEAR(zprob(0.975), -1.959964, 5e-7);
}

// Every branch inverts the tail: Newton from 0 (0.45), the table (0.4 down to the
// last row's tail) and the asymptotic start below it.
TEST(Zprob, InvertsTheTailOnEveryBranch) {
  for (double p : {0.45, 0.41, 0.4, 0.3, 0.1, 0.01, 1e-5, 1e-20, 1e-50, 1e-87, 2e-88, 1e-100,
                   1e-200, 1e-300}) {
    const double z = zprob(p);
    EXPECT_NEAR(ntail(z) / p, 1.0, 1e-9) << p;
  }
}

TEST(Zprob, LastRowOfTheTableAndBelow) {
  // The table's z values are a running sum of 0.1 steps.
  double z = 0.0;
  for (int i = 0; i < 199; ++i) z = z + 0.1;
  EXPECT_EQ(z, 19.900000000000013);
  const double ptiny = ntail(z);
  EXPECT_NEAR(ptiny / 2.0346e-88, 1.0, 1e-4);
  // The last row's tail is returned as the tabulated z, without refinement.
  EXPECT_EQ(zprob(ptiny), 19.900000000000013);
  // A smaller tail starts from the asymptotic solution and is refined.
  const double below = ptiny * 0.5;
  const double zb = zprob(below);
  EXPECT_GT(zb, 19.9);
  EXPECT_NEAR(ntail(zb) / below, 1.0, 1e-9);
}

TEST(Zprob, RebuiltTableGivesTheSameResults) {
  const double before[] = {zprob(0.3), zprob(1e-10), zprob(1e-80)};
  setzptable();
  setzptable();
  EXPECT_EQ(zprob(0.3), before[0]);
  EXPECT_EQ(zprob(1e-10), before[1]);
  EXPECT_EQ(zprob(1e-80), before[2]);
}

TEST(Zprob, OutsideTheUnitIntervalIsNotANumber) {
  EXPECT_TRUE(std::isnan(zprob(-0.1)));
  EXPECT_TRUE(std::isnan(zprob(1.5)));
  EXPECT_TRUE(std::isnan(zprob(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Firstgt, SearchesOverIntsAndDoubles) {
  int itab[] = {1, 3, 3, 3, 7, 9};
  double dtab[] = {1.0, 3.0, 3.0, 3.0, 7.0, 9.0};
  struct Case {
    int val;
    int want;
  };
  // Below the first entry, equal to an entry (ties skip the whole run), between entries,
  // equal to and beyond the last.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 4}, {5, 4}, {7, 5}, {8, 5}, {9, 6}, {12, 6}};
  for (const Case &c : cases) {
    EXPECT_EQ(ifirstgt(c.val, itab, 6), c.want) << c.val;
    EXPECT_EQ(firstgt(static_cast<double>(c.val), dtab, 6), c.want) << c.val;
  }
  EXPECT_EQ(firstgt(0.999, dtab, 6), 0);
  EXPECT_EQ(firstgt(1.5, dtab, 1), 1);
  EXPECT_EQ(firstgt(0.5, dtab, 1), 0);
}

}  // namespace
