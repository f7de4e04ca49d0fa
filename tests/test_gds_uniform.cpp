/*
 * Ties the uniform source, and the simple draws made from it, to the raw random stream. The tests
 * seed the stream, read raw values or one uniform, then seed again and compare the library's
 * result from the same position. A bit-for-bit match with the formula written out here fixes both
 * the arithmetic and the order of the raw values, while fits over long runs check the
 * distributions.
 */
#include <cstdint>
#include <cstring>

#include "gds.h"
#include "testing.h"

namespace {

// What the uniform must be for two given raw values, coarse part first.
double drand2_of(long r1, long r2) {
  const double eps = (1.0 - 0x1p-52) - (1.0 - 0x1p-31);
  const double x = static_cast<double>(r1 % 2147483647L) / 2147483647.0;
  const double y = static_cast<double>(r2 % 2147483647L) / 2147483647.0;
  return x + eps * y;
}

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

TEST(Drand2, IsTheFormulaOnTwoRawValuesCoarseFirst) {
  for (unsigned seed : {1u, 2u, 77u, 123456u, 4000000000u}) {
    bt::seed_stream(seed);
    std::vector<long> raw(2000);
    for (long &r : raw) r = bt::raw_value();
    bt::seed_stream(seed);
    for (std::size_t i = 0; i < raw.size(); i += 2) {
      const double got = drand2();
      // Comparing bits is stricter than comparing values: it would also tell -0.0 from 0.0.
      ASSERT_EQ(bits(got), bits(drand2_of(raw[i], raw[i + 1]))) << "seed " << seed << " draw " << i / 2;
      ASSERT_GE(got, 0.0);
      ASSERT_LT(got, 1.0);
    }
  }
}

TEST(Drand2, BoundaryRawValues) {
  EXPECT_EQ(drand2_of(0, 0), 0.0);
  // A raw value of 2^31 - 1 wraps to 0 in the modulus.
  EXPECT_EQ(drand2_of(2147483647L, 2147483647L), 0.0);
  // The largest residue in both places gives 1 - 2^-52, so the uniform stays below 1.
  EXPECT_EQ(drand2_of(2147483646L, 2147483646L), 0.9999999999999998);
  EXPECT_LT(drand2_of(2147483646L, 2147483646L), 1.0);
}

TEST(UniformSource, RawValuesConsumed) {
  struct Case {
    const char *name;
    std::function<void()> f;
    long raw;
  };
  const Case cases[] = {
      {"drand2", [] { drand2(); }, 2},
      {"ranmod(1)", [] { ranmod(1); }, 1},
      {"ranmod(1000)", [] { ranmod(1000); }, 1},
      {"uniform(1,3)", [] { uniform(1.0, 3.0); }, 2},
      {"uniform(3,1)", [] { uniform(3.0, 1.0); }, 2},
      {"uniform(2,2)", [] { uniform(2.0, 2.0); }, 2},
      {"prob1(0)", [] { prob1(0.0); }, 2},
      {"prob1(1)", [] { prob1(1.0); }, 2},
      {"prob1(0.3)", [] { prob1(0.3); }, 2},
  };
  for (const Case &c : cases) {
    for (unsigned seed : {5u, 99u}) EXPECT_EQ(bt::raw_values_consumed(seed, c.f, 100), c.raw) << c.name;
  }
}

TEST(Ranmod, ReducesByTwoToTheThirtyMinusOneThenByN) {
  bt::seed_stream(31);
  std::vector<long> raw(5000);
  for (long &r : raw) r = bt::raw_value();
  for (int n : {1, 2, 7, 1000, 1073741823, 2147483647}) {
    bt::seed_stream(31);
    // The first modulus matters: r = 1073741830 with n = 1000 gives 7, not 830. With n =
    // 2147483647 the second one changes nothing.
    for (long r : raw) ASSERT_EQ(ranmod(n), static_cast<int>((r % 1073741823L) % n)) << "n " << n;
  }
}

TEST(Uniform, BoundsInEitherOrderAndEqualBounds) {
  for (unsigned seed : {3u, 8u, 1000u}) {
    bt::seed_stream(seed);
    const double u = drand2();
    bt::seed_stream(seed);
    const double a = uniform(1.0, 3.0);
    bt::seed_stream(seed);
    const double b = uniform(3.0, 1.0);
    bt::seed_stream(seed);
    const double c = uniform(2.0, 2.0);
    EXPECT_EQ(a, u * 2.0 + 1.0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, 2.0);
    EXPECT_GE(a, 1.0);
    EXPECT_LT(a, 3.0);
  }
}

TEST(Prob1, CertainOutcomesAndDistribution) {
  bt::seed_stream(17);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(prob1(0.0), 0);
    ASSERT_EQ(prob1(1.0), 1);
  }
  // 1 exactly when p exceeds the uniform of the same position.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    bt::seed_stream(seed);
    const double z = drand2();
    bt::seed_stream(seed);
    // Equality gives 0, so the comparison is strict.
    EXPECT_EQ(prob1(z), 0);
    bt::seed_stream(seed);
    // Capped at 1 because a larger p is fatal.
    EXPECT_EQ(prob1(z + 1e-9 > 1.0 ? 1.0 : z + 1e-9), 1);
  }
  bt::seed_stream(18);
  bt::expect_fits([] { return prob1(0.3); }, {0.7, 0.3}, 100000);
}

TEST(Prob1, OutsideUnitIntervalIsFatal) {
  EXPECT_FATAL(prob1(-0.1), "bad p    -0.100000\n");
  EXPECT_FATAL(prob1(1.5), "bad p     1.500000\n");
}

TEST(Drand2, IsUniform) {
  bt::seed_stream(2024);
  std::vector<double> probs(50, 1.0 / 50);
  // Even the largest uniform, 1 - 2^-52, times 50 stays below 50 after rounding, so the index
  // never passes 49.
  bt::expect_fits([] { return static_cast<int>(drand2() * 50); }, probs, 200000);
}
