#include <cmath>
#include <limits>
#include <vector>

#include "gds.h"
#include "plain/drift.h"
#include "plain/state.h"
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

// A site with its own coefficient: the same value as selected_frequency where no fitness is
// truncated; s and h*s each truncated at -1 where they would make a fitness negative; a fixed
// site stays fixed even with lethal homozygotes, where selected_frequency gives 0/0.
TEST(SiteSelectedFrequency, TruncatesLethalGenotypesAndKeepsFixedSitesFixed) {
  for (double p : {0.0, 0.001, 0.3, 0.5, 0.999, 1.0}) {
    for (double s : {0.0, -0.01, -0.5, -0.9, 0.2}) {
      for (double h : {0.0, 0.3, 1.0, 1.1}) {
        EXPECT_EQ(site_selected_frequency(p, s, h), selected_frequency(p, s, h)) << p << " " << s << " " << h;
      }
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double p, s, h, expected;
  } cases[] = {
      // Homozygote lethal (fitness 0), heterozygote 1 - 0.6: 0.25*0.4 / (2*0.25*0.4 + 0.25).
      {0.5, -3.0, 0.2, 0.1 / 0.45},
      // Both lethal: h*s = -1.5 is truncated too, whatever the truncated s would give.
      {0.5, -3.0, 0.5, 0.0},
      // Only the heterozygote lethal (h > 1): 0.25 * 0.5 / (0.25 * 0.5 + 0.25).
      {0.5, -0.5, 2.5, 0.125 / 0.375},
      // h = 0 leaves the heterozygote unaffected by any coefficient, an infinite one too.
      {0.5, -inf, 0.0, 0.25 / 0.75},
      {0.5, -inf, 0.5, 0.0},
      // A fixed site stays fixed, an absent one absent.
      {1.0, -3.0, 0.2, 1.0},
      {1.0, -3.0, 0.5, 1.0},
      {0.0, -3.0, 0.2, 0.0},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(site_selected_frequency(c.p, c.s, c.h), c.expected) << c.p << " " << c.s << " " << c.h;
  EXPECT_TRUE(std::isnan(selected_frequency(1.0, -1.0, 0.5)));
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
