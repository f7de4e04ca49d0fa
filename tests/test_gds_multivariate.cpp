// Deviates built on the normal one: multivariate normal, Wishart, t, truncated normal,
// power law. Stream order, fatal paths, and moments or fitted distributions.
#include <cmath>
#include <vector>

#include "gauss.h"
#include "gds.h"
#include "statsubs.h"
#include "testing.h"

namespace {

using Mat = std::vector<double>;

// Leaves no normal deviate held over, whatever earlier tests did.
void clear_held() {
  // A call that draws raw values leaves the second deviate of its pair held, so one more call uses
  // it up; a call that draws none has just handed out the held one. Callers seed afterwards
  // because this moves the stream.
  if (bt::raw_values_consumed(1, [] { gauss(); }) > 0) gauss();
}

TEST(Genmultgauss, IdentityCovarianceGivesPlainDeviatesInRowOrder) {
  constexpr int num = 4, n = 3;
  Mat id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  clear_held();
  bt::seed_stream(11);
  Mat want(num * n);
  for (double &z : want) z = gauss();
  // Seeding restores the raw stream only; a deviate still held would shift the whole second
  // sequence by one.
  clear_held();
  bt::seed_stream(11);
  Mat r(num * n);
  genmultgauss(r.data(), num, n, id.data());
  // Exact equality holds because the identity's factor only multiplies by 1 and adds 0, neither of
  // which rounds.
  EXPECT_EQ(r, want);
  // Same stream use as drawing the deviates directly.
  clear_held();
  const long direct = bt::raw_values_consumed(11, [] {
    double z[num * n];
    gaussa(z, num * n);
  });
  clear_held();
  EXPECT_EQ(bt::raw_values_consumed(11, [&] { genmultgauss(r.data(), num, n, id.data()); }),
            direct);
}

TEST(Genmultgauss, EachRowIsTheFactorTimesItsDeviates) {
  Mat covar = {4, 2, 2, 3};  // L = (2, 0; 1, sqrt 2)
  clear_held();
  bt::seed_stream(23);
  Mat z(6);
  for (double &v : z) v = gauss();
  clear_held();
  bt::seed_stream(23);
  Mat r(6);
  genmultgauss(r.data(), 3, 2, covar.data());
  // Row k uses deviates 2k and 2k + 1. The first column depends on z0 alone because L is lower
  // triangular: z0 = 1, z1 = 0 gives the row (2, 1).
  for (int row = 0; row < 3; ++row) {
    const double z0 = z[2 * row], z1 = z[2 * row + 1];
    EXPECT_EQ(r[2 * row], 2.0 * z0) << row;
    EXPECT_EQ(r[2 * row + 1], std::sqrt(2.0) * z1 + z0) << row;
  }
  EXPECT_EQ(covar, (Mat{4, 2, 2, 3}));
}

TEST(Genmultgauss, SampleMomentsMatchTheCovariance) {
  constexpr int n = 3, num = 200000;
  Mat covar = {2.0, 0.6, -0.4, 0.6, 1.0, 0.3, -0.4, 0.3, 1.5};
  clear_held();
  bt::seed_stream(31337);
  std::vector<double> r(static_cast<size_t>(num) * n);
  genmultgauss(r.data(), num, n, covar.data());
  for (int i = 0; i < n; ++i) {
    double mean = 0.0;
    for (int k = 0; k < num; ++k) mean += r[k * n + i];
    mean /= num;
    EXPECT_NEAR(mean, 0.0, 5.0 * std::sqrt(covar[i * n + i] / num)) << i;
    for (int j = 0; j < n; ++j) {
      double c = 0.0;
      for (int k = 0; k < num; ++k) c += r[k * n + i] * r[k * n + j];
      c /= num;
      // For zero-mean normals the product x_i x_j has variance s_ii s_jj + s_ij^2. Entry (0, 0)
      // gives sqrt((4 + 4) / 200000) = 0.0063, so its tolerance is about 0.032.
      const double sd = std::sqrt(
          (covar[i * n + i] * covar[j * n + j] + covar[i * n + j] * covar[i * n + j]) / num);
      EXPECT_NEAR(c, covar[i * n + j], 5.0 * sd) << i << "," << j;
    }
  }
}

TEST(GenmultgaussDeathTest, CovarianceThatIsNotPositiveDefiniteIsFatal) {
  // Symmetric, but the second pivot is 1 - 2 * 2 = -3, which has no real square root.
  Mat bad = {1, 2, 2, 1};
  Mat r(2);
  EXPECT_FATAL(genmultgauss(r.data(), 1, 2, bad.data()),
               "(cholesky) matrix not positive definite\n");
}

TEST(Raninvwis, OneDimensionScalesOneChiSquare) {
  Mat s = {2.5};
  clear_held();
  bt::seed_stream(5);
  // With d = 1 there is no entry below the diagonal, so no normal is drawn and none needs clearing
  // between the seedings.
  const double chi = ranchi(7);
  bt::seed_stream(5);
  Mat w(1);
  EXPECT_EQ(raninvwis(w.data(), 7, 1, s.data()), 0.0);
  EXPECT_DOUBLE_EQ(w[0], 2.5 * chi);
  EXPECT_EQ(bt::raw_values_consumed(5, [&] { raninvwis(w.data(), 7, 1, s.data()); }),
            bt::raw_values_consumed(5, [] { ranchi(7); }));
}

// With identity scale the deviate is b = A A^T itself; the draws come row by row,
// the chi-square of a row first and then its normals.
TEST(Raninvwis, DrawsRowByRowAndFormsBartlettsProduct) {
  constexpr int t = 6, d = 3;
  Mat id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  auto draws = [] {
    double v[d], nn[d][d] = {};
    for (int i = 0; i < d; ++i) {
      // The degrees of freedom fall by one per row: 6, 5, 4. The rows take 0, 1 and 2 normals;
      // that odd total leaves one held, hence clear_held before each run below.
      v[i] = ranchi(t - i);
      for (int j = 0; j < i; ++j) nn[i][j] = nn[j][i] = gauss();
    }
    // A: sqrt(v) on the diagonal, the normals below it.
    double a[d][d] = {};
    for (int i = 0; i < d; ++i) {
      a[i][i] = std::sqrt(v[i]);
      for (int j = 0; j < i; ++j) a[i][j] = nn[i][j];
    }
    Mat b(d * d);
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j) {
        double sum = 0.0;
        for (int k = 0; k < d; ++k) sum += a[i][k] * a[j][k];
        b[i * d + j] = sum;
      }
    return b;
  };
  for (unsigned int seed : {2u, 71u, 404u}) {
    clear_held();
    bt::seed_stream(seed);
    const Mat want = draws();
    clear_held();
    bt::seed_stream(seed);
    Mat w(d * d);
    raninvwis(w.data(), t, d, id.data());
    // The factor 1 + |want| makes the tolerance absolute for entries near zero and relative for
    // large ones.
    for (int i = 0; i < d * d; ++i) EXPECT_NEAR(w[i], want[i], 1e-12 * (1 + std::fabs(want[i])));
    clear_held();
    const long expected = bt::raw_values_consumed(seed, [&] { draws(); });
    clear_held();
    EXPECT_EQ(bt::raw_values_consumed(seed, [&] { raninvwis(w.data(), t, d, id.data()); }),
              expected);
  }
}

