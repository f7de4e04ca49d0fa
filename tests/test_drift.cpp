#include <vector>

#include "drift.h"
#include "gds.h"
#include "state.h"
#include "testing.h"

namespace {

struct Table {
  std::vector<int> cells;
  explicit Table(std::initializer_list<std::initializer_list<int>> rows) {
    for (auto r : rows) {
      std::vector<int> v(r);
      v.resize(kColumns, 0);
      cells.insert(cells.end(), v.begin(), v.end());
    }
  }
  MutationRow *rows() { return reinterpret_cast<MutationRow *>(cells.data()); }
};

TEST(SelectedFrequency, WorkedValues) {
  EXPECT_NEAR(selected_frequency(0.5, -0.1, 0.5), 0.4625 / 0.95, 1e-15);
  for (double dom : {0.0, 0.5, 1.0})
    for (double p : {0.001, 0.3, 0.5, 0.999}) EXPECT_NEAR(selected_frequency(p, 0.0, dom), p, 2e-16);
  // Fixed and absent alleles stay so under selection, exactly.
  EXPECT_EQ(selected_frequency(1.0, -0.5, 0.3), 1.0);
  EXPECT_EQ(selected_frequency(0.0, -0.5, 0.3), 0.0);
}

// Rows at frequency 0 or 1 draw nothing, so the removal rules can be followed exactly.
TEST(Drift, RemovesLostAndFixedRowsAndDrawsMovedRows) {
  Table t({{0, 0, 1}, {10, 0, 2}, {10, 10, 3}});
  const int pop[2] = {10, 10};
  fixedmuts = 0;
  const long used = bt::raw_values_consumed(3, [&] {
    EXPECT_EQ(drift(1, pop, pop, t.rows(), 3, -0.01, 0.5), 1);
  });
  EXPECT_EQ(used, 0);
  EXPECT_EQ(fixedmuts, 1);
  EXPECT_EQ(t.cells[0], 10);
  EXPECT_EQ(t.cells[1], 0);
  EXPECT_EQ(t.cells[2], 2);
}

TEST(Drift, LostLastRowEndsThePass) {
  Table t({{3, 0, 1}, {0, 0, 2}});
  const int oldpop[2] = {3, 3}, newpop[2] = {7, 7};
  fixedmuts = 0;
  EXPECT_EQ(drift(1, newpop, oldpop, t.rows(), 2, 0.0, 0.5), 1);
  EXPECT_EQ(t.cells[0], 7);  // fixed in 0 and absent from 1: stays, following the new size
  EXPECT_EQ(fixedmuts, 0);
}

TEST(Drift, BeforeTheSplitPopulationOneCopiesPopulationZero) {
  const int pop[2] = {10, 10};
  Table t({{5, 5, 0}});
  int *row = t.cells.data();
  long used = bt::raw_values_consumed(11, [&] { drift(0, pop, pop, t.rows(), 1, 0.0, 0.5); });
  EXPECT_EQ(used, 20);  // one binomial of 10 trials, two raw values per trial
  EXPECT_EQ(row[0], row[1]);

  // A site reaching the whole population before the split is removed and counted.
  Table fixed({{10, 10, 0}});
  fixedmuts = 0;
  EXPECT_EQ(drift(0, pop, pop, fixed.rows(), 1, 0.0, 0.5), 0);
  EXPECT_EQ(fixedmuts, 1);
}

TEST(Drift, AfterTheSplitDrawsPopulationZeroThenOne) {
  const int pop[2] = {40, 40};
  Table t({{20, 10, 0}});
  bt::seed_stream(5);
  drift(1, pop, pop, t.rows(), 1, -0.05, 0.2);
  const int got0 = t.cells[0], got1 = t.cells[1];
  bt::seed_stream(5);
  const int want0 = ranbinom(40, selected_frequency(0.5, -0.05, 0.2));
  const int want1 = ranbinom(40, selected_frequency(0.25, -0.05, 0.2));
  EXPECT_EQ(got0, want0);
  EXPECT_EQ(got1, want1);
}

TEST(Drift, BottleneckUsesOldSizeForFrequencyAndNewSizeForTheDraw) {
  const int oldpop[2] = {28948, 28948}, newpop[2] = {28948, 500};
  Table t({{28948, 28948, 0}, {100, 28948, 0}});
  fixedmuts = 0;
  EXPECT_EQ(drift(1, newpop, oldpop, t.rows(), 2, 0.0, 0.5), 1);
  // The fixed first row left; the second moved into its slot, fixed in population 1, where its
  // count follows the new size.
  EXPECT_EQ(t.cells[1], 500);
  EXPECT_LE(t.cells[0], 28948);
  EXPECT_EQ(fixedmuts, 1);
}

}  // namespace
