// The fast mode's batched binomial draws (first BTRS trials in vector lanes, inversion by
// exact thresholds) against the scalar sampler, value for value.
#include <cstdint>
#include <vector>

#include "engine/fast/lanes.h"
#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"
#include "testing.h"

namespace {

using fast::BinomialPlan;
using fast::FastStream;

// Every regime of (n, p): inversion near 0 and 16 and flipped, small n where a search can
// pass n, rejection from the smallest means up (at a large n the largest |ln(p / (1 - p))|),
// flipped, beyond the table of ln(k!), and the constants.
struct Regime {
  int n;
  double p;
};
constexpr Regime kRegimes[] = {
    {28948, 1.0 / 28948}, {28948, 6.0 / 28948}, {28948, 15.99 / 28948}, {28948, 1.0 - 3.0 / 28948},
    {3, 0.4},             {40, 0.35},           {60, 0.27},             {28948, 16.0 / 28948},
    {28948, 40.0 / 28948}, {28948, 0.3},        {28948, 0.5},           {28948, 0.97},
    {1000000, 0.25},      {1000000, 17.0 / 1000000}, {200, 0.6},        {28948, 0.0},     {28948, 1.0},
    {0, 0.5},
};

// The plans a pass uses: made bare (as for a row with a coefficient of its own), or with
// every table the caches add.
struct PlanWithTables {
  BinomialPlan plan;
  std::vector<double> pmf = std::vector<double>(BinomialPlan::kTable);
  std::vector<std::uint64_t> threshold = std::vector<std::uint64_t>(BinomialPlan::kThresholds);
  std::vector<std::uint8_t> guide = std::vector<std::uint8_t>(BinomialPlan::kGuide);
  PlanWithTables(const Regime &r, bool tables, const std::vector<double> &log_fact)
      : plan(fast::plan_binomial(r.n, r.p)) {
    if (!tables) return;
    fast::tabulate_binomial(plan, pmf.data());
    fast::threshold_binomial(plan, threshold.data(), guide.data());
    if (r.n < static_cast<int>(log_fact.size())) fast::complete_binomial(plan, log_fact.data());
  }
};

// The batches of a pass against fresh streams and fresh plans, draw by draw, over about
// 10^7 draws in all, many of them past a first trial; bare plans are completed by the batch
// when a trial needs the exact test.
TEST(FastLanes, BatchedDrawsMatchTheScalarSampler) {
  if (!fast::lanes_enabled()) GTEST_SKIP() << "no AVX2 here, or BURDENSIM_NO_AVX2 is set";
  std::vector<double> log_fact;
  fast::extend_log_factorials(log_fact, 1000000);
  long long later_trials = 0, by_threshold = 0;
  for (bool tables : {false, true}) {
    for (const Regime &r : kRegimes) {
      SCOPED_TRACE(testing::Message() << "n " << r.n << " p " << r.p << (tables ? " with tables" : ""));
      const PlanWithTables made(r, tables, log_fact);
      const BinomialPlan plain = fast::plan_binomial(r.n, r.p);
      const std::uint32_t step = 11, purpose = fast::kDriftPurpose | 1;
      constexpr int kRows = 300000;
      // Batches of every length, so that short last groups of lanes are met; every draw of a
      // batch but one with this plan, one with a constant.
      const BinomialPlan constant = fast::plan_binomial(10, 1.0);
      for (int w = 0, n = 1; w < kRows; w += n, n = n % fast::kLaneBatch + 1) {
        const BinomialPlan *plans[fast::kLaneBatch];
        for (int i = 0; i < n; ++i) plans[i] = i == n / 2 && n % 3 == 0 ? &constant : &made.plan;
        int out[fast::kLaneBatch];
        const fast::BatchStreams streams{77, static_cast<std::uint32_t>(w), step, purpose,
                                         tables ? nullptr : log_fact.data()};
        fast::draw_binomials(plans, streams, n, out, true);
        for (int i = 0; i < n; ++i) {
          FastStream fresh(77, static_cast<std::uint32_t>(w + i), step, purpose);
          ASSERT_EQ(out[i], fast::binomial(fresh, plans[i] == &constant ? constant : plain)) << "row " << w + i;
          later_trials += plans[i] != &constant && plain.method == BinomialPlan::kRejection && fresh.blocks_used() > 1;
          if (made.plan.method == BinomialPlan::kInversion && made.plan.thresholds > 0) {
            const fast::Block first = fast::philox(77, FastStream::first_counter(static_cast<std::uint32_t>(w + i)),
                                                   FastStream::tag(step, purpose));
            by_threshold += fast::inversion_by_thresholds(made.plan, first.v[0]) >= 0;
          }
        }
      }
    }
  }
  EXPECT_GT(later_trials, 100000);
  EXPECT_GT(by_threshold, 1000000);
}

// Each threshold is the boundary of the search's uniforms: the uniform at it passes its step,
// the one below does not; and a word's draw by thresholds is its search's.
TEST(FastLanes, ThresholdsAreTheExactBoundariesOfTheSearch) {
  const auto uniform = [](std::uint64_t i) { return (static_cast<double>(i) + 0.5) * 0x1.0p-52; };
  const auto passes = [&](const BinomialPlan &plan, std::uint64_t i, int j) {
    const int k = fast::inversion_search(plan, uniform(i));
    return k < 0 || k > j;
  };
  int checked = 0;
  for (const Regime &r : kRegimes) {
    PlanWithTables made(r, true, {});
    const BinomialPlan &plan = made.plan;
    if (plan.method != BinomialPlan::kInversion) {
      EXPECT_EQ(plan.thresholds, 0);
      continue;
    }
    SCOPED_TRACE(testing::Message() << "n " << r.n << " p " << r.p);
    ASSERT_GT(plan.thresholds, 0);
    for (int j = 0; j < plan.thresholds; ++j) {
      const std::uint64_t t = plan.threshold[j];
      ASSERT_LE(t, std::uint64_t{1} << 52);
      if (j > 0) {
        ASSERT_GE(t, plan.threshold[j - 1]);
      }
      if (t < (std::uint64_t{1} << 52)) {
        ASSERT_TRUE(passes(plan, t, j)) << "step " << j;
      }
      if (t > 0) {
        ASSERT_FALSE(passes(plan, t - 1, j)) << "step " << j;
      }
      // Words at and around the boundary, with any low bits.
      for (std::uint64_t i = t > 2 ? t - 2 : 0; i <= t + 2 && i < (std::uint64_t{1} << 52); ++i) {
        const std::uint64_t word = (i << 12) | (i * 0x9e3779b9u & 0xfff);
        const int by_thresholds = fast::inversion_by_thresholds(plan, word);
        const int searched = fast::inversion_search(plan, uniform(i));
        if (by_thresholds >= 0) {
          ASSERT_EQ(by_thresholds, searched) << "step " << j << " i " << i;
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