TEST(Raninvwis, MeanIsDegreesOfFreedomTimesScale) {
  constexpr int t = 5, d = 3, reps = 40000;
  Mat s = {2.0, 0.5, 0.3, 0.5, 1.0, -0.2, 0.3, -0.2, 1.5};
  Mat sum(d * d, 0.0), w(d * d);
  clear_held();
  bt::seed_stream(8080);
  for (int r = 0; r < reps; ++r) {
    raninvwis(w.data(), t, d, s.data());
    for (int i = 0; i < d * d; ++i) sum[i] += w[i];
  }
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) {
      // A Wishart entry has variance t (s_ij^2 + s_ii s_jj). For (0, 0) that is 5 * (4 + 4) = 40,
      // so the average of 40000 deviates has a standard error of 0.032 around a mean of 10.
      const double var = t * (s[i * d + j] * s[i * d + j] + s[i * d + i] * s[j * d + j]);
      EXPECT_NEAR(sum[i * d + j] / reps, t * s[i * d + j], 5.0 * std::sqrt(var / reps))
          << i << "," << j;
    }
}

TEST(RaninvwisDeathTest, TooFewDegreesOfFreedomIsFatal) {
  Mat s(9, 0.0), w(9);
  // The identity scale can be factored, which leaves t = 2 below d = 3 as the cause of failure.
  s[0] = s[4] = s[8] = 1.0;
  EXPECT_FATAL(raninvwis(w.data(), 2, 3, s.data()), "(raninvwis) d.o.f. too small 2 3\n");
}

