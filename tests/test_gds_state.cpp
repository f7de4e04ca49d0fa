// The stream's saved state: a restored stream gives the values the saving one would have,
// wherever it stood in its block and whatever its deviates held over.
#include <cstring>
#include <vector>

#include "gauss.h"
#include "gds.h"
#include "testing.h"

namespace {

// A mix of deviates that touches every value kept between calls: an odd number of normals
// (one held over), Poisson means on both sides of 12 (the cache), binomials large enough
// to look ahead with their gamma pairs, and raw-value draws that shift the block's phase.
std::vector<double> draws(int round) {
  std::vector<double> v;
  for (int k = 0; k < 3; ++k) v.push_back(gauss());
  v.push_back(poidev(3.5 + round % 3));
  v.push_back(poidev(40.0 + round % 2));
  v.push_back(ranbinom(5000 + round, 0.3));
  v.push_back(ranbinom(80, 0.01));
  for (int k = 0; k < round % 7; ++k) v.push_back(ranmod(1000));
  v.push_back(drand2());
  return v;
}

TEST(StreamState, RestoredStreamRepeatsTheSavedOnesValues) {
  if (ranstatesize() == 0) GTEST_SKIP() << "a build on the platform's random() cannot save its state";
  ranseed(20261222u);
  std::vector<unsigned char> saved(static_cast<std::size_t>(ranstatesize()));
  // Many save points, at every phase of the generator's block.
  for (int round = 0; round < 400; ++round) {
    ranstatesave(saved.data());
    const std::vector<double> first = draws(round);
    const std::vector<double> later = draws(round + 1);
    // Another seed and other held-over values in between, as in a fresh process.
    ranseed(7u);
    (void)gauss();
    (void)poidev(100.0);
    ASSERT_EQ(ranstateload(saved.data(), static_cast<int>(saved.size())), 1);
    ASSERT_EQ(draws(round), first) << "round " << round;
    ASSERT_EQ(draws(round + 1), later) << "round " << round;
  }
}

TEST(StreamState, ABlockNotSavedByTheLibraryIsRefusedAndChangesNothing) {
  if (ranstatesize() == 0) GTEST_SKIP() << "a build on the platform's random() cannot save its state";
  ranseed(99u);
  std::vector<unsigned char> saved(static_cast<std::size_t>(ranstatesize()));
  ranstatesave(saved.data());
  std::vector<unsigned char> bad_tag = saved;
  bad_tag[0] ^= 1;
  std::vector<unsigned char> bad_flag = saved;
  bad_flag[4 + 4 * 31 + 8 * 4] = 2;  // gauss's held-over flag is 0 or 1
  const struct {
    const unsigned char *buf;
    int len;
  } cases[] = {{bad_tag.data(), static_cast<int>(bad_tag.size())},
               {bad_flag.data(), static_cast<int>(bad_flag.size())},
               {saved.data(), static_cast<int>(saved.size()) - 1},
               {nullptr, static_cast<int>(saved.size())}};
  for (const auto &c : cases) {
    ranseed(5u);
    const double expected = drand2();
    ranseed(5u);
    EXPECT_EQ(ranstateload(c.buf, c.len), 0);
    EXPECT_EQ(drand2(), expected);
  }
}

}  // namespace
