// The draws of rows with a coefficient of their own against fresh plans and fresh streams:
// the start of a rare row's inversion against the library's, its bounded search against the
// plain search, the batch's draws, and the fast pass under distributions of fitness effects
// over long runs.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "demes/demes.h"
#include "engine/fast/lanes.h"
#include "engine/fast/pass.h"
#include "engine/fast/row_plans.h"
#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"
#include "model/dfe.h"
#include "model/history.h"
#include "model/selection.h"
#include "plain/fast_demes.h"
#include "run_binary.h"
#include "testing.h"

namespace {

using fast::BinomialPlan;
using fast::FastStream;

// Uniform doubles in [0, 1) of a test's own stream.
struct Draws {
  FastStream stream;
  explicit Draws(std::uint64_t seed) : stream(seed, 0, 0, 0) {}
  double next() { return stream.uniform(); }
};

constexpr int kSizes[] = {1, 2, 3, 7, 40, 1000, 20000, 28948, 200000, 2000000, INT_MAX};

TEST(RowPlans, InversionStartIsWithinItsBoundOfTheLibrary) {
  Draws draws(3);
  double worst = 0.0;  // the largest error met, as a share of the bound
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    for (int i = 0; i < 100000; ++i) {
      // n p from 10^-12 up to 16, evenly in its logarithm, and p at most 1/2.
      const double mean = 16.0 * std::pow(10.0, -12.0 * draws.next());
      const double p = std::min(0.5, mean / n);
      const BinomialPlan plan = fast::plan_binomial(n, p);
      if (plan.method != BinomialPlan::kInversion) continue;
      const double start = fast::inversion_start(n, plan.p);
      const double bound = start * (static_cast<double>(n) * 0x1p-52 + 0x1p-43) * 1.01;
      ASSERT_LE(std::fabs(start - plan.f0), bound) << "p " << p;
      worst = std::max(worst, std::fabs(start - plan.f0) / bound);
    }
  }
  EXPECT_LT(worst, 0.5);
}

// Every regime of the inversion: p near 0, n p near 16, small and large n, flipped.
struct Regime {
  int n;
  double p;
};
constexpr Regime kInversions[] = {{20000, 1e-9},  {20000, 1.0 / 20000}, {20000, 3.0 / 20000}, {20000, 15.99 / 20000},
                                  {20000, 1.0 - 2.0 / 20000}, {1, 0.3}, {3, 0.45}, {30, 0.5},
                                  {40, 0.35},    {2000000, 7.0 / 2000000}, {INT_MAX, 15.0 / INT_MAX}};

// The bounded search decides as the plain search wherever it decides, on random uniforms and
// on those at the boundaries between its results (the thresholds of a tabulated plan), and
// leaves almost none of the random ones unsure.
TEST(RowPlans, BoundedInversionDecidesAsThePlainSearch) {
  Draws draws(5);
  long long decided = 0, unsure = 0, near_boundaries = 0;
  for (const Regime &r : kInversions) {
    SCOPED_TRACE(testing::Message() << "n " << r.n << " p " << r.p);
    const BinomialPlan plan = fast::plan_binomial(r.n, r.p);
    ASSERT_EQ(plan.method, BinomialPlan::kInversion);
    const double start = fast::inversion_start(r.n, plan.p);
    const auto check = [&](double u) {
      const int k = fast::bounded_inversion(r.n, plan.ratio, start, u);
      if (k < 0) return false;
      EXPECT_EQ(k, fast::inversion_search(plan, u)) << "u " << u;
      return true;
    };
    for (int i = 0; i < 300000; ++i) {
      const bool sure = check(draws.next());
      decided += sure;
      unsure += !sure;
    }
    BinomialPlan tabulated = plan;
    std::vector<double> pmf(BinomialPlan::kTable);
    std::vector<std::uint64_t> threshold(BinomialPlan::kThresholds);
    std::vector<std::uint8_t> guide(BinomialPlan::kGuide);
    fast::tabulate_binomial(tabulated, pmf.data());
    fast::threshold_binomial(tabulated, threshold.data(), guide.data());
    // Uniforms within a few times the search's tolerance of each boundary, either side.
    const double tolerance = (static_cast<double>(r.n) * 0x1p-52 + 0x1p-41) * 2.1;
    for (int j = 0; j < tabulated.thresholds; ++j) {
      const double boundary = (static_cast<double>(threshold[j]) + 0.5) * 0x1.0p-52;
      for (const double times : {-8.0, -3.0, -1.5, -1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 3.0, 8.0}) {
        const double u = boundary + times * tolerance;
        if (u > 0.0 && u < 1.0) near_boundaries += check(u);
      }
    }
  }
  EXPECT_LT(unsure, decided / 100000) << "of " << decided;
  EXPECT_GT(near_boundaries, 200);
}

