// The fast mode's drift pass, its removal pass, its new mutations and its pool of threads.
#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <cstdint>
#include <vector>

#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"
#include "plain/drift.h"
#include "plain/fast_drift.h"
#include "plain/state.h"
#include "testing.h"

namespace {

using Table = std::vector<std::array<int, kColumns>>;

MutationRow *rows(Table &t) { return reinterpret_cast<MutationRow *>(t.data()); }

Table first_rows(const Table &t, int muts) { return Table(t.begin(), t.begin() + muts); }

// A growing mutation table holding the rows of t, and the first rows of one.
void load(MutationTable &table, const Table &t) {
  reserve_rows(&table, static_cast<double>(t.size()));
  for (std::size_t r = 0; r < t.size(); ++r)
    for (int c = 0; c < kColumns; ++c) table.rows[r][c] = t[r][c];
}
Table first_rows(const MutationTable &table, int muts) {
  Table t(muts);
  for (int r = 0; r < muts; ++r)
    for (int c = 0; c < kColumns; ++c) t[r][c] = table.rows[r][c];
  return t;
}

// A table with counts spread over the whole range, some rows private to one population.
Table spread_table(int count, int n0, int n1, std::uint32_t seed) {
  Table t(count);
  fast::FastStream s(seed, 0, 0, 0);
  for (int r = 0; r < count; ++r) {
    const int kind = static_cast<int>(s.next64() % 4);
    const int m0 = 1 + static_cast<int>(s.next64() % static_cast<std::uint64_t>(n0 - 1));
    const int m1 = 1 + static_cast<int>(s.next64() % static_cast<std::uint64_t>(n1 - 1));
    t[r] = {kind == 1 ? 0 : m0, kind == 2 ? 0 : m1, -r};
    if (kind == 3) t[r][0] = m0 % 8 + 1;  // many rare sites, as in a real table
  }
  return t;
}

// ---- Removal ----

TEST(FastRemoval, RemovesLostAndFixedRowsAsDriftDoes) {
  const int newpop[2] = {10, 8};
  // Lost and fixed rows, one-sided rows that stay, and lost and fixed rows at the end.
  Table t = {{0, 0, 1}, {10, 8, 2}, {3, 4, 3}, {10, 0, 4}, {0, 8, 5}, {10, 8, 6}, {5, 5, 7}, {0, 0, 8}};
  fixedmuts = 0;
  const int muts = fast::remove_lost_and_fixed(newpop, rows(t), static_cast<int>(t.size()));
  EXPECT_EQ(fixedmuts, 2);
  // Slot 0 takes the last row (lost, so removed too), then row 6 (5, 5); slot 1 takes row 5
  // (fixed, so removed too), then row 4 (0, 8).
  const Table expected = {{5, 5, 7}, {0, 8, 5}, {3, 4, 3}, {10, 0, 4}};
  EXPECT_EQ(first_rows(t, muts), expected);

  Table lone = {{0, 0, 1}};
  EXPECT_EQ(fast::remove_lost_and_fixed(newpop, rows(lone), 1), 0);
  EXPECT_EQ(fast::remove_lost_and_fixed(newpop, rows(lone), 0), 0);
}

TEST(FastDrift, LeavesTheSameTableAsDriftWhenTheDrawsAreCertain) {
  // Counts of 0 and of the whole population are drawn without randomness in both modes, so the
  // two passes must leave the same rows in the same order and count the same fixed sites.
  for (int split = 0; split < 2; ++split) {
    const int oldpop[2] = {40, 40}, newpop[2] = {50, split ? 30 : 50};
    Table t;
    for (int r = 0; r < 200; ++r) {
      const int a = (r * 7) % 3 == 0 ? 0 : 40;
      const int b = split ? ((r * 5) % 4 == 0 ? 0 : 40) : a;
      t.push_back({a, b, r});
    }
    Table u = t;
    fixedmuts = 0;
    const int m_ref = drift(split, newpop, oldpop, rows(t), static_cast<int>(t.size()), -0.01, 0.3);
    const int fixed_ref = fixedmuts;
    fast::FastDrift fd(9, 3);
    fixedmuts = 0;
    const int m_fast = fd.drift(100, split, newpop, oldpop, rows(u), static_cast<int>(u.size()), -0.01, 0.3);
    EXPECT_EQ(fixedmuts, fixed_ref);
    ASSERT_EQ(m_fast, m_ref);
    EXPECT_EQ(first_rows(u, m_fast), first_rows(t, m_ref));
  }
}

// ---- Draws ----

TEST(FastDrift, EachRowDrawsFromTheStreamOfItsPlaceAtTheStartOfThePass) {
  // Sizes of the usual kind, and sizes whose counts pass the plans kept per count.
  for (const std::array<int, 3> &sizes : {std::array<int, 3>{28948, 28948, 500}, std::array<int, 3>{600000, 600000, 300000}}) {
    SCOPED_TRACE(sizes[0]);
    const int oldpop[2] = {sizes[0], sizes[1]}, newpop[2] = {sizes[0], sizes[2]};
    const double s = -0.002, dom = 0.25;
    const std::uint64_t seed = 0x123456789abcull;
    const int gen = 3950;
    // Spread counts, and rows that are often lost or fixed in the pass, the last ones among them.
    Table t = spread_table(3000, oldpop[0], oldpop[1], 4);
    const std::array<int, 3> likely[] = {{1, 1, 0}, {oldpop[0] - 1, oldpop[1] - 1, 0}, {0, 1, 0}, {1, 0, 0}};
    for (std::size_t r = 0; r < t.size(); r += 3) t[r] = likely[(r / 3) % 4];
    for (std::size_t r = t.size() - 40; r < t.size(); ++r) t[r] = likely[r % 2];
    const Table before = t;
    fast::FastDrift fd(seed, 4);
    fixedmuts = 0;
    const int muts = fd.drift(gen, 1, newpop, oldpop, rows(t), static_cast<int>(t.size()), s, dom);
    const int fixed = fixedmuts;
    // The same draws by hand, row by row, then the same removal.
    Table drawn = before;
    for (std::size_t r = 0; r < before.size(); ++r) {
      for (int k = 0; k < 2; ++k) {
        fast::FastStream stream(seed, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(gen),
                                fast::kDriftPurpose | static_cast<std::uint32_t>(k));
        const double p = static_cast<double>(before[r][k]) / oldpop[k];
        drawn[r][k] = fast::binomial(stream, newpop[k], selected_frequency(p, s, dom));
      }
    }
    fixedmuts = 0;
    const int expected_muts = fast::remove_lost_and_fixed(newpop, rows(drawn), static_cast<int>(drawn.size()));
    EXPECT_GT(fixedmuts, 50);
    EXPECT_LT(expected_muts, 2700);
    EXPECT_EQ(fixed, fixedmuts);
    ASSERT_EQ(muts, expected_muts);
    EXPECT_EQ(first_rows(t, muts), first_rows(drawn, expected_muts));
  }
}

// The optimised pass (plans cached across steps, first blocks worked out four rows at a time,
// the exact test decided by a bounded logarithm) against the plain draws over long runs: sizes
// that change (a bottleneck, growth), the split, selection of both signs, many seeds.
TEST(FastDrift, LongRunsMatchThePlainDrawsStepForStep) {
  struct Run {
    std::uint64_t seed;
    double s, dom;
    int threads;
  };
  long long all_fixed = 0;
  for (const Run &run : {Run{1, 0.0, 0.5, 1}, Run{77, -0.004, 0.1, 3}, Run{0xfeedull, 0.02, 0.9, 2},
                         Run{123456789, -0.02, 0.0, 4}}) {
    SCOPED_TRACE(run.seed);
    fast::FastDrift fd(run.seed, run.threads);
    MutationTable fast_table, plain_table;
    int fast_muts = 0, plain_muts = 0;
    long long fast_fixed = 0, plain_fixed = 0;
    int oldpop[2] = {400, 400}, most_rows = 0;
    for (int gen = 0; gen < 1500; ++gen) {
      const int split = gen >= 300;
      // A bottleneck of population 1, then growth of both, a size changing every step.
      const int newpop[2] = {gen < 900 ? 400 : 400 + 3 * (gen - 900),
                             !split ? 400 : gen < 500 ? 30 : gen < 900 ? 300 : 300 + 5 * (gen - 900)};
      fixedmuts = fast_fixed;
      fast_muts = fd.drift(gen, split, newpop, oldpop, fast_table.rows, fast_muts, run.s, run.dom);
      fast_muts = fast::fast_mutate(run.seed, split, 0.3, newpop, &fast_table, gen, fast_muts);
      fast_fixed = fixedmuts;
      // The plain pass: a fresh stream and plan for every draw, then the plain removal.
      for (int r = 0; r < plain_muts; ++r) {
        int *row = plain_table.rows[r];
        for (int k = 0; k < 1 + split; ++k) {
          fast::FastStream stream(run.seed, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(gen),
                                  fast::kDriftPurpose | static_cast<std::uint32_t>(k));
          const double p = static_cast<double>(row[k]) / oldpop[k];
          row[k] = fast::binomial(stream, newpop[k], selected_frequency(p, run.s, run.dom));
        }
        if (!split) row[1] = row[0];
      }
      fixedmuts = plain_fixed;
      plain_muts = fast::remove_lost_and_fixed(newpop, plain_table.rows, plain_muts);
      plain_muts = fast::fast_mutate(run.seed, split, 0.3, newpop, &plain_table, gen, plain_muts);
      plain_fixed = fixedmuts;
      ASSERT_EQ(fast_muts, plain_muts) << "generation " << gen;
      ASSERT_EQ(fast_fixed, plain_fixed) << "generation " << gen;
      ASSERT_TRUE(first_rows(fast_table, fast_muts) == first_rows(plain_table, plain_muts)) << "generation " << gen;
      oldpop[0] = newpop[0];
      oldpop[1] = newpop[1];
      most_rows = std::max(most_rows, fast_muts);
    }
    EXPECT_GT(most_rows, 4096);  // the tables are drawn on all threads
    all_fixed += fast_fixed;
  }
  EXPECT_GT(all_fixed, 0);
}

TEST(FastDrift, BeforeTheSplitPopulationOneCopiesPopulationZero) {
  const int oldpop[2] = {2895, 2895}, newpop[2] = {2895, 2895};
  Table t;
  for (int r = 0; r < 5000; ++r) t.push_back({1 + r % 2000, 1 + r % 2000, r});
  fast::FastDrift fd(1, 2);
  const int muts = fd.drift(-5000, 0, newpop, oldpop, rows(t), 5000, 0.0, 0.5);
  ASSERT_GT(muts, 0);
  for (int r = 0; r < muts; ++r) {
    EXPECT_EQ(t[r][0], t[r][1]);
    EXPECT_GT(t[r][0], 0);
    EXPECT_LT(t[r][0], newpop[0]);
  }
}

TEST(FastDrift, ResultsDoNotDependOnTheThreadCount) {
  const int oldpop[2] = {28948, 28948};
  const int sizes[][2] = {{28948, 28948}, {28948, 500}, {28948, 500}, {28948, 28948}};
  Table reference;
  int reference_muts = 0, reference_fixed = 0;
  for (int threads : {1, 2, 3, 8}) {
    fast::FastDrift fd(42, threads);
    MutationTable t;
    load(t, spread_table(20000, 28948, 28948, 11));
    int muts = 20000;
    fixedmuts = 0;
    // Several steps, through the bottleneck's change of size, with new rows between them.
    int previous[2] = {oldpop[0], oldpop[1]};
    for (int step = 0; step < 4; ++step) {
      muts = fd.drift(3900 + step, 1, sizes[step], previous, t.rows, muts, -0.001, 0.5);
      muts = fast::fast_mutate(42, 1, 0.01, sizes[step], &t, 3900 + step, muts);
      previous[0] = sizes[step][0];
      previous[1] = sizes[step][1];
    }
    const Table result = first_rows(t, muts);
    if (threads == 1) {
      reference = result;
      reference_muts = muts;
      reference_fixed = fixedmuts;
      continue;
    }
    EXPECT_EQ(muts, reference_muts) << threads << " threads";
    EXPECT_EQ(fixedmuts, reference_fixed) << threads << " threads";
    EXPECT_TRUE(result == reference) << threads << " threads give another table";
  }
}

// ---- New mutations ----

TEST(FastMutate, AppendsRowsLikeMutateWithCountsFromTheMutationStreams) {
  const int pop[2] = {28948, 500};
  const double param = 0.015;
  for (int split = 0; split < 2; ++split) {
    MutationTable t;
    load(t, Table(10, {7, 7, 7}));
    totmuts = 0;
    const int muts = fast::fast_mutate(5, split, param, pop, &t, 4000, 10);
    int expected[2] = {0, 0};
    for (int k = 0; k < 1 + split; ++k) {
      fast::FastStream stream(5, 0, 4000, fast::kMutatePurpose | static_cast<std::uint32_t>(k));
      expected[k] = static_cast<int>(fast::poisson(stream, pop[k] * param));
    }
    ASSERT_GT(expected[0], 0);
    ASSERT_EQ(muts, 10 + expected[0] + expected[1]);
    EXPECT_EQ(totmuts, expected[0] + expected[1]);
    const Table got = first_rows(t, muts);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(got[r][0], 7);
    for (int r = 10; r < muts; ++r) {
      const bool first = r < 10 + expected[0];
      const std::array<int, 3> row = split ? (first ? std::array<int, 3>{1, 0, 4000} : std::array<int, 3>{0, 1, 4000})
                                           : std::array<int, 3>{1, 1, 4000};
      EXPECT_EQ(got[r], row) << "row " << r;
    }
  }
}

TEST(FastMutate, ADrawPastAnyTableIsFatal) {
  MutationTable t;
  const int pop[2] = {28948, 28948};
  const std::string message = "more than 2147483647 sites would segregate: the mutation table cannot grow past that\n";
  EXPECT_FATAL(fast::fast_mutate(1, 1, 1e6, pop, &t, 0, 0), message);
  // A mean that is not finite cannot fit either.
  EXPECT_FATAL(fast::fast_mutate(1, 0, std::numeric_limits<double>::infinity(), pop, &t, 0, 0), message);
}

// ---- The pool ----

TEST(WorkerPool, EveryIndexIsVisitedOnceInEveryLoop) {
  for (int threads : {1, 2, 8}) {
    fast::WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    std::vector<std::atomic<int>> visits(5000);
    struct Context {
      std::vector<std::atomic<int>> *visits;
    } context{&visits};
    const auto body = [](void *c, int begin, int end) {
      auto &v = *static_cast<Context *>(c)->visits;
      for (int i = begin; i < end; ++i) v[i].fetch_add(1, std::memory_order_relaxed);
    };
    // Many loops of changing lengths, back to back: a worker late for one loop must not
    // touch the next.
    std::vector<int> expected(5000, 0);
    for (int loop = 0; loop < 2000; ++loop) {
      const int n = (loop * 37) % 5000;
      pool.run(n, 64, body, &context);
      for (int i = 0; i < n; ++i) ++expected[i];
    }
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(visits[i].load(), expected[i]) << threads << " threads, index " << i;
  }
}

}  // namespace