TEST(Rant, GammaFirstThenNormal) {
  for (double df : {1.0, 3.0, 7.5}) {
    clear_held();
    bt::seed_stream(99);
    const double y = rangam(df / 2.0);
    const double z = gauss();
    clear_held();
    bt::seed_stream(99);
    // Twice a gamma deviate of shape df / 2 is a chi-square with df degrees, so this is z /
    // sqrt(2y / df) rearranged. The comparison is exact, so the order of operations matters.
    EXPECT_EQ(rant(df), (z * std::sqrt(df / 2.0)) / std::sqrt(y)) << df;
    clear_held();
    const long expected = bt::raw_values_consumed(99, [df] {
      rangam(df / 2.0);
      gauss();
    });
    clear_held();
    EXPECT_EQ(bt::raw_values_consumed(99, [df] { rant(df); }), expected) << df;
  }
}

TEST(Rant, MeanAndVariance) {
  // The fourth moment is finite only for df > 4. At 10 the variance is 1.25 and the fourth moment
  // 300 / 48 = 6.25, so the variance tolerance is 5 * sqrt(4.6875 / 400000), about 0.017.
  constexpr double df = 10.0;
  constexpr int n = 400000;
  clear_held();
  bt::seed_stream(4242);
  double sum = 0.0, sum2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = rant(df);
    sum += x;
    sum2 += x * x;
  }
  const double mean = sum / n;
  const double var = sum2 / n - mean * mean;
  const double want_var = df / (df - 2.0);
  // Fourth moment of t: 3 df^2 / ((df - 2)(df - 4)).
  const double m4 = 3.0 * df * df / ((df - 2.0) * (df - 4.0));
  EXPECT_NEAR(mean, 0.0, 5.0 * std::sqrt(want_var / n));
  EXPECT_NEAR(var, want_var, 5.0 * std::sqrt((m4 - want_var * want_var) / n));
}

TEST(RantDeathTest, DegreesOfFreedomMustBePositive) {
  EXPECT_FATAL(rant(0.0), "(rant)     0.000\n");
  EXPECT_FATAL(rant(-1.0), "(rant)    -1.000\n");
}

TEST(Rantruncnorm, InvertsOneUniformWithinTheTail) {
  for (unsigned int seed : {1u, 2u, 3u}) {
    bt::seed_stream(seed);
    const double u = drand2();
    bt::seed_stream(seed);
    // The product is uniform over the tail area above 1, about 0.159, and zprob turns an area back
    // into its bound: u = 0.5 gives about 1.41.
    EXPECT_EQ(rantruncnorm(1.0, 1), zprob(u * ntail(1.0)));
    bt::seed_stream(seed);
    // The lower side mirrors the upper one: x < 0.5 is the same as -x > -0.5.
    EXPECT_EQ(rantruncnorm(0.5, 0), -zprob(u * ntail(-0.5)));
    EXPECT_EQ(bt::raw_values_consumed(seed, [] { rantruncnorm(1.0, 1); }), 2);
    EXPECT_EQ(bt::raw_values_consumed(seed, [] { rantruncnorm(1.0, 0); }), 2);
    // The uniform is drawn even where the bound itself is the result, so stream use does not
    // depend on the bound.
    EXPECT_EQ(bt::raw_values_consumed(seed, [] { rantruncnorm(60.0, 1); }), 2);
  }
}

TEST(Rantruncnorm, StaysOnItsSideOfTheBound) {
  bt::seed_stream(17);
  for (int i = 0; i < 20000; ++i) {
    EXPECT_GT(rantruncnorm(1.0, 1), 1.0);
    EXPECT_LT(rantruncnorm(1.0, 0), 1.0);
  }
}

