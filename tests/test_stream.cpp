// The built-in stream against the platform's random(): the same sequence for every seed.
#include <cstdlib>
#include <vector>

#include "testing.h"

namespace {

#ifndef BURDENSIM_PLATFORM_RANDOM

// Seeds with low and high bits, 0 (which acts as 1), and seeds above 2^31 - 1, whose
// signed start value takes the other path through the seeding recurrence.
constexpr unsigned int kSeeds[] = {0u,          1u,          2u,          7u,
                                   16807u,      127773u,     2147483646u, 2147483647u,
                                   2147483648u, 2147483649u, 3000000000u, 4294967295u,
                                   20261222u,   0x9e3779b9u};
constexpr long kValues = 1000000;

TEST(Stream, GivesThePlatformSequenceForEverySeed) {
  for (unsigned int seed : kSeeds) {
    srandom(seed);
    ranseed(seed);
    long first_difference = -1;
    for (long k = 0; k < kValues && first_difference < 0; ++k) {
      if (burden::raw_random() != random()) first_difference = k;
    }
    EXPECT_EQ(first_difference, -1) << "seed " << seed;
  }
}

TEST(Stream, ReseedingRestartsTheSequence) {
  ranseed(12345u);
  long first[40];
  for (long &v : first) v = burden::raw_random();
  ranseed(12345u);
  for (long v : first) EXPECT_EQ(burden::raw_random(), v);
}

TEST(Stream, ValuesStayBelowTwoToThe31) {
  ranseed(3u);
  long lo = 2147483647L, hi = 0;
  for (long k = 0; k < kValues; ++k) {
    const long v = burden::raw_random();
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 2147483647L);
  EXPECT_GT(hi, 2147483647L - 100000);  // the whole range is used
}

// Before any seeding both streams give the values of seed 1. The check runs in a freshly
// started copy of this program, where neither stream has been touched yet.
TEST(Stream, UnseededGivesTheSequenceOfSeed1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto unseeded_matches = [] {
    bool same = true;
    for (long k = 0; k < kValues; ++k) same = same && burden::raw_random() == random();
    std::exit(same ? 0 : 1);
  };
  EXPECT_EXIT(unseeded_matches(), ::testing::ExitedWithCode(0), "");
}

// Looking ahead gives the values next() gives, across the ends of the generator's blocks.
TEST(Stream, PeekAndSkipFollowTheSequence) {
  for (int ahead : {1, 8, burden::AdditiveStream::kDegree, burden::AdditiveStream::kAhead}) {
    ranseed(99u);
    std::vector<long> expected;
    for (int k = 0; k < 2000; ++k) expected.push_back(burden::raw_random());
    ranseed(99u);
    std::size_t pos = 0;
    while (pos + ahead <= expected.size()) {
      burden::stream.ensure(ahead);
      for (int k = 0; k < ahead; ++k) ASSERT_EQ(burden::stream.peek(k), expected[pos + k]) << pos;
      // Take some of them by skipping, one by next(), so every offset into a block occurs.
      const int step = 1 + static_cast<int>(pos % ahead);
      burden::stream.skip(step - 1);
      ASSERT_EQ(burden::raw_random(), expected[pos + step - 1]);
      pos += step;
    }
  }
}

#endif

}  // namespace
