// Matrix products, standardisation, Cholesky factorisation and its solvers, elimination.
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "linsubs.h"
#include "testing.h"

namespace {

using Mat = std::vector<double>;

Mat product(const Mat &b, const Mat &c, int a1, int a2, int a3) {
  Mat a(a1 * a3);
  mulmat(a.data(), const_cast<double *>(b.data()), const_cast<double *>(c.data()), a1, a2, a3);
  return a;
}

TEST(Mulmat, RectangularProduct) {
  const Mat b = {1, 2, 3, 4, 5, 6};     // 2 x 3
  const Mat c = {7, 8, 9, 10, 11, 12};  // 3 x 2
  EXPECT_EQ(product(b, c, 2, 3, 2), (Mat{58, 64, 139, 154}));
  EXPECT_EQ(product(c, b, 3, 2, 3), (Mat{39, 54, 69, 49, 68, 87, 59, 82, 105}));
}

TEST(Mulmat, OutputMayAliasEitherFactor) {
  Mat b = {1, 2, 3, 4};
  Mat c = {0, 1, 1, 0};
  const Mat want_bc = {2, 1, 4, 3};
  const Mat want_cb = {3, 4, 1, 2};
  Mat a = b;
  mulmat(a.data(), a.data(), c.data(), 2, 2, 2);
  EXPECT_EQ(a, want_bc);
  a = c;
  mulmat(a.data(), b.data(), a.data(), 2, 2, 2);
  EXPECT_EQ(a, want_bc);
  a = c;
  mulmat(a.data(), a.data(), b.data(), 2, 2, 2);
  EXPECT_EQ(a, want_cb);
  a = b;
  mulmat(a.data(), a.data(), a.data(), 2, 2, 2);
  EXPECT_EQ(a, (Mat{7, 10, 15, 22}));
}

TEST(Mulmat, TermsAreAddedInIncreasingInnerIndex) {
  // 1 + 1e16 - 1e16 is 0 in this order; the reverse order would give 1.
  Mat b = {1.0, 1e16, -1e16};
  Mat c = {1.0, 1.0, 1.0};
  EXPECT_EQ(product(b, c, 1, 3, 1), (Mat{0.0}));
}

TEST(Imulmat, ProductAndWrapAround) {
  std::vector<int> b = {1, 2, 3, 4};
  std::vector<int> c = {5, 6, 7, 8};
  std::vector<int> a(4);
  imulmat(a.data(), b.data(), c.data(), 2, 2, 2);
  EXPECT_EQ(a, (std::vector<int>{19, 22, 43, 50}));
  imulmat(b.data(), b.data(), b.data(), 2, 2, 2);
  EXPECT_EQ(b, (std::vector<int>{7, 10, 15, 22}));
  int col[2] = {65536, INT_MAX};
  int factor = 65536;
  int out[2] = {0, 0};
  imulmat(out, col, &factor, 2, 1, 1);
  EXPECT_EQ(out[0], 0);       // 2^32 wraps to 0
  EXPECT_EQ(out[1], -65536);  // (2^31 - 1) 2^16 wraps to -2^16
}

TEST(Bal, StandardisesToMeanZeroAndMeanSquareOne) {
  Mat b = {1, 2, 3, 4};
  Mat a(4);
  bal(a.data(), b.data(), 4);
  const double scale = 1.0 / std::sqrt(1.25);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], (b[i] - 2.5) * scale) << i;
  EXPECT_EQ(b, (Mat{1, 2, 3, 4}));
  bal(b.data(), b.data(), 4);  // in place
  EXPECT_EQ(b, a);
  Mat k = {3, 3, 3};
  bal(k.data(), k.data(), 3);
  for (double x : k) EXPECT_TRUE(std::isnan(x));
}

TEST(Choldc, FactorsTheTwoByTwoExample) {
  Mat a = {4, 2, 2, 3};
  double p[2];
  EXPECT_EQ(choldc(a.data(), 2, p), 1);
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[1], std::sqrt(2.0));
  EXPECT_EQ(a, (Mat{4, 2, 1, 3}));  // only the strict lower part is written
}

TEST(Choldc, ReadsOnlyTheUpperTriangle) {
  Mat a = {4, 2, -99, 3};
  double p[2];
  EXPECT_EQ(choldc(a.data(), 2, p), 1);
  EXPECT_EQ(a[2], 1.0);
  EXPECT_EQ(p[1], std::sqrt(2.0));
}