TEST(Rantruncnorm, ZeroTailGivesFiftyOrTheBound) {
  bt::seed_stream(3);
  // The normal tail beyond 45 is smaller than the smallest double, leaving no area to invert. The
  // result is then the larger of 50 and the bound, with signs reversed on the lower side.
  EXPECT_EQ(rantruncnorm(45.0, 1), 50.0);
  EXPECT_EQ(rantruncnorm(60.0, 1), 60.0);
  EXPECT_EQ(rantruncnorm(-45.0, 0), -50.0);
  EXPECT_EQ(rantruncnorm(-60.0, 0), -60.0);
}

TEST(Rantruncnorm, FitsTheTruncatedNormal) {
  const double lo = 1.0;
  const double tail = ntail(lo);
  std::vector<double> probs;
  constexpr int bins = 24;  // width 0.125 from 1 to 4, then the rest
  for (int b = 0; b < bins; ++b)
    probs.push_back((ntail(lo + 0.125 * b) - ntail(lo + 0.125 * (b + 1))) / tail);
  probs.push_back(ntail(lo + 0.125 * bins) / tail);
  bt::seed_stream(2718);
  bt::expect_fits(
      [&] {
        const int b = static_cast<int>(std::floor((rantruncnorm(lo, 1) - lo) / 0.125));
        // Bin 24 collects everything from 4 up, matching the last entry of probs. A deviate of 1.3
        // gives 2.4 and falls in bin 2.
        return b < bins ? b : bins;
      },
      probs, 100000);
}

TEST(Samppow, BoundsAndStreamUse) {
  EXPECT_EQ(bt::raw_values_consumed(6, [] { EXPECT_EQ(samppow(2.0, 3.0, 3.0), 3.0); }), 0);
  EXPECT_EQ(bt::raw_values_consumed(6, [] { samppow(1.0, 2.0, 5.0); }), 2);
  for (unsigned int seed : {6u, 7u, 8u}) {
    bt::seed_stream(seed);
    const double fwd = samppow(1.0, 2.0, 5.0);
    bt::seed_stream(seed);
    EXPECT_EQ(samppow(1.0, 5.0, 2.0), fwd);
    // From zero: b u^(1/(e + 1)).
    bt::seed_stream(seed);
    const double u = drand2();
    bt::seed_stream(seed);
    // With e = 2 the power is 1/3, hence the cube root: u = 0.125 gives 4 * 0.5 = 2.
    EXPECT_NEAR(samppow(2.0, 0.0, 4.0), 4.0 * std::cbrt(u), 1e-14);
  }
}

TEST(Samppow, FitsItsDistribution) {
  struct Case {
    double e, a, b;
  };
  // Uniform on [2, 5), and density proportional to x^2 on [1, 3].
  for (const Case &c : {Case{0.0, 2.0, 5.0}, Case{2.0, 1.0, 3.0}, Case{-0.5, 0.0, 2.0}}) {
    constexpr int bins = 20;
    // Since e > -1, ee is positive and the integral stays finite from a = 0, where the third
    // case's density x^-0.5 is unbounded. For e = 2 on [1, 3] the first bin has probability (1.1^3
    // - 1) / 26 = 0.0127.
    const double ee = c.e + 1.0;
    auto cdf = [&](double x) {
      return (std::pow(x, ee) - std::pow(c.a, ee)) / (std::pow(c.b, ee) - std::pow(c.a, ee));
    };
    const double w = (c.b - c.a) / bins;
    std::vector<double> probs;
    for (int k = 0; k < bins; ++k) probs.push_back(cdf(c.a + w * (k + 1)) - cdf(c.a + w * k));
    bt::seed_stream(1234);
    bt::expect_fits(
        [&] {
          const double x = samppow(c.e, c.a, c.b);
          EXPECT_GE(x, c.a);
          EXPECT_LE(x, c.b);
          const int k = static_cast<int>(std::floor((x - c.a) / w));
          // A value equal to b gives k = 20, so it is moved into the last bin.
          return k < 0 ? 0 : (k >= bins ? bins - 1 : k);
        },
        probs, 50000);
  }
}

TEST(SamppowDeathTest, ExponentMustExceedMinusOne) {
  // At -1 itself the power 1/(e + 1) would divide by zero, so the limit is excluded too.
  EXPECT_FATAL(samppow(-1.0, 1.0, 2.0), "e must be > -1 \n");
  EXPECT_FATAL(samppow(-3.0, 1.0, 2.0), "e must be > -1 \n");
}

}  // namespace
