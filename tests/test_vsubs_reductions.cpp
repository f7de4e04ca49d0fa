// Sums, products, normalisation, moments, extremes, class counts and searches.
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "testing.h"
#include "vsubs.h"

namespace {

using V = std::vector<double>;
using IV = std::vector<int>;

TEST(VsubsReductions, SumsAndProducts) {
  V a = {1.5, -2, 4};
  EXPECT_EQ(asum(a.data(), 3), 3.5);
  EXPECT_EQ(asum2(a.data(), 3), 22.25);
  EXPECT_EQ(aprod(a.data(), 3), -12.0);
  V b = {2, 0.5, -1};
  EXPECT_EQ(vdot(a.data(), b.data(), 3), -2.0);
  IV ia = {3, -1, 4}, ib = {2, 5, -1};
  EXPECT_EQ(intsum(ia.data(), 3), 6);
  EXPECT_EQ(iprod(ia.data(), 3), -12);
  EXPECT_EQ(idot(ia.data(), ib.data(), 3), -3);
  std::vector<long> la = {1L << 40, -5, 1L << 40};
  EXPECT_EQ(longsum(la.data(), 3), (1L << 41) - 5);
}

TEST(VsubsReductions, EmptyVectorsGiveTheNeutralValue) {
  double d = 9.0;
  int i = 9;
  long l = 9;
  EXPECT_EQ(asum(&d, 0), 0.0);
  EXPECT_EQ(asum2(&d, 0), 0.0);
  EXPECT_EQ(vdot(&d, &d, -1), 0.0);
  EXPECT_EQ(aprod(&d, 0), 1.0);
  EXPECT_EQ(intsum(&i, 0), 0);
  EXPECT_EQ(iprod(&i, 0), 1);
  EXPECT_EQ(idot(&i, &i, 0), 0);
  EXPECT_EQ(longsum(&l, 0), 0L);
}

TEST(VsubsReductions, SumsAddInAscendingOrder) {
  // 1 + 1e-16 + 1e-16 rounds back to 1 at every step; the other order would not.
  V a = {1.0, 1e-16, 1e-16};
  EXPECT_EQ(asum(a.data(), 3), 1.0);
  V r = {1e-16, 1e-16, 1.0};
  EXPECT_EQ(asum(r.data(), 3), (1e-16 + 1e-16) + 1.0);
}

TEST(VsubsReductions, IntegerSumsWrapOnOverflow) {
  IV a = {INT_MAX, 1};
  EXPECT_EQ(intsum(a.data(), 2), INT_MIN);
  IV p = {1 << 16, 1 << 16};
  EXPECT_EQ(iprod(p.data(), 2), 0);
  EXPECT_EQ(idot(p.data(), p.data(), 2), 0);
  std::vector<long> l = {LONG_MAX, 2};
  EXPECT_EQ(longsum(l.data(), 2), LONG_MIN + 1);
}

TEST(VsubsReductions, Bal1ScalesByTheReciprocalOfTheSum) {
  V a = {1, 3};
  EXPECT_EQ(bal1(a.data(), 2), 4.0);
  EXPECT_EQ(a, (V{0.25, 0.75}));
  // The reciprocal is formed once: 0.4 * (1 / 1.9) and 0.4 / 1.9 differ in the last bit.
  V b = {0.4, 1.5, 7.0};
  EXPECT_EQ(bal1(b.data(), 2), 1.9);
  EXPECT_NE(0.4 * (1.0 / 1.9), 0.4 / 1.9);
  EXPECT_EQ(b[0], 0.4 * (1.0 / 1.9));
  EXPECT_EQ(b[2], 7.0);  // beyond the count: untouched
}

TEST(VsubsReductions, Bal1RejectsASumOfZeroOrLess) {
  V zeros = {0, 0}, neg = {-1, 0.5};
  EXPECT_FATAL(bal1(zeros.data(), 2), "bad bal1\n");
  EXPECT_FATAL(bal1(neg.data(), 2), "bad bal1\n");
  EXPECT_FATAL(bal1(neg.data(), 0), "bad bal1\n");
}

TEST(VsubsReductions, Correlation) {
  V x = {1, 2, 3}, up = {2, 4, 6}, down = {3, 2, 1}, flat = {1, 1, 1};
  EXPECT_EQ(corr(x.data(), up.data(), 3), 1.0);
  EXPECT_EQ(corr(x.data(), down.data(), 3), -1.0);
  EXPECT_FATAL(corr(flat.data(), x.data(), 3), "(corr) constant vector\n");
  EXPECT_FATAL(corr(x.data(), flat.data(), 3), "(corr) constant vector\n");
  EXPECT_EQ(corrx(flat.data(), x.data(), 3), 0.0);
  // corrx adds 1e-12 under the root, so it is just short of 1 for small sums.
  V s = {0, 1e-6}, t = {0, 2e-6};
  EXPECT_LT(corrx(s.data(), t.data(), 2), 1.0);
  EXPECT_EQ(corr(s.data(), t.data(), 2), 1.0);
  // Inputs are left unchanged.
  EXPECT_EQ(x, (V{1, 2, 3}));
}

TEST(VsubsReductions, VarianceHasDivisorN) {
  V a = {1, 2, 3, 4}, c = {2.5, 2.5, 2.5};
  EXPECT_EQ(variance(a.data(), 4), 1.25);
  EXPECT_EQ(variance(c.data(), 3), 0.0);
  EXPECT_EQ(a, (V{1, 2, 3, 4}));
}

TEST(VsubsReductions, ExtremesAndTheirFirstIndices) {
  V a = {3, 7, 7, 1, 1};
  double mx = 0, mn = 0;
  vmaxmin(a.data(), 5, &mx, &mn);
  EXPECT_EQ(mx, 7.0);
  EXPECT_EQ(mn, 1.0);
  int pmax = -9, pmin = -9;
  vlmaxmin(a.data(), 5, &pmax, &pmin);
  EXPECT_EQ(pmax, 1);
  EXPECT_EQ(pmin, 3);

  IV ia = {3, 7, 7, 1, 1};
  int imx = 0, imn = 0;
  ivmaxmin(ia.data(), 5, &imx, &imn);
  EXPECT_EQ(imx, 7);
  EXPECT_EQ(imn, 1);
  pmax = pmin = -9;
  ivlmaxmin(ia.data(), 5, &pmax, &pmin);
  EXPECT_EQ(pmax, 1);
  EXPECT_EQ(pmin, 3);

  // Null outputs are skipped; a single element is both extremes at index 0.
  mn = 0;
  vmaxmin(a.data(), 5, nullptr, &mn);
  EXPECT_EQ(mn, 1.0);
  pmax = -9;
  ivlmaxmin(ia.data(), 1, &pmax, nullptr);
  EXPECT_EQ(pmax, 0);
}

TEST(VsubsReductions, ExtremesOfAnEmptyVectorStoreNothing) {
  double mx = 5, mn = 5;
  int imx = 5, imn = 5, pmax = 5, pmin = 5;
  vmaxmin(nullptr, 0, &mx, &mn);
  ivmaxmin(nullptr, 0, &imx, &imn);
  vlmaxmin(nullptr, -1, &pmax, &pmin);
  ivlmaxmin(nullptr, 0, &pmax, &pmin);
  EXPECT_EQ(mx, 5.0);
  EXPECT_EQ(mn, 5.0);
  EXPECT_EQ(imx, 5);
  EXPECT_EQ(imn, 5);
  EXPECT_EQ(pmax, 5);
  EXPECT_EQ(pmin, 5);
}

TEST(VsubsReductions, CountCat) {
  IV tags = {0, 2, 2}, ncat = {9, 9, 9, 9};
  countcat(tags.data(), 3, ncat.data(), 3);
  EXPECT_EQ(ncat, (IV{1, 0, 2, 9}));
  IV over = {0, 3}, under = {-1};
  EXPECT_FATAL(countcat(over.data(), 2, ncat.data(), 3), "(countcat) bounds error\n");
  EXPECT_FATAL(countcat(under.data(), 1, ncat.data(), 3), "(countcat) bounds error\n");
}

TEST(VsubsReductions, LinearSearches) {
  IV a = {5, 2, 5};
  EXPECT_EQ(findfirst(a.data(), 3, 5), 0);
  EXPECT_EQ(findlast(a.data(), 3, 5), 2);
  EXPECT_EQ(findfirst(a.data(), 3, 9), -1);
  EXPECT_EQ(findlast(a.data(), 3, 9), -1);
  EXPECT_EQ(findfirst(a.data(), 0, 5), -1);
  EXPECT_EQ(findlast(a.data(), 0, 5), -1);
  std::vector<long> l = {1L << 40, 7, 1L << 40};
  EXPECT_EQ(findfirstl(l.data(), 3, 1L << 40), 0);
  EXPECT_EQ(findfirstl(l.data(), 3, 8), -1);
  std::vector<unsigned int> u = {4000000000u, 1, 4000000000u};
  EXPECT_EQ(findfirstu(u.data(), 3, 4000000000u), 0);
  EXPECT_EQ(findlastu(u.data(), 3, 4000000000u), 2);
  EXPECT_EQ(findlastu(u.data(), 3, 2u), -1);
}

TEST(VsubsReductions, BinarySearch) {
  // Up to 12 elements it is a linear scan: first occurrence, and unsorted input works.
  IV small = {9, 3, 3, 7, 1, 3, 0, 2, 2, 5, 8, 4};
  for (int v = -1; v <= 10; ++v) EXPECT_EQ(binsearch(small.data(), 12, v), findfirst(small.data(), 12, v)) << v;
  EXPECT_EQ(binsearch(small.data(), 0, 9), -1);

  IV seq(20);
  for (int i = 0; i < 20; ++i) seq[i] = i;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(binsearch(seq.data(), 20, i), i);
  EXPECT_EQ(binsearch(seq.data(), 20, -1), -1);
  EXPECT_EQ(binsearch(seq.data(), 20, 20), -1);

  IV fours(20, 4);
  EXPECT_EQ(binsearch(fours.data(), 20, 4), 10);

  IV mixed;
  mixed.insert(mixed.end(), 5, 1);
  mixed.insert(mixed.end(), 10, 2);
  mixed.insert(mixed.end(), 10, 3);
  struct {
    int val, want;
  } cases[] = {{2, 12}, {3, 15}, {1, 0}, {0, -1}, {4, -1}};
  for (const auto &t : cases) EXPECT_EQ(binsearch(mixed.data(), 25, t.val), t.want) << t.val;

  // Odd gaps: a missing value inside the range.
  IV evens(31);
  for (int i = 0; i < 31; ++i) evens[i] = 2 * i;
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(binsearch(evens.data(), 31, 2 * i), i);
    EXPECT_EQ(binsearch(evens.data(), 31, 2 * i + 1), -1);
  }
}

}  // namespace
