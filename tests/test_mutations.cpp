#include <sys/resource.h>

#include <climits>
#include <limits>

#include "gds.h"
#include "plain/mutations.h"
#include "plain/state.h"
#include "testing.h"

namespace {

// A table holding `rows` rows of -7, as a table in use would.
void fill(MutationTable &t, int rows) {
  reserve_rows(&t, rows);
  for (int r = 0; r < rows; ++r) t.rows[r][0] = t.rows[r][1] = t.rows[r][2] = -7;
}

TEST(Mutate, BeforeTheSplitEachNewSiteIsInBothColumns) {
  const int pop[2] = {100, 100};
  MutationTable t;
  fill(t, 3);
  totmuts = 0;
  bt::seed_stream(9);
  const int muts = mutate(0, 0.05, pop, &t, -42, 3);
  bt::seed_stream(9);
  const int expected = static_cast<int>(ranpoiss(5.0));  // population 0's mean alone
  ASSERT_GT(expected, 0);
  EXPECT_EQ(muts, 3 + expected);
  EXPECT_EQ(totmuts, expected);
  EXPECT_EQ(t.rows[2][0], -7);
  for (int r = 3; r < muts; ++r) {
    EXPECT_EQ(t.rows[r][0], 1);
    EXPECT_EQ(t.rows[r][1], 1);
    EXPECT_EQ(t.rows[r][2], -42);
  }
}

TEST(Mutate, AfterTheSplitPopulationZeroRowsComeFirst) {
  const int pop[2] = {100, 40};
  MutationTable t;
  totmuts = 5;
  bt::seed_stream(21);
  const int muts = mutate(1, 0.1, pop, &t, 4000, 0);
  bt::seed_stream(21);
  const int n0 = static_cast<int>(ranpoiss(10.0));
  const int n1 = static_cast<int>(ranpoiss(4.0));
  ASSERT_EQ(muts, n0 + n1);
  EXPECT_EQ(totmuts, 5 + n0 + n1);
  for (int r = 0; r < muts; ++r) {
    const bool first = r < n0;
    EXPECT_EQ(t.rows[r][0], first ? 1 : 0) << r;
    EXPECT_EQ(t.rows[r][1], first ? 0 : 1) << r;
    EXPECT_EQ(t.rows[r][2], 4000);
  }
}

TEST(Mutate, ZeroDrawLeavesTableAndCounterAlone) {
  const int pop[2] = {100, 100};
  MutationTable t;
  fill(t, 10);
  const int capacity = t.capacity;
  totmuts = 11;
  EXPECT_EQ(mutate(0, 0.0, pop, &t, 0, 10), 10);
  EXPECT_EQ(totmuts, 11);
  EXPECT_EQ(t.capacity, capacity);
}

// Far past the 650,000 rows a table once had: it doubles as it fills, and every row stays.
TEST(Mutate, TheTableGrowsAndKeepsEveryRow) {
  const int pop[2] = {28948, 28948};
  MutationTable t;
  totmuts = 0;
  bt::seed_stream(3);
  int muts = 0, capacity = 0, doublings = 0;
  for (int gen = 0; muts < 1500000; ++gen) {
    muts = mutate(1, 2.0, pop, &t, gen, muts);
    if (t.capacity != capacity) {
      if (capacity > 0) {
        EXPECT_EQ(t.capacity, 2 * capacity);
      }
      capacity = t.capacity;
      ++doublings;
    }
  }
  EXPECT_GE(doublings, 4);
  EXPECT_GE(t.capacity, muts);
  EXPECT_LT(t.capacity, 2 * muts);
  EXPECT_EQ(totmuts, muts);
  int gen = 0;
  for (int r = 0; r < muts; ++r) {
    ASSERT_GE(t.rows[r][2], gen) << r;  // origins in the order the rows were appended
    gen = t.rows[r][2];
    ASSERT_EQ(t.rows[r][0] + t.rows[r][1], 1) << r;
  }
}

TEST(Mutate, MoreSitesThanAnIntCountsIsFatal) {
  const int pop[2] = {28948, 28948};
  MutationTable t;
  const std::string message = "more than 2147483647 sites would segregate: the mutation table cannot grow past that\n";
  EXPECT_FATAL(mutate(0, 1e12, pop, &t, 0, 0), message);
  EXPECT_FATAL(append_sites(0, 1, std::numeric_limits<double>::infinity(), &t, 0, 0), message);
}

#if !defined(__SANITIZE_ADDRESS__)
// With the address space limited, the table's growth fails and says how far it got.
TEST(Mutate, ExhaustedMemoryNamesTheSizeReached) {
  MutationTable t;
  const auto grow_in_little_memory = [&t] {
    const rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    reserve_rows(&t, 4096);
    reserve_rows(&t, 1e8);
  };
  EXPECT_FATAL(grow_in_little_memory(), "cannot grow the mutation table from 4096 to 134217728 rows (1.6 GB): out of memory\n");
}
#endif

}  // namespace
