#include <cmath>

#include "statsubs.h"
#include "testing.h"
#include "vsubs.h"

namespace {

TEST(Bino, AboveTheDiagonalIsZeroEvenWithoutATable) {
  destroy_bino();
  EXPECT_EQ(bino(3, 5), 0.0);
  EXPECT_EQ(bino(-2, -1), 0.0);  // b > a is tested before the signs
}

TEST(Bino, NegativeArgumentsAreFatal) {
  EXPECT_FATAL(bino(5, -1), "bad bino\n");
  EXPECT_FATAL(bino(-1, -1), "bad bino\n");
}

TEST(Bino, NoTableReportsOverflowAgainstRowMinusTwo) {
  destroy_bino();
  EXPECT_FATAL(bino(0, 0), "bino overflow 0 -2\n");
}

TEST(Bino, TableCoversRequestedRowsAndOnlyGrows) {
  destroy_bino();
  setbino(10);
  EXPECT_NEAR(bino(10, 3), 120.0, 1e-9);
  EXPECT_NEAR(bino(0, 0), 1.0, 1e-15);
  EXPECT_NEAR(bino(10, 10), 1.0, 1e-12);
  // Entries are the exponentials of the log-coefficients, bit for bit.
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= i; ++j) EXPECT_EQ(bino(i, j), std::exp(logbino(i, j))) << i << " " << j;
  }
  EXPECT_FATAL(bino(11, 3), "bino overflow 11 10\n");

  setbino(5);  // smaller: the 11-row table stays
  EXPECT_NEAR(bino(10, 3), 120.0, 1e-9);
  EXPECT_FATAL(bino(11, 3), "bino overflow 11 10\n");

  setbino(20);  // larger: rebuilt
  EXPECT_NEAR(bino(20, 10), 184756.0, 1e-6);
  EXPECT_NEAR(bino(10, 3), 120.0, 1e-9);
  EXPECT_FATAL(bino(21, 0), "bino overflow 21 20\n");

  destroy_bino();
  EXPECT_FATAL(bino(3, 1), "bino overflow 3 -2\n");
  destroy_bino();  // a second release does nothing
  EXPECT_FATAL(bino(3, 1), "bino overflow 3 -2\n");
}

TEST(Modehprob, WorkedValues) {
  struct Case {
    int n, a, m, mode;
  };
  const Case cases[] = {
      {10, 4, 5, 2},  // v = 2.5
      {9, 4, 5, 2},   // v = 30/11
      {7, 3, 3, 1},   // v = 16/9
      {10, 5, 5, 2},  // v = 3: modes 2 and 3, the even one
      {8, 4, 7, 4},   // v = 4: modes 3 and 4, the even one
  };
  for (const Case &c : cases) EXPECT_EQ(modehprob(c.n, c.a, c.m), c.mode) << c.n << " " << c.a << " " << c.m;
}

TEST(Modehprob, IsAMaximumOfTheProbabilities) {
  for (int n = 1; n <= 30; ++n) {
    for (int a = 0; a <= n; ++a) {
      for (int m = 0; m <= n; ++m) {
        const int mode = modehprob(n, a, m);
        const double lp = loghprob(n, a, m, mode);
        ASSERT_GT(lp, -1e29) << n << " " << a << " " << m;
        for (int k = 0; k <= m; ++k) {
          ASSERT_LE(loghprob(n, a, m, k), lp + 1e-12) << n << " " << a << " " << m << " " << k;
        }
      }
    }
  }
}

}  // namespace