// Frequencies of every kind a row meets: the inversion and rejection regimes, the constants,
// and selected frequencies with coefficients below -1 (lethal), positive ones and h = 0.
std::vector<double> frequencies(int n) {
  std::vector<double> p = {0.0, 1.0, 1e-12, 0.5, 0.97, 1.0 - 1e-9, 16.0 / n, 15.999 / n, 40.0 / n, 1.0 - 3.0 / n,
                           std::nan("")};
  for (const double s : {-5.0, -1.0, -0.3, -0.01, 0.0, 0.004, 0.2})
    for (const double h : {0.0, 0.3, 1.0})
      for (const int m : {1, 2, 5, 15, 16, 60, n / 3, n - 1})
        p.push_back(site_selected_frequency(static_cast<double>(m) / n, s, h));
  return p;
}

// The frequencies of a batch, in the lanes and beyond them, against site_parent_frequency
// for a deme of one source: every count from 0 to the whole source, coefficients below -1
// and beyond, positive ones, h = 0 and h > 1, bit for bit.
TEST(RowPlans, OwnFrequenciesAreSiteParentFrequencies) {
  const int oldsize = 997;
  DemeStep step;
  step.demes = 1;
  step.alive = {0};
  step.size = {1200};
  step.begin = {0, 1};
  step.source = {0};
  step.weight = {1.0};
  const int oldsizes[1] = {oldsize};
  const double coefficients[] = {-1e300, -7.5, -1.0, -0.999, -0.02, -1e-9, 0.0, 3e-6, 0.01, 0.5, 4.0};
  const double dominances[] = {0.0, 0.25, 0.5, 1.0, 1.7};
  Draws draws(13);
  long long checked = 0;
  for (int batch = 0; batch < 20000; ++batch) {
    const int count = 1 + batch % fast::kLaneBatch;
    int m[fast::kLaneBatch];
    double s[fast::kLaneBatch], h[fast::kLaneBatch], p[fast::kLaneBatch];
    for (int j = 0; j < count; ++j) {
      m[j] = static_cast<int>(draws.next() * (oldsize + 1));
      if (j % 5 == 0) m[j] = j % 10 == 0 ? oldsize : 1;
      s[j] = coefficients[static_cast<int>(draws.next() * std::size(coefficients))];
      h[j] = dominances[static_cast<int>(draws.next() * std::size(dominances))];
    }
    fast::own_frequencies(m, s, h, count, oldsize, p);
    for (int j = 0; j < count; ++j, ++checked) {
      const int old[1] = {m[j]};
      const double expected = site_parent_frequency(step, 0, old, oldsizes, s[j], h[j]);
      ASSERT_EQ(std::memcmp(&p[j], &expected, sizeof expected), 0)
          << "m " << m[j] << " s " << s[j] << " h " << h[j] << ": " << p[j] << " against " << expected;
    }
  }
  EXPECT_GT(checked, 500000);
}

