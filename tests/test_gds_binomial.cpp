/*
 * Checks ranbinom and gamma_pair against slower references run on the same seeded random stream. A
 * reference result is taken first, along with the next raw value; the stream is then reseeded and
 * the routine under test must give the same result and leave the same next value. Equal results
 * alone would not show that both consumed the same amount of the stream. Separate tests cover
 * degenerate and NaN parameters, the range of results and the fit to the binomial distribution.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gds.h"
#include "internal/gamma_pair.h"
#include "testing.h"

namespace {

// Probabilities of 0 to n successes, indexed by count. Working in logs through lgamma keeps large
// factorials from overflowing. p must lie strictly between 0 and 1: at p = 0 the k = 0 term would
// be 0 times minus infinity, a NaN.
std::vector<double> binomial_probs(int n, double p) {
  std::vector<double> probs(n + 1);
  for (int k = 0; k <= n; ++k) {
    probs[k] = std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                        k * std::log(p) + (n - k) * std::log1p(-p));
  }
  return probs;
}

}  // namespace

// The case n = -3, p = 1.5 expects -3, which fixes the order of the checks: p >= 1 returns n
// before n <= 0 can return 0.
TEST(Ranbinom, DegenerateCasesDrawNothing) {
  struct Case {
    int n;
    double p;
    int expected;
  };
  const Case cases[] = {{10, 1.0, 10}, {-3, 1.5, -3}, {0, 1.0, 0},   {10, 0.0, 0},
                        {10, -0.2, 0}, {0, 0.5, 0},   {-5, 0.5, 0}, {100000, 1.0, 100000}};
  for (const Case &c : cases) {
    int v = 12345;
    EXPECT_EQ(bt::raw_values_consumed(2, [&] { v = ranbinom(c.n, c.p); }, 100), 0) << c.n << " " << c.p;
    EXPECT_EQ(v, c.expected) << c.n << " " << c.p;
  }
}

// BURDENSIM_NO_AVX2 chooses the scalar trials; the suite runs on both paths in CI.
TEST(GammaPair, TheEnvironmentChoosesThePath) {
#if defined(__x86_64__) && !defined(BURDENSIM_PLATFORM_RANDOM)
  const char *no = std::getenv("BURDENSIM_NO_AVX2");
  // An empty value or "0" counts as not set.
  const bool refused = no != nullptr && no[0] != '\0' && std::string(no) != "0";
  EXPECT_EQ(burden::gamma_pair_vectors(), __builtin_cpu_supports("avx2") && !refused);
#else
  EXPECT_FALSE(burden::gamma_pair_vectors());
#endif
  std::printf("gamma pairs by %s trials\n", burden::gamma_pair_vectors() ? "vector" : "scalar");
}

TEST(Ranbinom, APNotANumberIsFatal) {
  EXPECT_FATAL(ranbinom(1000, NAN), "(ranbinom) bad parameters: 1000       nan\n");
  EXPECT_FATAL(ranbinom(10, -NAN), "(ranbinom) bad parameters: 10      -nan\n");
}

TEST(Ranbinom, UpToFiftyCountsOneUniformPerTrial) {
  for (int n : {1, 7, 50}) {
    for (double p : {0.01, 0.5, 0.97}) {
      for (unsigned seed : {1u, 2u, 3u}) {
        // Each drand2 takes two raw values, hence 2 * n.
        EXPECT_EQ(bt::raw_values_consumed(seed, [&] { ranbinom(n, p); }, 1000), 2 * n);
        bt::seed_stream(seed);
        int expected = 0;
        for (int i = 0; i < n; ++i) expected += drand2() <= p ? 1 : 0;
        bt::seed_stream(seed);
        EXPECT_EQ(ranbinom(n, p), expected) << n << " " << p << " " << seed;
      }
    }
  }
}

// The beta draw x stands for the a-th smallest of n uniforms. If x >= p, successes can lie only
// among the a - 1 below it, each with chance p / x. Otherwise those a are all successes and the b
// - 1 above remain. For n = 51, a = b = 26, so either side leaves 25 trials, few enough to count
// directly.
TEST(Ranbinom, AboveFiftySplitsOnABetaOrderStatistic) {
  // 51 splits into 26 and 26, 52 into 27 and 26: a beta draw, then the trials of one side.
  for (int n : {51, 52}) {
    const int a = n / 2 + 1, b = n + 1 - a;
    for (double p : {0.1, 0.5, 0.9}) {
      for (unsigned seed : {1u, 2u, 3u, 4u}) {
        bt::seed_stream(seed);
        const double x = ranbeta(a, b);
        const int expected = x >= p ? ranbinom(a - 1, p / x) : a + ranbinom(b - 1, (p - x) / (1.0 - x));
        const long after = bt::raw_value();
        bt::seed_stream(seed);
        EXPECT_EQ(ranbinom(n, p), expected) << n << " " << p << " " << seed;
        EXPECT_EQ(bt::raw_value(), after);
      }
    }
  }
}

TEST(Ranbinom, StaysWithinZeroToN) {
  bt::seed_stream(5);
  for (int n : {51, 60, 101, 1000, 99999}) {
    for (double p : {1e-9, 0.001, 0.3, 0.999, 1.0 - 1e-12}) {
      for (int i = 0; i < 200; ++i) {
        const int v = ranbinom(n, p);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, n);
      }
    }
  }
}

TEST(Ranbinom, FitsBinomial) {
  struct Case {
    int n;
    double p;
  };
  for (const Case c : {Case{1000, 0.5}, Case{28948, 0.01}, Case{20, 0.3}, Case{51, 0.9}, Case{5000, 0.999}}) {
    bt::seed_stream(77);
    bt::expect_fits([&] { return ranbinom(c.n, c.p); }, binomial_probs(c.n, c.p), 100000);
  }
}

namespace {

// ranbinom as its levels describe it, from rangam's own deviates one at a time.
int ranbinom_by_levels(int n, double p) {
  int found = 0;
  for (;;) {
    // Tested before n <= 0, so a negative n comes back unchanged. It also ends the loop when x
    // equals p, as p / x is then 1 and all remaining trials succeed.
    if (p >= 1.0) return found + n;
    if (p <= 0.0 || n <= 0) return found;
    if (n <= 50) {
      for (int i = 0; i < n; ++i) found += drand2() <= p ? 1 : 0;
      return found;
    }
    // Subtracting before adding 1 avoids overflow at n = 2147483647, where a and b are both
    // 1073741824.
    const int a = n / 2 + 1, b = n - a + 1;
    // Separate statements fix the draw order, a before b; inside one expression the compiler could
    // choose either.
    const double xa = rangam(a);
    const double xb = rangam(b);
    const double x = xa / (xa + xb);
    if (x >= p) {
      n = a - 1;
      p = p / x;
    } else {
      found += a;
      n = b - 1;
      p = (p - x) / (1.0 - x);
    }
  }
}

}  // namespace

// ranbinom works out the trials of several levels ahead at once; the values taken, and
// every result, must be those of the levels' deviates drawn one after the other.
TEST(Ranbinom, TakesTheValuesOfItsLevelsOneAfterTheOther) {
  const int sizes[] = {51, 52, 101, 102, 227, 1000, 28948, 28949, 1000000, 2147483647};
  const double probs[] = {1e-9, 3.4e-5, 0.01, 0.3, 0.5, 0.77, 1.0 - 1e-7};
  for (int n : sizes) {
    for (double p : probs) {
      const int reps = n > 100000 ? 20 : 200;
      for (int rep = 0; rep < reps; ++rep) {
        const unsigned seed = 7000u + static_cast<unsigned>(rep);
        bt::seed_stream(seed);
        const int expected = ranbinom_by_levels(n, p);
        const long after = bt::raw_value();
        bt::seed_stream(seed);
        ASSERT_EQ(ranbinom(n, p), expected) << n << " " << p << " " << seed;
        ASSERT_EQ(bt::raw_value(), after) << n << " " << p << " " << seed;
      }
    }
  }
}

// Pairs of gamma deviates drawn one run after another with the same slots ahead, small
// shapes (by scalar trials) between large ones (by vectors): each pair takes the values,
// and gives the results, of rangam(a) then rangam(b).
TEST(GammaPair, TakesTheValuesOfRangamThenRangam) {
  const double shapes[][2] = {{14475, 14474}, {3, 2.5}, {7238, 7238}, {30, 29}, {19, 400},
                              {1.5, 1.01}, {500, 499}, {26, 26}, {114, 113}};
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    bt::seed_stream(seed);
    std::vector<double> expected;
    for (int rep = 0; rep < 40; ++rep) {
      for (const auto &ab : shapes) {
        expected.push_back(rangam(ab[0]));
        expected.push_back(rangam(ab[1]));
      }
    }
    const long after = bt::raw_value();
    bt::seed_stream(seed);
    // Kept across all pairs, so trials prepared during one call can carry into the next, whose
    // shapes differ.
    burden::TrialsAhead ahead;
    std::size_t k = 0;
    for (int rep = 0; rep < 40; ++rep) {
      for (const auto &ab : shapes) {
        double xa, xb;
        burden::gamma_pair(ab[0], ab[1], &xa, &xb, &ahead);
        ASSERT_EQ(xa, expected[k++]) << ab[0] << " " << seed;
        ASSERT_EQ(xb, expected[k++]) << ab[1] << " " << seed;
      }
    }
    // Values looked at ahead but not used must not count as taken from the stream.
    EXPECT_EQ(bt::raw_value(), after) << seed;
  }
}
