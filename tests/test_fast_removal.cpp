// The fast mode's removal of finished rows, made in ranges of slots, against the slot-by-slot rule.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/fast/removal.h"
#include "engine/fast/stream.h"
#include "engine/sites.h"
#include "testing.h"

namespace {

constexpr int kLost = 0, kFixed = 1, kKept = 2;

// A run of two demes (sizes 10 and 8) whose table holds one row of each kind given, with an
// id in the last column and a coefficient and dominance of its own.
void fill(RunState *run, const std::vector<int> &kinds) {
  run->step.demes = 2;
  run->step.alive = {0, 1};
  run->step.size = {10, 8};
  run->step.mirror = {-1, -1};
  DemeTable &t = run->table;
  t.width = 3;
  reserve_deme_rows(&t, static_cast<double>(kinds.size()), true, true);
  for (std::size_t r = 0; r < kinds.size(); ++r) {
    int *row = t.row(static_cast<int>(r));
    row[0] = kinds[r] == kLost ? 0 : kinds[r] == kFixed ? 10 : 1 + static_cast<int>(r % 9);
    row[1] = kinds[r] == kLost ? 0 : kinds[r] == kFixed ? 8 : static_cast<int>(r % 5);
    row[2] = static_cast<int>(r);
    t.coef[r] = -0.001 * static_cast<double>(r);
    t.dom[r] = 0.5 + 0.001 * static_cast<double>(r);
  }
  t.rows = static_cast<int>(kinds.size());
}

// The table's rows after the removal made in blocks of `block` slots, taken in slot order or
// backwards (so that no block relies on an earlier one), against the slot-by-slot rule.
void expect_same_removal(const std::vector<int> &kinds, int block, bool backwards) {
  RunState plain, fast;
  fill(&plain, kinds);
  fill(&fast, kinds);
  const int rows = static_cast<int>(kinds.size());
  std::vector<std::uint64_t> removable((rows + 63) / 64 + 1, 0), fixed(removable.size(), 0);
  // Bits past the rows set too: they must be ignored.
  removable.back() = fixed.back() = ~std::uint64_t{0};
  if (rows % 64 != 0) {
    removable[rows / 64] |= ~std::uint64_t{0} << (rows % 64);
    fixed[rows / 64] |= ~std::uint64_t{0} << (rows % 64);
  }
  for (int r = 0; r < rows; ++r) {
    removable[r / 64] |= static_cast<std::uint64_t>(kinds[r] != kKept) << (r % 64);
    fixed[r / 64] |= static_cast<std::uint64_t>(kinds[r] == kFixed) << (r % 64);
  }
  for (int i = 0; i < plain.table.rows;)
    if (!remove_if_done(&plain, i)) ++i;

  fast::Removal removal;
  fast::HeldRows held;
  fast::plan_removal(rows, removable.data(), fixed.data(), &removal);
  held.plan(removal, fast.table);
  // Each block holds the rows of its slots and then writes over those at or above `kept`, as
  // new sites do; a block's freed slots take rows that other blocks may not have held yet.
  const int blocks = (rows + block - 1) / block;
  for (int i = 0; i < blocks; ++i) {
    const int b = backwards ? blocks - 1 - i : i;
    const int begin = b * block, end = std::min(rows, (b + 1) * block);
    held.hold(removal, fast.table, begin, end);
    for (int r = std::max(begin, removal.kept); r < end; ++r) fast.table.row(r)[2] = -1;
    held.fill(removal, fast.table, begin, end);
  }

  ASSERT_EQ(removal.kept, plain.table.rows);
  EXPECT_EQ(removal.fixed, plain.fixedmuts);
  for (int r = 0; r < removal.kept; ++r) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(fast.table.row(r)[c], plain.table.row(r)[c]) << "row " << r << " column " << c;
    ASSERT_EQ(fast.table.coef[r], plain.table.coef[r]) << "row " << r;
    ASSERT_EQ(fast.table.dom[r], plain.table.dom[r]) << "row " << r;
  }
}

TEST(FastRemoval, RangesOfSlotsGiveTheRowsOfTheSlotBySlotRule) {
  // Hand-made tables: nothing or everything removed, the last rows removed (alone and in
  // runs), whole words of 64 removed, and one row.
  std::vector<std::vector<int>> tables = {
      {}, {kLost}, {kKept}, {kFixed, kKept}, {kKept, kLost},
      std::vector<int>(130, kKept), std::vector<int>(130, kLost), std::vector<int>(128, kFixed)};
  {
    std::vector<int> t(300, kKept);
    std::fill(t.end() - 70, t.end(), kLost);  // the last 70 rows removed
    t[3] = kFixed;
    tables.push_back(t);
    std::vector<int> u(320, kKept);
    std::fill(u.begin() + 64, u.begin() + 192, kFixed);  // two whole words, kept rows after them
    u[319] = kLost;
    tables.push_back(u);
    std::vector<int> v(256, kLost);
    std::fill(v.begin() + 100, v.begin() + 110, kKept);  // few kept rows among many removed
    tables.push_back(v);
  }
  // Random tables of several sizes and shares of removed rows.
  fast::FastStream s(11, 0, 0, 0);
  for (const int rows : {63, 64, 65, 1000, 4097})
    for (const double removed : {0.02, 0.3, 0.9}) {
      std::vector<int> t(static_cast<std::size_t>(rows));
      for (int &k : t) k = s.uniform() < removed ? (s.uniform() < 0.3 ? kFixed : kLost) : kKept;
      tables.push_back(t);
    }
  for (std::size_t i = 0; i < tables.size(); ++i)
    for (const int block : {64, 192, 1 << 20})
      for (const bool backwards : {false, true}) {
        SCOPED_TRACE("table " + std::to_string(i) + ", blocks of " + std::to_string(block) +
                     (backwards ? ", backwards" : ""));
        expect_same_removal(tables[i], block, backwards);
      }
}

}  // namespace