// A batch's rows drawn through plan_own_rows and draw_binomials (with the vector lanes and
// without), against binomial(fresh stream, plan_binomial(n, p)), about 10^7 draws in all.
TEST(RowPlans, OwnRowsDrawAsFreshPlansOnFreshStreams) {
  std::vector<double> log_fact;
  fast::extend_log_factorials(log_fact, 2000000);
  Draws draws(9);
  long long inverted = 0;
  for (const int n : {3, 40, 20000, 2000000}) {
    const std::vector<double> ps = frequencies(n);
    for (const bool lanes : {true, false}) {
      if (lanes && !fast::lanes_enabled()) continue;
      SCOPED_TRACE(testing::Message() << "n " << n << (lanes ? " with lanes" : " without"));
      const std::uint32_t step = 17, purpose = fast::kDriftPurpose | 2;
      constexpr int kRows = 600000;
      for (int w = 0, b = 1; w < kRows; w += b, b = b % fast::kLaneBatch + 1) {
        // A batch of b rows, some of them (the rows of another coefficient) left to others.
        double p[fast::kLaneBatch];
        int at[fast::kLaneBatch], count = 0;
        BinomialPlan scratch[fast::kLaneBatch];
        const BinomialPlan *plan[fast::kLaneBatch];
        const BinomialPlan others = fast::plan_binomial(n, 0.25);
        for (int i = 0; i < b; ++i) {
          plan[i] = &scratch[i];
          if (i % 7 == 3) {
            plan[i] = &others;
            continue;
          }
          p[count] = ps[static_cast<std::size_t>(draws.next() * static_cast<double>(ps.size()))];
          at[count++] = i;
        }
        const fast::BatchStreams streams{77, static_cast<std::uint32_t>(w), step, purpose, log_fact.data()};
        fast::plan_own_rows(n, p, at, count, streams, scratch);
        int out[fast::kLaneBatch];
        fast::draw_binomials(plan, streams, b, out, lanes);
        for (int i = 0, j = 0; i < b; ++i) {
          FastStream fresh(77, static_cast<std::uint32_t>(w + i), step, purpose);
          const bool own = j < count && at[j] == i;
          const BinomialPlan plain = own ? fast::plan_binomial(n, p[j]) : others;
          ASSERT_EQ(out[i], fast::binomial(fresh, plain)) << "row " << w + i << " p " << (own ? p[j] : 0.25);
          if (own && plain.method == BinomialPlan::kRejection) {
            // A rejection plan is plan_binomial's, term for term.
            const BinomialPlan &made = scratch[i];
            ASSERT_EQ(made.method, plain.method);
            ASSERT_EQ(made.flip, plain.flip);
            ASSERT_EQ(made.n, plain.n);
            for (const auto term : {&BinomialPlan::p, &BinomialPlan::spq, &BinomialPlan::a, &BinomialPlan::b,
                                    &BinomialPlan::c, &BinomialPlan::v_r, &BinomialPlan::alpha, &BinomialPlan::lpq,
                                    &BinomialPlan::mode, &BinomialPlan::h})
              ASSERT_EQ(made.*term, plain.*term) << "p " << p[j];
            ASSERT_FALSE(made.exact_ready);
            ASSERT_EQ(made.thresholds, 0);
          }
          inverted += own && plain.method == BinomialPlan::kInversion;
          j += own;
        }
      }
    }
  }
  EXPECT_GT(inverted, 1000000);
}