TEST(Choldc, StopsAtTheFirstPivotThatIsNotPositive) {
  // Row 0 is finished, row 1 fails (1 - 2*2 < 0), row 2 is never reached.
  Mat a = {1, 2, 0, 2, 1, 0, 7, 8, 1};
  double p[3] = {-1, -1, -1};
  EXPECT_EQ(choldc(a.data(), 3, p), -1);
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], -1.0);
  EXPECT_EQ(p[2], -1.0);
  EXPECT_EQ(a, (Mat{1, 2, 0, 2, 1, 0, 0, 8, 1}));
  // A zero pivot fails as well.
  Mat s = {1, 1, 1, 1};
  double q[2];
  EXPECT_EQ(choldc(s.data(), 2, q), -1);
}

TEST(Cholsl, SolvesInPlaceOfTheRightSide) {
  Mat a = {4, 2, 2, 3};
  double p[2];
  ASSERT_EQ(choldc(a.data(), 2, p), 1);
  double b[2] = {2, 1};
  double x[2];
  cholsl(a.data(), 2, p, b, x);
  EXPECT_DOUBLE_EQ(x[0], 0.5);
  EXPECT_NEAR(x[1], 0.0, 1e-15);
  cholsl(a.data(), 2, p, b, b);
  EXPECT_EQ(b[0], x[0]);
  EXPECT_EQ(b[1], x[1]);
}

TEST(Solvit, SolvesOrReportsAMatrixThatIsNotPositiveDefinite) {
  Mat prod = {4, 2, 2, 3};
  double rhs[2] = {2, 1};
  double ans[2] = {9, 9};
  EXPECT_EQ(solvit(prod.data(), rhs, 2, ans), 1);
  EXPECT_DOUBLE_EQ(ans[0], 0.5);
  EXPECT_NEAR(ans[1], 0.0, 1e-15);
  EXPECT_EQ(prod, (Mat{4, 2, 2, 3}));
  EXPECT_EQ(rhs[0], 2.0);

  Mat bad = {1, 2, 2, 1};
  double ans2[2] = {9, 9};
  EXPECT_EQ(solvit(bad.data(), rhs, 2, ans2), -1);
  EXPECT_EQ(ans2[0], 9.0);
  EXPECT_EQ(ans2[1], 9.0);
  EXPECT_EQ(bad, (Mat{1, 2, 2, 1}));
}

TEST(Pdinv, InverseAndLogDeterminant) {
  Mat coeff = {4, 2, 2, 3};
  Mat cinv(4);
  EXPECT_NEAR(pdinv(cinv.data(), coeff.data(), 2), std::log(8.0), 1e-15);
  EXPECT_NEAR(cinv[0], 0.375, 1e-15);
  EXPECT_NEAR(cinv[1], -0.25, 1e-15);
  EXPECT_NEAR(cinv[2], -0.25, 1e-15);
  EXPECT_NEAR(cinv[3], 0.5, 1e-15);
  EXPECT_EQ(cinv[1], cinv[2]);
  EXPECT_EQ(coeff, (Mat{4, 2, 2, 3}));
  EXPECT_NEAR(pdinv(nullptr, coeff.data(), 2), 2.0794415416798357, 1e-15);
}

TEST(Pdinv, ThreeByThreeInverse) {
  Mat coeff = {6, 2, 1, 2, 5, 2, 1, 2, 4};  // determinant 83
  Mat cinv(9);
  EXPECT_NEAR(pdinv(cinv.data(), coeff.data(), 3), std::log(83.0), 1e-14);
  const Mat id = product(coeff, cinv, 3, 3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(id[i * 3 + j], i == j ? 1.0 : 0.0, 1e-14);
}

TEST(PdinvDeathTest, MatrixNotPositiveDefiniteIsFatal) {
  Mat bad = {1, 2, 2, 1};
  Mat cinv(4);
  EXPECT_FATAL(pdinv(cinv.data(), bad.data(), 2), "(vlog): negative or zero value 0\n");
}

TEST(Cholesky, FullLowerFactor) {
  Mat a = {4, 2, 2, 3};
  Mat cf = {9, 9, 9, 9};
  cholesky(cf.data(), a.data(), 2);
  EXPECT_EQ(cf, (Mat{2, 0, 1, std::sqrt(2.0)}));
  EXPECT_EQ(a, (Mat{4, 2, 2, 3}));

  Mat a3 = {6, 2, 1, 2, 5, 2, 1, 2, 4};
  Mat l(9);
  cholesky(l.data(), a3.data(), 3);
  EXPECT_EQ(l[1], 0.0);
  EXPECT_EQ(l[2], 0.0);
  EXPECT_EQ(l[5], 0.0);
  Mat lt(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lt[j * 3 + i] = l[i * 3 + j];
  const Mat back = product(l, lt, 3, 3, 3);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], a3[i], 1e-14) << i;
}

