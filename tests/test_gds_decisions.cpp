// The shortcut decisions of Best's gamma trials against the tests as written: a sure
// verdict must always be the written test's boolean, on real trials and on trials built
// to lie within a few units in the last place of either threshold.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "internal/best_decision.h"
#include "testing.h"

namespace {

using burden::Verdict;

bool squeeze_as_written(double d, double f, double x) {
  return d < 1.0 + ((-2.0 * f) * f) / x;
}

bool exact_test_as_written(double d, double f, double x, double e) {
  return std::log(d) < 2.0 * (e * std::log(x / e) - f);
}

// Counts of the checks made on a set of tuples, and of verdicts left unsure.
struct Tally {
  long tuples = 0;
  long unsure = 0;
};

// Checks one tuple (x > 0): each sure verdict agrees with its written test, and the whole
// decision agrees with the written pair of tests.
void check_tuple(double d, double f, double x, double e, Tally *tally) {
  const burden::LogParts log_e = burden::log_parts(e);
  const Verdict sq = burden::squeeze_verdict(d, f, x);
  const Verdict ex = burden::exact_test_verdict(d, f, x, e, log_e);
  ++tally->tuples;
  if (sq == Verdict::kUnsure || ex == Verdict::kUnsure) ++tally->unsure;
  if (sq != Verdict::kUnsure) {
    ASSERT_EQ(sq == Verdict::kAccept, squeeze_as_written(d, f, x))
        << std::hexfloat << "d " << d << " f " << f << " x " << x;
  }
  if (ex != Verdict::kUnsure) {
    ASSERT_EQ(ex == Verdict::kAccept, exact_test_as_written(d, f, x, e))
        << std::hexfloat << "d " << d << " f " << f << " x " << x << " e " << e;
  }
  ASSERT_EQ(burden::best_accepts_decided(d, f, x, e, log_e),
            burden::best_accepts_as_written(d, f, x, e));
}

// The proposal of a trial from two uniforms, as the gamma method forms it.
struct Trial {
  double f, x, d;
  bool full;  // g > 0 and x > 0: the trial reaches the two tests
};

Trial propose(double a, double r1, double r2) {
  const double e = a - 1.0, c = 3.0 * a - 0.75;
  const double g = r1 - r1 * r1;
  Trial t{};
  if (g <= 0.0) return t;
  t.f = (r1 - 0.5) * std::sqrt(c / g);
  t.x = e + t.f;
  t.d = 64.0 * r2 * r2 * g * g * g;
  t.full = t.x > 0.0;
  return t;
}

constexpr double kShapes[] = {1.0 + 0x1p-40, 1.001, 1.5, 2.0, 3.7,   26.0,  27.0,
                              51.0,          404.0, 14475.0, 1e5, 3e6, 1e9};

TEST(BoundedLog, StaysWithinItsBound) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-1021, 1023);
  for (int i = 0; i < 2000000; ++i) {
    // Whole range of exponents, and values packed around 1 from both sides.
    const double y = i % 2 ? std::ldexp(1.0 + unit(rng), exponent(rng))
                           : 1.0 + (unit(rng) - 0.5) * std::ldexp(1.0, -(i % 60));
    const long double exact = std::log(static_cast<long double>(y));
    const long double err = std::fabs(burden::bounded_log(y) - exact);
    ASSERT_LE(err, 0x1p-47L * (1.0L + std::fabs(exact))) << std::hexfloat << y;
  }
}

TEST(BoundedLog, RatioStaysWithinItsBound) {
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 2000000; ++i) {
    const double y = std::ldexp(1.0 + unit(rng), static_cast<int>(unit(rng) * 80) - 10);
    const double x = y * (1.0 + (unit(rng) - 0.5) * std::ldexp(1.0, -(i % 50)));
    const long double exact = std::log(static_cast<long double>(x) / y);
    const long double err =
        std::fabs(burden::bounded_log_ratio(burden::log_parts(x), burden::log_parts(y)) - exact);
    ASSERT_LE(err, 0x1p-47L * (1.0L + std::fabs(exact))) << std::hexfloat << x << " " << y;
  }
}