// A chunk of rows each with a coefficient of its own, drawn at once by draw_own_chunk (the
// lanes' path or, without them, the plans' and the scalar sampler's), against
// binomial(fresh stream, plan_binomial(n, p)) for each row's site_parent_frequency p:
// counts from 0 to the whole source (many of them small), coefficients below -1 to
// positive, h by row or the run's, two speed-ups, chunks of every length; every kind of
// draw is met.
TEST(RowPlans, OwnChunksDrawAsFreshPlansOnFreshStreams) {
  std::vector<double> log_fact;
  fast::extend_log_factorials(log_fact, 30000);
  const double coefficients[] = {-4.0, -1.0, -0.3, -0.013, -1e-4, 2e-5, 0.01, 0.6};
  const double dominances[] = {0.0, 0.3, 0.5, 1.0};
  Draws draws(21);
  long long kinds[3] = {0, 0, 0};  // constants, inversions, rejections
  for (const int oldsize : {20, 997, 28948}) {
    const int n = oldsize == 997 ? 1200 : oldsize;
    DemeStep step;
    step.demes = 1;
    step.alive = {0};
    step.size = {n};
    step.begin = {0, 1};
    step.source = {0};
    step.weight = {1.0};
    const int oldsizes[1] = {oldsize};
    SCOPED_TRACE(testing::Message() << "n " << n << " from " << oldsize);
    for (int w = 0, b = 1; w < 400000; w += b, b = b % fast::kLaneBatch + 1) {
      constexpr int kStride = 3;
      int counts[fast::kLaneBatch * kStride];
      double coef[fast::kLaneBatch], dom[fast::kLaneBatch];
      for (int i = 0; i < b; ++i) {
        // Counts near 0 by a power of a uniform, some 0 and some the whole source.
        const double u = draws.next();
        counts[i * kStride] = i % 11 == 5 ? 0 : i % 13 == 7 ? oldsize : static_cast<int>(oldsize * u * u * u * u);
        coef[i] = coefficients[static_cast<int>(draws.next() * std::size(coefficients))] * (0.5 + draws.next());
        dom[i] = dominances[static_cast<int>(draws.next() * std::size(dominances))];
      }
      const bool per_row = (w / 7) % 2 == 0;
      const double speed = (w / 5) % 2 == 0 ? 1.0 : 10.0, run_dom = 0.5;
      const fast::BatchStreams streams{31, static_cast<std::uint32_t>(w), 9, fast::kDriftPurpose, log_fact.data()};
      BinomialPlan scratch[fast::kLaneBatch];
      int out[fast::kLaneBatch];
      fast::draw_own_chunk(n, counts, kStride, oldsize, coef, per_row ? dom : nullptr, run_dom, speed, b, streams,
                           scratch, out);
      for (int i = 0; i < b; ++i) {
        const int old[1] = {counts[i * kStride]};
        const double p = site_parent_frequency(step, 0, old, oldsizes, speed * coef[i], per_row ? dom[i] : run_dom);
        const BinomialPlan plain = fast::plan_binomial(n, p);
        FastStream fresh(31, static_cast<std::uint32_t>(w + i), 9, fast::kDriftPurpose);
        ASSERT_EQ(out[i], fast::binomial(fresh, plain)) << "row " << w + i << " p " << p;
        ++kinds[plain.method];
      }
    }
  }
  for (const long long k : kinds) EXPECT_GT(k, 100000);
}

// Where the bounded search is unsure the draw is the plain sampler's: at the largest size the
// tolerance is wide enough (about 10^-6) that a million draws meet some tens of such searches.
TEST(RowPlans, AnUnsureSearchFallsBackToThePlainSampler) {
  const int n = INT_MAX;
  const std::uint32_t step = 3, purpose = fast::kDriftPurpose;
  long long unsure = 0;
  for (int w = 0; w < 1000000; w += fast::kLaneBatch) {
    double p[fast::kLaneBatch];
    int at[fast::kLaneBatch];
    BinomialPlan scratch[fast::kLaneBatch];
    const BinomialPlan *plan[fast::kLaneBatch];
    for (int i = 0; i < fast::kLaneBatch; ++i) {
      p[i] = (0.5 + (w / fast::kLaneBatch + i) % 31 * 0.5) / n;  // means from 0.5 to 15.5
      at[i] = i;
      plan[i] = &scratch[i];
    }
    const fast::BatchStreams streams{5, static_cast<std::uint32_t>(w), step, purpose, nullptr};
    fast::plan_own_rows(n, p, at, fast::kLaneBatch, streams, scratch);
    int out[fast::kLaneBatch];
    fast::draw_binomials(plan, streams, fast::kLaneBatch, out, fast::lanes_enabled());
    for (int i = 0; i < fast::kLaneBatch; ++i) {
      FastStream fresh(5, static_cast<std::uint32_t>(w + i), step, purpose);
      const BinomialPlan plain = fast::plan_binomial(n, p[i]);
      ASSERT_EQ(plain.method, BinomialPlan::kInversion);
      FastStream first(5, static_cast<std::uint32_t>(w + i), step, purpose);
      unsure += fast::bounded_inversion(n, plain.ratio, fast::inversion_start(n, plain.p), first.uniform()) < 0;
      ASSERT_EQ(out[i], fast::binomial(fresh, plain)) << "row " << w + i << " p " << p[i];
    }
  }
  EXPECT_GT(unsure, 10);
}

// ---- The pass ----