TEST(CholeskyDeathTest, MatrixNotPositiveDefiniteIsFatal) {
  Mat bad = {1, 2, 2, 1};
  Mat cf(4);
  EXPECT_FATAL(cholesky(cf.data(), bad.data(), 2), "(cholesky) matrix not positive definite\n");
  Mat singular = {0, 0, 0, 1};
  EXPECT_FATAL(cholesky(cf.data(), singular.data(), 2),
               "(cholesky) matrix not positive definite\n");
}

TEST(Pmat, PrintsDiagonalAndElements) {
  Mat a = {4, 2, 2, 3};
  testing::internal::CaptureStdout();
  pmat(a.data(), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "pmat:\n"
            "diag     0     4.000\n"
            "    4.000     2.000 \n"
            "diag     1     3.000\n"
            "    2.000     3.000 \n"
            "\n\n");
}

TEST(Pmat, OrderTenShowsItsElementsWithALineBreakBeforeColumnNine) {
  Mat a(100, 0.0);
  for (int i = 0; i < 10; ++i) a[i * 10 + i] = i + 1;
  testing::internal::CaptureStdout();
  pmat(a.data(), 10);
  const std::string out = testing::internal::GetCapturedStdout();
  std::string row0 = "diag     0     1.000\n    1.000 ";
  for (int j = 1; j < 9; ++j) row0 += "    0.000 ";
  row0 += "\n    0.000 \n";
  EXPECT_EQ(out.substr(0, 6 + row0.size()), "pmat:\n" + row0);
  EXPECT_NE(out.find("diag     9    10.000\n"), std::string::npos);
  EXPECT_NE(out.find("\n   10.000 \n\n\n"), std::string::npos);
}

TEST(Setcalcdet, ReturnsItsValue) {
  EXPECT_EQ(setcalcdet(1), 1);
  EXPECT_EQ(setcalcdet(0), 0);
}

struct Elimination {
  int n;
  Mat a;
  Mat b;
  Mat x;
};

TEST(Linsolv, SolvesWithPartialPivoting) {
  const Elimination cases[] = {
      {2, {1, 2, 3, 4}, {5, 6}, {-4, 4.5}},                        // rows exchanged, pivot 3
      {3, {1, 0, 0, -5, 1, 0, 0, 0, 1}, {1, 0, 0}, {1, 5, 0}},     // pivot -5, largest magnitude
      {1, {2}, {6}, {3}},
      {3, {2, 1, -1, -3, -1, 2, -2, 1, 2}, {8, -11, -3}, {2, 3, -1}},
  };
  for (const Elimination &c : cases) {
    Mat a = c.a;
    Mat b = c.b;
    Mat x(c.n, 99.0);
    EXPECT_EQ(linsolv(c.n, a.data(), b.data(), x.data()), 0);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(x[i], c.x[i], 1e-14) << c.n << " " << i;
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

TEST(Linsolv, ReportsASingularMatrixWithoutWritingTheSolution) {
  const Elimination cases[] = {
      {2, {0, 0, 0, 1}, {1, 1}, {}},  // no pivot in the first column
      {2, {1, 2, 2, 4}, {1, 2}, {}},  // singular only at the last pivot
      {1, {0}, {1}, {}},
      {3, {1, 2, 3, 2, 4, 6, 1, 1, 1}, {1, 2, 3}, {}},
  };
  for (const Elimination &c : cases) {
    Mat a = c.a;
    Mat b = c.b;
    Mat x(c.n, 99.0);
    EXPECT_EQ(linsolv(c.n, a.data(), b.data(), x.data()), 1) << c.n;
    for (double v : x) EXPECT_EQ(v, 99.0);
    EXPECT_EQ(a, c.a);
  }
}

}  // namespace