TEST(BoundedLog, HandlesEveryTableInterval) {
  // Both ends of each interval of the mantissa.
  for (int i = 0; i <= burden::LogTable::kSize; ++i) {
    for (double y : {1.0 + i / 128.0, std::nextafter(1.0 + i / 128.0, 0.0)}) {
      for (int k : {-600, -1, 0, 1, 700}) {
        const double v = std::ldexp(y, k);
        const long double exact = std::log(static_cast<long double>(v));
        EXPECT_LE(std::fabs(burden::bounded_log(v) - exact),
                  0x1p-47L * (1.0L + std::fabs(exact)))
            << std::hexfloat << v;
      }
    }
  }
}

TEST(BestDecision, AgreesWithTheWrittenTestsOnRealTrials) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Tally tally;
  for (double a : kShapes) {
    for (int i = 0; i < 400000; ++i) {
      const Trial t = propose(a, unit(rng), unit(rng));
      if (t.full) check_tuple(t.d, t.f, t.x, a - 1.0, &tally);
      if (HasFatalFailure()) return;
    }
  }
  // Shortcuts that were rarely sure would be no shortcut at all (shapes up to 1e9; the
  // written test itself is noisy beyond).
  EXPECT_LT(tally.unsure, tally.tuples / 10000);
}

// d moved to within a few units in the last place of the point where log(d) meets the
// right side of the exact test, and of the point where d meets the squeeze bound.
TEST(BestDecision, AgreesWithTheWrittenTestsAtTheThresholds) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Tally tally;
  for (double a : kShapes) {
    const double e = a - 1.0;
    for (int i = 0; i < 20000; ++i) {
      const Trial t = propose(a, unit(rng), unit(rng));
      if (!t.full) continue;
      const double rhs = 2.0 * (e * std::log(t.x / e) - t.f);
      const double squeeze = 1.0 + ((-2.0 * t.f) * t.f) / t.x;
      for (double centre : {std::exp(rhs), squeeze}) {
        if (!(centre > 0.0 && centre <= 1.0)) continue;
        double d = centre;
        for (int k = 0; k < 8; ++k) d = std::nextafter(d, 0.0);
        for (int k = 0; k < 16; ++k, d = std::nextafter(d, 2.0)) {
          check_tuple(d, t.f, t.x, e, &tally);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(tally.tuples, 100000);
}

TEST(BestDecision, FallsBackOnZeroAndSubnormalD) {
  for (double d : {0.0, 0x1p-1070, DBL_MIN / 2}) {
    EXPECT_EQ(burden::exact_test_verdict(d, -3.0, 20.0, 23.0, burden::log_parts(23.0)),
              Verdict::kUnsure);
    EXPECT_TRUE(burden::best_accepts_decided(d, -3.0, 20.0, 23.0, burden::log_parts(23.0)));
  }
}

}  // namespace

namespace {

// ranbinom up to 50 trials decides each uniform <= p from its raw values: the count must
// be the one drand2 gives, also for p equal to one of the trials' own uniforms, their
// neighbours, and the ends of the range.
TEST(BinomialByCounting, CountsWhatDrand2Gives) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int rep = 0; rep < 3000; ++rep) {
    const unsigned int seed = 1000u + rep;
    const int n = 1 + rep % 50;
    bt::seed_stream(seed);
    std::vector<double> u(n);
    for (double &v : u) v = drand2();
    std::vector<double> ps = {unit(rng), 1e-300, 0x1p-1074, 0x1p-31, 0.5, 1.0 - 0x1p-53,
                              0.9999999999999998};
    const double own = u[rep % n];
    for (double p : {own, std::nextafter(own, 0.0), std::nextafter(own, 1.0)}) {
      if (p > 0.0 && p < 1.0) ps.push_back(p);
    }
    for (double p : ps) {
      int expected = 0;
      for (double v : u) expected += v <= p;
      bt::seed_stream(seed);
      ASSERT_EQ(ranbinom(n, p), expected) << std::hexfloat << "n " << n << " p " << p;
      if (rep % 100 == 0) {
        EXPECT_EQ(bt::raw_values_consumed(seed, [n, p] { ranbinom(n, p); }), 2 * n);
      }
    }
  }
}

}  // namespace