// A mixture of every kind of row: neutral, a gamma with h by |s|, beneficial sites, and
// sites whose homozygotes (s < -1) and heterozygotes are lethal, h = 0 among them.
constexpr const char *kMixture =
    "description: rows with their own coefficient and h\ncitations: [10.1000/x]\ncomponents:\n"
    "  - {proportion: 0.25, distribution: {type: fixed, value: 0}, dominance: 0.5}\n"
    "  - {proportion: 0.45, distribution: {type: gamma, mean: -0.02, shape: 0.2},\n"
    "     dominance: {h_s: {intercept: 0.4, rate: 100}}}\n"
    "  - {proportion: 0.1, distribution: {type: fixed, value: 0.01}, dominance: 0.7}\n"
    "  - {proportion: 0.1, distribution: {type: fixed, value: -3}, dominance: 0}\n"
    "  - {proportion: 0.1, distribution: {type: fixed, value: -1.5}, dominance: 1}\n";

History one_deme(int size) {
  const std::string path = bt::scratch_dir() + "/one_deme.yaml";
  FILE *f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "time_units: generations\ndemes:\n  - name: A\n    epochs: [{start_size: %d}]\n", size);
  std::fclose(f);
  DemesGraph g;
  History h;
  std::string error;
  EXPECT_TRUE(load_demes(path, &g, &error)) << error;
  EXPECT_TRUE(History::from_demes(g, &h, &error)) << error;
  return h;
}

// The fast pass with rows of their own coefficient (and h) against its plain form
// (plain_fast_drift), step for step over long runs; new sites from a second engine (the same
// draws). One deme of 3000 with the gamma DFE (the run's h) and with the mixture,
// speed-ups of 1 and 4, 1 to 8 threads.
TEST(RowPlans, FastPassMatchesThePlainDrawsStepForStep) {
  const History h = one_deme(3000);
  const std::string mixture = bt::scratch_dir() + "/own_rows.yaml";
  {
    FILE *f = std::fopen(mixture.c_str(), "w");
    std::fputs(kMixture, f);
    std::fclose(f);
  }
  const struct {
    std::string dfe;
    int speed, threads;
    std::uint64_t seed;
  } cases[] = {{"gamma:-0.01314833,0.186", 1, 1, 1}, {"neutral:0.3,gamma:-0.05,0.3", 4, 3, 0xfeed},
               {mixture, 1, 8, 123456789}, {mixture, 4, 2, 42}};
  long long all_rows = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dfe + ", speed " + std::to_string(c.speed));
    RunState run, plain;
    for (RunState *r : {&run, &plain}) {
      r->history = &h;
      r->table.width = h.demes() + 1;
      r->oldsize.assign(static_cast<std::size_t>(h.demes()), 0);
      r->speed = c.speed;
      std::string m;
      ASSERT_TRUE(parse_dfe(c.dfe, &r->dfe, &m)) << m;
    }
    FastDemes engine(c.seed, c.threads, h.demes()), sites(c.seed, 1, h.demes());
    const double dom = 0.3, input = 0.05 * c.speed;
    int prev = INT_MIN, most = 0;
    for (int gen = 0, steps = 0; steps < 1500; gen += c.speed, ++steps) {
      for (RunState *r : {&run, &plain}) {
        ASSERT_EQ(h.step(gen, prev, c.speed, &r->step), "");
        r->gen = gen;
      }
      prev = gen;
      engine.drift(&run, 0.0, dom);
      engine.mutate(&run, input);
      plain_fast_drift(&plain, c.seed, 0.0, dom);
      sites.mutate(&plain, input);
      run.oldsize = run.step.size;
      plain.oldsize = plain.step.size;
      ASSERT_EQ(run.table.rows, plain.table.rows) << gen;
      ASSERT_EQ(run.fixedmuts, plain.fixedmuts) << gen;
      for (int r = 0; r < plain.table.rows; ++r) {
        for (int col = 0; col < plain.table.width; ++col)
          ASSERT_EQ(run.table.row(r)[col], plain.table.row(r)[col]) << gen << " row " << r << " column " << col;
        ASSERT_EQ(run.table.coef[r], plain.table.coef[r]) << gen << " row " << r;
        if (plain.dfe.per_site_h) {
          ASSERT_EQ(run.table.dom[r], plain.table.dom[r]) << gen << " row " << r;
        }
      }
      most = std::max(most, run.table.rows);
    }
    EXPECT_GT(most, 1024);  // drawn on the threads
    all_rows += most;
  }
  EXPECT_GT(all_rows, 0);
}

}  // namespace
