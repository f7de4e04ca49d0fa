/*
 * Checks the discrete samplers: table and weighted draws, pairs, permutations, Ewens partitions,
 * multinomial, Dirichlet and hypergeometric deviates. Two kinds of test recur. Replay tests seed
 * the shared stream, rebuild the result from raw values or simpler deviates, and compare it, often
 * with the count of values taken; fit tests draw many times and compare frequencies or means with
 * computed probabilities. Since each draw moves the one stream, a replay must seed again before
 * the call it is compared with.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "gds.h"
#include "statsubs.h"
#include "testing.h"
#include "vsubs.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::StrEq;

// A seed whose first drand2 lies above lo.
unsigned int seed_with_uniform_above(double lo, double *u) {
  // Tries seeds in turn until one fits, so lo must be well below 1 or the search may not end. The
  // stream is left one drand2 past the seed, and callers seed again before they draw.
  for (unsigned int s = 1;; ++s) {
    bt::seed_stream(s);
    *u = drand2();
    if (*u > lo) return s;
  }
}

// One printf-formatted double.
std::string fmt(const char *f, double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, x);
  return buf;
}

TEST(Randis, ExhaustedTableReportsAndReturnsTheLastIndex) {
  // Runs in a fresh process so that this is the first randis call of the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  double u = 0.0;
  const unsigned int seed = seed_with_uniform_above(0.45, &u);
  // The table sums to 0.4 and u exceeds 0.45, so a remainder above 0.05 is left after both
  // entries. Subtracting in two steps repeats the rounding of the walk through the table, which
  // matters for the printed digits.
  const double t = (u - 0.2) - 0.2;
  const std::string table = "    0.200     0.200 \n";
  // The leading "1" is the returned index, the last of two. The position and the zzrand lines are
  // expected from the first call and not from the second, which is why the process must be fresh.
  const std::string first = "1\n" + fmt("pos t: %15.9f\n", t) + "zzrand    0     0.200\nzzrand    1     0.200\n" +
                            "probable bug (randis)\n" + table;
  const std::string later = "1\nprobable bug (randis)\n" + table;
  // Death tests match what the child writes to stderr, so the output of randis is captured from
  // stdout and passed on there. The thread-safe style runs the test again in a new process, where
  // the seed search finds the same seed.
  auto child = [&] {
        double a[] = {0.2, 0.2};
        bt::seed_stream(seed);
        ::testing::internal::CaptureStdout();
        const int r1 = randis(a, 2);
        const std::string out1 = ::testing::internal::GetCapturedStdout();
        bt::seed_stream(seed);
        ::testing::internal::CaptureStdout();
        const int r2 = randis(a, 2);
        const std::string out2 = ::testing::internal::GetCapturedStdout();
        std::fprintf(stderr, "%d\n%s%d\n%s", r1, out1.c_str(), r2, out2.c_str());
        // Ends the child with the code that EXPECT_EXIT waits for; returning would count as a
        // failure.
        std::exit(0);
  };
  EXPECT_EXIT(child(), ExitedWithCode(0), StrEq(first + later));
}

TEST(Randis, OneUniformPerCallAndPrefixExhaustedExactly) {
  double u = 0.0;
  const unsigned int seed = seed_with_uniform_above(0.3, &u);
  // The first entry equals the uniform: t reaches exactly 0 there and index 0 is chosen.
  double a[] = {u, 0.0, 1.0 - u};
  bt::seed_stream(seed);
  EXPECT_EQ(randis(a, 3), 0);
  // After the first entry the remainder is u - u / 4, computed just as the second entry is, so the
  // difference is exactly 0 and index 1 is chosen.
  double b[] = {u / 4, u - u / 4, 1.0};
  long used = bt::raw_values_consumed(seed, [&] { EXPECT_EQ(randis(b, 3), 1); });
  EXPECT_EQ(used, 2);
}

TEST(Randis, FrequenciesFollowTheTable) {
  bt::seed_stream(11);
  std::vector<double> p = {0.1, 0.45, 0.05, 0.3, 0.1};
  bt::expect_fits([&] { return randis(p.data(), 5); }, p, 40000);
}

TEST(Ransamp, SingleWeightWritesZerosAndDrawsNothing) {
  // The sevens show that the zeros are really written and not left over.
  int samp[4] = {7, 7, 7, 7};
  double p[] = {3.0};
  EXPECT_EQ(bt::raw_values_consumed(5, [&] { ransamp(samp, 4, p, 1); }), 0);
  for (int s : samp) EXPECT_EQ(s, 0);
}

TEST(Ransamp, OneUniformPerSampleAndFrequenciesProportionalToWeights) {
  double two[] = {1.0, 3.0};
  std::vector<int> samp(50);
  EXPECT_EQ(bt::raw_values_consumed(3, [&] { ransamp(samp.data(), 50, two, 2); }), 100);

  struct Case {
    std::vector<double> w;
  };
  // The second table sums to 8, giving 0.0625, 0.5, 0, 0.1875 and 0.25; its zero weight must never
  // be drawn.
  const Case cases[] = {{{1.0, 3.0}}, {{0.5, 4.0, 0.0, 1.5, 2.0}}, {{2.0, 2.0, 2.0}}};
  bt::seed_stream(21);
  for (const Case &c : cases) {
    std::vector<double> w = c.w;
    const double total = std::accumulate(w.begin(), w.end(), 0.0);
    std::vector<double> probs;
    for (double x : w) probs.push_back(x / total);
    const int n = 30000;
    std::vector<int> out(n);
    ransamp(out.data(), n, w.data(), static_cast<int>(w.size()));
    // The samples are drawn in one batch and handed out one by one, so the fit must ask for no
    // more than n of them.
    int next = 0;
    bt::expect_fits([&] { return out[next++]; }, probs, n);
  }
}

TEST(Pick2, SmallRangeIsFatal) {
  int k1, k2;
  // Two different indices need a range of at least 2; with less, drawing until they differ would
  // never end.
  EXPECT_FATAL(pick2(1, &k1, &k2), "bad pick2 call\n");
  EXPECT_FATAL(pick2(0, &k1, &k2), "bad pick2 call\n");
}

TEST(Pick2, TakesRawValuesInPairsUntilTheyDiffer) {
  for (int n : {2, 3, 10}) {
    for (unsigned int seed = 1; seed <= 20; ++seed) {
      bt::seed_stream(seed);
      long l1, l2, used = 0;
      do {
        // A pair that collides is dropped whole: both values are drawn afresh, rather than the
        // second alone.
        l1 = bt::raw_value() % n;
        l2 = bt::raw_value() % n;
        used += 2;
      } while (l1 == l2);
      int k1 = -1, k2 = -1;
      EXPECT_EQ(bt::raw_values_consumed(seed, [&] { pick2(n, &k1, &k2); }), used);
      EXPECT_EQ(k1, l1);
      EXPECT_EQ(k2, l2);
      EXPECT_NE(k1, k2);
    }
  }
}

TEST(Ranperm, SwapsWithRawValuesFromTheTop) {
  int one[] = {42};
  EXPECT_EQ(bt::raw_values_consumed(4, [&] { ranperm(one, 1); }), 0);
  EXPECT_EQ(one[0], 42);

  const unsigned int seed = 8;
  bt::seed_stream(seed);
  int expect[] = {0, 1, 2, 3, 4, 5};
  // Position l - 1 is swapped with one of the l positions up to and including itself. For six
  // items l runs from 6 to 2, which takes five raw values; position 0 needs no draw.
  for (int l = 6; l >= 2; --l) std::swap(expect[l - 1], expect[bt::raw_value() % l]);
  int a[] = {0, 1, 2, 3, 4, 5};
  EXPECT_EQ(bt::raw_values_consumed(seed, [&] { ranperm(a, 6); }), 5);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], expect[i]);
}

TEST(Ranperm, AllPermutationsOfThreeEquallyLikely) {
  bt::seed_stream(17);
  std::map<std::vector<int>, int> code;
  std::vector<int> p = {0, 1, 2};
  // From C++17 on the right side is evaluated first, so the size is read before the new key is
  // inserted and the codes run from 0 to 5, as the six probabilities require.
  do code[p] = static_cast<int>(code.size());
  while (std::next_permutation(p.begin(), p.end()));
  bt::expect_fits(
      [&] {
        int a[] = {0, 1, 2};
        ranperm(a, 3);
        return code[std::vector<int>(a, a + 3)];
      },
      std::vector<double>(6, 1.0 / 6), 30000);
}

TEST(Ewens, SmallCasesAndStreamUse) {
  int a[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(bt::raw_values_consumed(2, [&] { EXPECT_EQ(ewens(a, 0, 1.0), 0); }), 0);
  EXPECT_EQ(a[0], 9);
  // The first item opens class 1 whatever theta is, so no value is drawn for it.
  EXPECT_EQ(bt::raw_values_consumed(2, [&] { EXPECT_EQ(ewens(a, 1, 1.0), 1); }), 0);
  EXPECT_EQ(a[0], 1);
  // theta 0: every item joins an earlier one (one drand2 and one residue each).
  EXPECT_EQ(bt::raw_values_consumed(2, [&] { EXPECT_EQ(ewens(a, 8, 0.0), 1); }), 21);
  // The 21 values are 7 later items at 3 each: two for drand2 and one for the residue.
  for (int x : a) EXPECT_EQ(x, 1);
  // A huge theta opens a new class for every item and never calls ranmod.
  EXPECT_EQ(bt::raw_values_consumed(2, [&] { EXPECT_EQ(ewens(a, 8, 1e15), 8); }), 14);
  // Here 14 is 7 later items at two values each, with no residue.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], i + 1);
}

TEST(Ewens, NumberOfClassesFollowsTheEwensFormula) {
  const int n = 12;
  for (double theta : {0.7, 2.5}) {
    // P(K = k) = |s(n, k)| theta^k / (theta (theta + 1) ... (theta + n - 1)).
    std::vector<std::vector<double>> s(n + 1, std::vector<double>(n + 1, 0.0));
    s[0][0] = 1.0;
    // Item i either opens a class or joins after one of the i - 1 earlier items. Row 3 comes out
    // as 2, 3, 1 for one, two and three classes.
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= i; ++k) s[i][k] = s[i - 1][k - 1] + (i - 1) * s[i - 1][k];
    double rising = 1.0;
    for (int i = 0; i < n; ++i) rising *= theta + i;
    std::vector<double> probs(n + 1, 0.0);
    double expected = 0.0;
    for (int k = 1; k <= n; ++k) probs[k] = s[n][k] * std::pow(theta, k) / rising;
    // Item i, counted from 0, opens a class with probability theta / (theta + i), which is 1 for
    // the first; the mean is the sum of these.
    for (int i = 0; i < n; ++i) expected += theta / (theta + i);

    bt::seed_stream(31);
    double total = 0.0;
    const int draws = 30000;
    bt::expect_fits(
        [&] {
          int a[n];
          const int k = ewens(a, n, theta);
          // Labels appear in order: each new label is one more than the largest so far.
          int top = 0;
          for (int i = 0; i < n; ++i) {
            EXPECT_LE(a[i], top + 1);
            if (a[i] > top) top = a[i];
          }
          EXPECT_EQ(top, k);
          total += k;
          return k;
        },
        probs, draws);
    // The total is gathered inside the draw function, so this mean is right only if the fit calls
    // it exactly draws times.
    EXPECT_NEAR(total / draws, expected, 0.03) << theta;
  }
}

TEST(Ranmultinom, EdgeCases) {
  int samp[3] = {5, 5, 5};
  double p[] = {1.0, 2.0, 3.0};
  // With no categories the array is left untouched, whereas n = 0 below still writes zeros.
  ranmultinom(samp, 4, p, 0);
  EXPECT_EQ(samp[0], 5);
  EXPECT_EQ(bt::raw_values_consumed(1, [&] { ranmultinom(samp, 0, p, 3); }), 0);
  for (int x : samp) EXPECT_EQ(x, 0);
  EXPECT_EQ(bt::raw_values_consumed(1, [&] { ranmultinom(samp, 9, p, 1); }), 0);
  EXPECT_EQ(samp[0], 9);
  double zero[] = {0.0, 0.0};
  // Weights that sum to 0 cannot be scaled to probabilities.
  EXPECT_FATAL(ranmultinom(samp, 3, zero, 2), "bad bal1\n");
}

TEST(Ranmultinom, OneBinomialPerCategoryInOrder) {
  double p[] = {2.0, 1.0, 1.0};
  int samp[3];
  const unsigned int seed = 6;
  const long used = bt::raw_values_consumed(seed, [&] { ranmultinom(samp, 100, p, 3); });
  bt::seed_stream(seed);
  const int x0 = ranbinom(100, 0.5);
  // Each binomial is conditional on what is left: 2 / 4 for the first category, then 1 / 2 of the
  // remainder. The last category takes the rest without a draw.
  const int x1 = ranbinom(100 - x0, 0.5);
  EXPECT_EQ(samp[0], x0);
  EXPECT_EQ(samp[1], x1);
  EXPECT_EQ(samp[2], 100 - x0 - x1);
  const long expect_used = bt::raw_values_consumed(seed, [&] {
    const int y = ranbinom(100, 0.5);
    ranbinom(100 - y, 0.5);
  });
  EXPECT_EQ(used, expect_used);
}

TEST(Ranmultinom, MeansAndMarginal) {
  std::vector<double> w = {1.0, 4.0, 2.0, 3.0};
  const int n = 20, len = 4, draws = 20000;
  bt::seed_stream(12);
  std::vector<double> sums(len, 0.0);
  std::vector<int> last(draws);
  for (int d = 0; d < draws; ++d) {
    int samp[len];
    ranmultinom(samp, n, w.data(), len);
    EXPECT_EQ(samp[0] + samp[1] + samp[2] + samp[3], n);
    for (int j = 0; j < len; ++j) sums[j] += samp[j];
    last[d] = samp[len - 1];
  }
  for (int j = 0; j < len; ++j) {
    const double p = w[j] / 10.0;
    // Standard error of a mean of binomial counts. For weight 4, p is 0.4, the mean is 8 and the
    // error about 0.0155, so the tolerance is about 0.077.
    const double se = std::sqrt(n * p * (1 - p) / draws);
    EXPECT_NEAR(sums[j] / draws, n * p, 5 * se) << j;
  }
  // The remainder category is Binomial(n, 0.3).
  std::vector<double> probs(n + 1);
  for (int k = 0; k <= n; ++k) probs[k] = std::exp(logbino(n, k) + k * std::log(0.3) + (n - k) * std::log(0.7));
  int next = 0;
  bt::expect_fits([&] { return last[next++]; }, probs, draws);
}

TEST(Randirichlet, GammaPerPositiveParameterThenNormalised) {
  double pp[] = {2.0, 0.0, 3.0};
  double x[3] = {9, 9, 9};
  const unsigned int seed = 14;
  bt::seed_stream(seed);
  randirichlet(x, pp, 3);
  bt::seed_stream(seed);
  const double g0 = rangam(2.0);
  const double g2 = rangam(3.0);
  // Adds in index order and multiplies by the reciprocal, because dividing by the sum could differ
  // in the last bit and the comparison is exact.
  const double scale = 1.0 / (((0.0 + g0) + 0.0) + g2);
  EXPECT_EQ(x[0], g0 * scale);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(x[2], g2 * scale);

  double none[] = {0.0, -1.0};
  // The message is not that of rangam, so the -1 was never passed on as a shape.
  EXPECT_FATAL(randirichlet(x, none, 2), "bad bal1\n");
}

TEST(Randirichlet, Means) {
  double pp[] = {0.5, 2.0, 0.0, 1.5};
  const double total = 4.0;
  const int draws = 20000;
  bt::seed_stream(19);
  double sums[4] = {0, 0, 0, 0};
  for (int d = 0; d < draws; ++d) {
    double x[4];
    randirichlet(x, pp, 4);
    EXPECT_EQ(x[2], 0.0);
    for (int j = 0; j < 4; ++j) sums[j] += x[j];
  }
  for (int j = 0; j < 4; ++j) {
    const double m = pp[j] / total;
    // The variance of a Dirichlet component is m (1 - m) / (total + 1). The small constant below
    // keeps a tolerance for the zero parameter, whose error is 0.
    const double se = std::sqrt(m * (1 - m) / (total + 1) / draws);
    EXPECT_NEAR(sums[j] / draws, m, 5 * se + 1e-12) << j;
  }
}

TEST(Randirmult, DirichletThenMultinomial) {
  int aa[3] = {4, 4, 4};
  double pp[] = {1.0, 2.0, 3.0};
  randirmult(pp, aa, 0, 10);
  EXPECT_EQ(aa[0], 4);
  EXPECT_EQ(bt::raw_values_consumed(1, [&] { randirmult(pp, aa, 1, 10); }), 0);
  EXPECT_EQ(aa[0], 10);

  const unsigned int seed = 23;
  bt::seed_stream(seed);
  randirmult(pp, aa, 3, 50);
  bt::seed_stream(seed);
  double x[3];
  int bb[3];
  randirichlet(x, pp, 3);
  ranmultinom(bb, 50, x, 3);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(aa[j], bb[j]);
  EXPECT_EQ(aa[0] + aa[1] + aa[2], 50);
}

// The hypergeometric deviate replayed from the stream: three direct raw values per flat
// trial, two plus an exponential per tail trial, then one residue for the sign.
int replay_ranhprob(int n, int a, int m) {
  // Takes one raw value, where drand2 takes two; the residue stays below the divisor, so the
  // result is below 1.
  auto u = [] { return static_cast<double>(bt::raw_value() % 2147483647L) / 2147483647.0; };
  const int mode = modehprob(n, a, m);
  const double logpm = loghprob(n, a, m, mode);
  const double pm = std::exp(logpm);
  const double w = 1.0 + pm;
  for (;;) {
    const double ru = u();
    double rw = u();
    // The envelope is flat up to y = w / pm and falls exponentially beyond it. With pm = 0.2, w is
    // 1.2, the flat part ends at 6 and is chosen with probability 1.2 / 2.2, about 0.55.
    const double y = ru <= w / (1.0 + w) ? (u() * w) / pm : (ranexp() + w) / pm;
    int x = nnint(y);
    // The sign is drawn before the range check and even for x = 0, so a rejected trial uses up its
    // residue too.
    if (ranmod(2) == 0) x = -x;
    const int k = mode + x;
    if (k < 0 || k > a) continue;
    const double rat = std::exp(loghprob(n, a, m, k) - logpm);
    // Scales the uniform by the height of the envelope at y, which is 1 on the flat part; k is
    // accepted when its probability relative to the mode reaches that.
    rw = rw * std::fmin(1.0, std::exp(w - pm * y));
    if (rat >= rw) return k;
  }
}

TEST(Ranhprob, TakesItsValuesInTheDocumentedOrder) {
  for (unsigned int seed = 1; seed <= 30; ++seed) {
    bt::seed_stream(seed);
    const int expect = replay_ranhprob(40, 15, 12);
    long replay_used = bt::raw_values_consumed(seed, [] { replay_ranhprob(40, 15, 12); });
    int got = -1;
    EXPECT_EQ(bt::raw_values_consumed(seed, [&] { got = ranhprob(40, 15, 12); }), replay_used);
    EXPECT_EQ(got, expect) << seed;
  }
}

TEST(Ranhprob, FollowsTheHypergeometricProbabilities) {
  struct Case {
    int n, a, m;
  };
  // In the last case at least 30 + 35 - 40 = 25 must be marked, so the low outcomes are
  // impossible; in the third, k cannot exceed 10 though the table runs to 25.
  const Case cases[] = {{10, 4, 5}, {20, 7, 9}, {50, 25, 10}, {30, 3, 20}, {200, 80, 60}, {40, 30, 35}};
  bt::seed_stream(27);
  for (const Case &c : cases) {
    std::vector<double> probs(c.a + 1);
    for (int k = 0; k <= c.a; ++k) probs[k] = std::exp(loghprob(c.n, c.a, c.m, k));
    bt::expect_fits([&] { return ranhprob(c.n, c.a, c.m); }, probs, 20000);
  }
  // One possible outcome: none marked, or all marked.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(ranhprob(9, 0, 4), 0);
    EXPECT_EQ(ranhprob(12, 12, 5), 5);
  }
}

}  // namespace
