#include <vector>

#include "gds.h"
#include "mutations.h"
#include "state.h"
#include "testing.h"

namespace {

std::vector<int> &table() {
  static std::vector<int> cells(static_cast<std::size_t>(kTableRows) * kColumns, -7);
  return cells;
}
MutationRow *rows() { return reinterpret_cast<MutationRow *>(table().data()); }

TEST(Mutate, BeforeTheSplitEachNewSiteIsInBothColumns) {
  const int pop[2] = {100, 100};
  totmuts = 0;
  bt::seed_stream(9);
  const int muts = mutate(0, 0.05, pop, rows(), -42, 3);
  bt::seed_stream(9);
  const int expected = static_cast<int>(ranpoiss(5.0));  // population 0's mean alone
  ASSERT_GT(expected, 0);
  EXPECT_EQ(muts, 3 + expected);
  EXPECT_EQ(totmuts, expected);
  for (int r = 3; r < muts; ++r) {
    EXPECT_EQ(rows()[r][0], 1);
    EXPECT_EQ(rows()[r][1], 1);
    EXPECT_EQ(rows()[r][2], -42);
  }
}

TEST(Mutate, AfterTheSplitPopulationZeroRowsComeFirst) {
  const int pop[2] = {100, 40};
  totmuts = 5;
  bt::seed_stream(21);
  const int muts = mutate(1, 0.1, pop, rows(), 4000, 0);
  bt::seed_stream(21);
  const int n0 = static_cast<int>(ranpoiss(10.0));
  const int n1 = static_cast<int>(ranpoiss(4.0));
  ASSERT_EQ(muts, n0 + n1);
  EXPECT_EQ(totmuts, 5 + n0 + n1);
  for (int r = 0; r < muts; ++r) {
    const bool first = r < n0;
    EXPECT_EQ(rows()[r][0], first ? 1 : 0) << r;
    EXPECT_EQ(rows()[r][1], first ? 0 : 1) << r;
    EXPECT_EQ(rows()[r][2], 4000);
  }
}

TEST(Mutate, ZeroDrawLeavesTableAndCounterAlone) {
  const int pop[2] = {100, 100};
  totmuts = 11;
  EXPECT_EQ(mutate(0, 0.0, pop, rows(), 0, kTableRows), kTableRows);  // a full table is allowed
  EXPECT_EQ(totmuts, 11);
}

TEST(Mutate, OverflowIsFatal) {
  const int pop[2] = {28948, 28948};
  EXPECT_FATAL(mutate(0, 1.0, pop, rows(), 0, kTableRows - 10), "overflow\n");
  // A mean far beyond the table (and beyond int) still reports the overflow.
  EXPECT_FATAL(mutate(0, 1e12, pop, rows(), 0, 0), "overflow\n");
}

}  // namespace
