// The history a run follows: the demes of each step, their sizes and the sources of their
// parents; runs of demes models in both modes; the built-in history written as a demes file
// against the built-in schedule; the models a run refuses.
#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "demes/demes.h"
#include "engine/fast/pass.h"
#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"
#include "engine/reference.h"
#include "engine/sites.h"
#include "gds.h"
#include "model/dfe.h"
#include "model/history.h"
#include "model/schedules.h"
#include "plain/drift.h"
#include "plain/fast_demes.h"
#include "plain/fast_drift.h"
#include "plain/mutations.h"
#include "plain/state.h"
#include "run_binary.h"
#include "testing.h"

namespace {

const std::string kFixtures = std::string(BURDENSIM_SOURCE_DIR) + "/tests/fixtures/demes/";
const std::string kShipped = std::string(BURDENSIM_SOURCE_DIR) + "/models/simplebottle.yaml";
const std::string kAdmixture = std::string(BURDENSIM_SOURCE_DIR) + "/models/american_admixture_browning2018.yaml";

History load(const std::string &path) {
  DemesGraph g;
  std::string error;
  History h;
  EXPECT_TRUE(load_demes(path, &g, &error)) << error;
  EXPECT_TRUE(History::from_demes(g, &h, &error)) << error;
  return h;
}

using Terms = std::vector<std::pair<int, double>>;

// Demes anc (0), A (1) and B (2): A and B split from anc at time 1000 (generation 4921 is its
// last, 4922 their first); A grows exponentially from 500 to 2000 individuals; B (300) takes
// migrants from A at 0.01 from time 500 on; a pulse at time 200 makes a quarter of A from B.
TEST(History, StepsOfASplitWithMigrationAndAPulse) {
  const History h = load(kFixtures + "split_migration_pulse.yaml");
  EXPECT_EQ(h.lastgen(), 5921);
  EXPECT_EQ(h.ancestral(), 2000);  // the chromosomes of anc
  EXPECT_EQ(h.shown(), (std::vector<int>{1, 2}));
  struct Case {
    int gen, prev, speed;
    std::vector<int> size, mirror;
    std::vector<Terms> parents;  // per alive deme, in file order
  };
  // A's chromosomes at time t, divided by the speed-up factor k.
  const auto a = [](int t, int k) {
    const double chromosomes = std::floor(2 * 500 * std::exp(std::log(4.0) * (1000 - t) / 1000.0) + 0.5);
    return static_cast<int>(std::floor(chromosomes / k + 0.5));
  };
  const Case cases[] = {
      {4921, 4920, 1, {2000, 2000, 2000}, {-1, 0, 0}, {{{0, 1.0}}}},
      {4922, 4921, 1, {0, a(999, 1), 600}, {-1, -1, -1}, {{{0, 1.0}}, {{0, 1.0}}}},
      {4923, 4922, 1, {0, a(998, 1), 600}, {-1, -1, -1}, {{{1, 1.0}}, {{2, 1.0}}}},
      {5422, 5421, 1, {0, a(499, 1), 600}, {-1, -1, -1}, {{{1, 1.0}}, {{2, 0.99}, {1, 0.01}}}},
      {5430, 5420, 10, {0, a(491, 10), 60}, {-1, -1, -1}, {{{1, 1.0}}, {{2, 1.0 - 0.1}, {1, 0.1}}}},
      {5722, 5721, 1, {0, a(199, 1), 600}, {-1, -1, -1}, {{{1, 0.75}, {2, 0.25}}, {{2, 0.99}, {1, 0.01}}}},
      {5730, 5720, 10, {0, a(191, 10), 60}, {-1, -1, -1}, {{{1, 0.75}, {2, 0.25}}, {{2, 0.9}, {1, 0.1}}}},
      {5921, 5920, 1, {0, 4000, 600}, {-1, -1, -1}, {{{1, 1.0}}, {{2, 0.99}, {1, 0.01}}}},
      {-50000, INT_MIN, 10, {200, 200, 200}, {-1, 0, 0}, {{{0, 1.0}}}},
  };
  for (const Case &c : cases) {
    DemeStep s;
    ASSERT_EQ(h.step(c.gen, c.prev, c.speed, &s), "") << c.gen;
    EXPECT_EQ(s.size, c.size) << c.gen;
    EXPECT_EQ(s.mirror, c.mirror) << c.gen;
    ASSERT_EQ(s.alive.size(), c.parents.size()) << c.gen;
    for (std::size_t a = 0; a < s.alive.size(); ++a) {
      Terms got;
      for (int t = s.begin[a]; t < s.begin[a + 1]; ++t) got.emplace_back(s.source[t], s.weight[t]);
      ASSERT_EQ(got.size(), c.parents[a].size()) << c.gen << " deme " << s.alive[a];
      for (std::size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(got[t].first, c.parents[a][t].first) << c.gen << " deme " << s.alive[a];
        EXPECT_DOUBLE_EQ(got[t].second, c.parents[a][t].second) << c.gen << " deme " << s.alive[a];
      }
    }
  }
}

// Sizes by size function, and the axis of a model older than generation 0: the present is its
// oldest time in generations (years / generation_time, rounded).
TEST(History, SizeFunctionsAndAnOlderAxis) {
  DemesGraph g;
  std::string error;
  ASSERT_TRUE(parse_demes("time_units: years\ngeneration_time: 25\ndemes:\n"
                          "  - name: X\n    epochs:\n      - {end_time: 250000, start_size: 100}\n"
                          "      - {end_time: 125000, end_size: 300, size_function: linear}\n"
                          "      - {end_time: 0, end_size: 30}\n",
                          &g, &error))
      << error;
  History h;
  ASSERT_TRUE(History::from_demes(g, &h, &error)) << error;
  ASSERT_EQ(h.lastgen(), 10000);
  EXPECT_EQ(h.ancestral(), 200);  // the oldest epoch's, not the present's
  const struct {
    int gen, size;
  } cases[] = {{-100, 200}, {0, 200}, {1, 200}, {1250, 300}, {2500, 400}, {4999, 600}, {5000, 600},
               {7500, static_cast<int>(std::floor(2 * 300 * std::exp(std::log(0.1) * 0.5) + 0.5))},
               {10000, 60}};
  for (const auto &c : cases) {
    DemeStep s;
    ASSERT_EQ(h.step(c.gen, c.gen - 1, 1, &s), "");
    EXPECT_EQ(s.size[0], c.size) << c.gen;
  }
}

// The shipped out-of-Africa model: 220 ka at 25 years a generation puts the present at 8800;
// CEU and CHB split from OOA 848 generations ago and grow to their final sizes.
TEST(History, ShippedOutOfAfricaModel) {
  const History h = load(std::string(BURDENSIM_SOURCE_DIR) + "/models/ooa_gutenkunst2009.yaml");
  ASSERT_EQ(h.lastgen(), 8800);
  EXPECT_EQ(h.shown(), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(h.ancestral(), 14600);  // the first deme's 7300 individuals
  DemeStep s;
  ASSERT_EQ(h.step(7952, 7951, 1, &s), "");
  EXPECT_EQ(s.mirror, (std::vector<int>{-1, -1, -1, -1, 2, 2}));
  EXPECT_EQ(s.size, (std::vector<int>{0, 0, 4200, 24600, 4200, 4200}));
  ASSERT_EQ(h.step(7953, 7952, 1, &s), "");
  EXPECT_EQ(s.alive, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(s.size[4], 2008);  // one generation of growth from 1000 individuals
  EXPECT_EQ(std::vector<int>(s.source.begin() + s.begin[1], s.source.begin() + s.begin[2]), std::vector<int>{2});
  ASSERT_EQ(h.step(8800, 8799, 1, &s), "");
  EXPECT_EQ(s.size, (std::vector<int>{0, 0, 0, 24600, 59450, 108180}));
  EXPECT_EQ(std::vector<int>(s.source.begin(), s.source.begin() + s.begin[1]), (std::vector<int>{3, 4, 5}));
  EXPECT_DOUBLE_EQ(s.weight[0], 1.0 - (3e-5 + 1.9e-5));
}

// The shipped American admixture model: its oldest time, 148 ka at 25 years a generation, is
// generation 1, so the present stays 5921. The admixed deme shows AFR's line until its first
// generation, 12 generations ago, takes AFR, EUR and EAS by 1/6, 1/3 and 1/2 after a generation
// of its growth from 30000 to 54664 individuals.
TEST(History, ShippedAmericanAdmixtureModel) {
  const History h = load(kAdmixture);
  ASSERT_EQ(h.lastgen(), 5921);
  EXPECT_EQ(h.shown(), (std::vector<int>{0, 2, 3, 4}));
  DemeStep s;
  ASSERT_EQ(h.step(3882, 3881, 1, &s), "");  // OOA's first generation, 51 ka
  EXPECT_EQ(s.alive, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.size[1], 3722);
  ASSERT_EQ(h.step(5909, 5908, 1, &s), "");
  EXPECT_EQ(s.mirror, (std::vector<int>{-1, -1, -1, -1, 0}));
  EXPECT_EQ(s.size[4], 28948);
  ASSERT_EQ(h.step(5910, 5909, 1, &s), "");
  EXPECT_EQ(s.alive, (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(s.size[4], static_cast<int>(std::floor(2 * 30000 * std::exp(std::log(54664 / 30000.0) / 12) + 0.5)));
  const Terms founders = {{0, 1 / 6.0}, {2, 1 / 3.0}, {3, 0.5}};
  ASSERT_EQ(s.begin[4] - s.begin[3], 3);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(s.source[s.begin[3] + t], founders[t].first);
    EXPECT_DOUBLE_EQ(s.weight[s.begin[3] + t], founders[t].second);
  }
  ASSERT_EQ(h.step(5921, 5920, 1, &s), "");
  EXPECT_EQ(s.size, (std::vector<int>{28948, 0, 68078, 91704, 109328}));
}

// The largest size bounds the mutation input checked before a run: a growing schedule's
// largest is that of the present, not the ancestral size.
TEST(History, LargestSizeOfTheBuiltInSchedules) {
  EXPECT_EQ(History(simplebottle).largest(), 28948);
  int pop[2] = {28948, 28948};
  tennessen(5921, pop, 1);
  EXPECT_GE(pop[1], 1009451);
  EXPECT_EQ(History(tennessen).largest(), pop[1]);
  EXPECT_EQ(History(tennessen).ancestral(), 28948);
}

// The engine on the built-in history against the plain two-population operations, step for
// step across the split and the bottleneck, in both modes.
TEST(History, BuiltInHistoryMatchesThePlainOperations) {
  const History h(simplebottle);
  EXPECT_EQ(h.ancestral(), 28948);
  EXPECT_EQ(load(kShipped).ancestral(), 28948);
  for (bool fast_mode : {false, true}) {
    RunState run;
    run.history = &h;
    run.table.width = 3;
    run.oldsize.assign(2, 0);
    MutationTable plain;
    int muts = 0, oldpop[2] = {0, 0}, newpop[2];
    fixedmuts = 0;
    totmuts = 0;
    ranseed(17);
    fast::FastDrift plain_fast(17, 2);
    FastDemes engine_fast(17, 3, 2);
    const int speed = 20;
    const double s = -0.01 * speed, input = 20000 * (speed * 2e-8);
    int prev = INT_MIN;
    for (int gen = 3000; gen <= 5000; gen += speed) {
      ASSERT_EQ(h.step(gen, prev, speed, &run.step), "");
      prev = gen;
      run.gen = gen;
      const int split = gen > 3879;
      simplebottle(gen, newpop, speed);
      if (fast_mode) {
        muts = plain_fast.drift(gen, split, newpop, oldpop, plain.rows, muts, s, 0.3);
        muts = fast::fast_mutate(17, split, input, newpop, &plain, gen, muts);
        engine_fast.drift(&run, s, 0.3);
        engine_fast.mutate(&run, input);
      } else {
        // The two draw from one stream: the plain step first, then the same step again.
        const unsigned int seed = static_cast<unsigned int>(gen);
        ranseed(seed);
        muts = drift(split, newpop, oldpop, plain.rows, muts, s, 0.3);
        muts = mutate(split, input, newpop, &plain, gen, muts);
        ranseed(seed);
        drift_demes(&run, s, 0.3);
        mutate_demes(&run, input);
      }
      oldpop[0] = newpop[0];
      oldpop[1] = newpop[1];
      run.oldsize = run.step.size;
      ASSERT_EQ(run.table.rows, muts) << gen;
      for (int r = 0; r < muts; ++r)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(run.table.row(r)[c], plain.rows[r][c]) << gen << " row " << r;
    }
    EXPECT_GT(muts, 100);
    EXPECT_EQ(run.totmuts, totmuts);
    EXPECT_EQ(run.fixedmuts, fixedmuts);
  }
}

// The fast pass over a model with a split, migration and a pulse against its plain form: each
// row and deme drawn from its own stream with the plain sampler, then the slot-by-slot removal,
// over every step from before the split to the present, on 1 and 4 threads. With a distribution
// of fitness effects (S = 0, steps of 3 generations) every row selects with 3 times its own
// coefficient, drawn when the site arose from its own stream: a uniform for the neutral share,
// then a gamma deviate. With a file's mixture every row also selects with its own h, kept
// beside its coefficient.
TEST(History, FastPassMatchesItsPlainForm) {
  // Two models: a split with migration into one deme and a pulse; two islands exchanging
  // migrants, each deme drawing its parents from both (with more sites, for the threads).
  for (const auto &model : {std::make_pair("split_migration_pulse.yaml", 1.0), std::make_pair("two_islands.yaml", 6.0)}) {
    SCOPED_TRACE(model.first);
    const History h = load(kFixtures + model.first);
    const struct {
      std::string dfe;
      double s, mu;
      int speed;
    } cases[] = {{"fixed", -0.0005, 2e-8, 1}, {"neutral:0.3,gamma:-0.05,0.3", 0.0, 6e-8, 3}, {"file", 0.0, 6e-8, 3}};
    // A file's mixture whose rows keep their own h: neutral, a gamma with h by the h-s
    // relationship, and sites of s = -0.5 and h = 0 (lethal homozygotes at 3 generations a step).
    const std::string mixture = bt::scratch_dir() + "/mixture.yaml";
    {
      FILE *f = std::fopen(mixture.c_str(), "w");
      std::fputs("description: rows with their own h\ncitations: [10.1000/x]\ncomponents:\n"
                 "  - {proportion: 0.3, distribution: {type: fixed, value: 0}, dominance: 0.5}\n"
                 "  - {proportion: 0.6, distribution: {type: gamma, mean: -0.05, shape: 0.3},\n"
                 "     dominance: {h_s: {intercept: 0.4, rate: 100}}}\n"
                 "  - {proportion: 0.1, distribution: {type: fixed, value: -0.5}, dominance: 0}\n",
                 f);
      std::fclose(f);
    }
    for (const auto &c : cases) {
      const std::string dist = c.dfe == "file" ? mixture : c.dfe;
      for (int threads : {1, 4}) {
        SCOPED_TRACE(c.dfe + ", " + std::to_string(threads) + " threads");
        // `later` leaves each step's second half to the next pass, and is made whole only every
        // fifth step, where it is compared too.
        RunState run, plain, later;
        for (RunState *r : {&run, &plain, &later}) {
          r->history = &h;
          r->table.width = h.demes() + 1;
          r->oldsize.assign(static_cast<std::size_t>(h.demes()), 0);
          r->speed = c.speed;
          std::string m;
          ASSERT_TRUE(parse_dfe(dist, &r->dfe, &m)) << m;
        }
        const Dfe &dfe = plain.dfe;
        ASSERT_EQ(dfe.per_site_h, c.dfe == "file");
        // `engine` forms ln k! as it needs it, as for demes too large for the table.
        FastDemes engine(23, threads, h.demes(), 0), engine_later(23, threads, h.demes());
        const double s = c.s * c.speed, dom = 0.3, input = model.second * 1000000 * (c.speed * c.mu);
        int prev = INT_MIN;
        for (int gen = 3000; gen <= 5921; gen += c.speed) {
          for (RunState *r : {&run, &plain, &later}) {
            ASSERT_EQ(h.step(gen, prev, c.speed, &r->step), "");
            r->gen = gen;
          }
          prev = gen;
          engine.drift(&run, s, dom);
          engine.mutate(&run, input);
          engine_later.advance(&later, s, dom, input);
          const bool whole = (gen - 3000) / c.speed % 5 == 4;
          if (whole) engine_later.finish(&later);
          plain_fast_drift(&plain, 23, s, dom);
          const DemeStep &st = plain.step;
          for (int d : st.alive) {
            fast::FastStream stream(23, 0, static_cast<std::uint32_t>(gen), fast::kMutatePurpose | static_cast<std::uint32_t>(d));
            const double draw = fast::poisson(stream, static_cast<double>(st.size[d]) * input);
            if (!dfe.per_site) {
              add_sites(&plain, d, draw);
              continue;
            }
            add_sites(&plain, d, draw, [&](int i) {
              fast::FastStream site(23, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(gen),
                                    fast::kDfePurpose | static_cast<std::uint32_t>(d));
              const double u = site.uniform();
              if (u < 0.3) return SiteEffect(0.0, 0.5);
              if (dfe.per_site_h && !(u < 0.3 + 0.6)) return SiteEffect(-0.5, 0.0);
              const double coef = -(fast::gamma(site, 0.3) * (0.05 / 0.3));
              return SiteEffect(coef, 1.0 / (1.0 / 0.4 - 100 * coef));
            });
          }
          run.oldsize = run.step.size;
          plain.oldsize = plain.step.size;
          later.oldsize = later.step.size;
          ASSERT_EQ(later.fixedmuts, plain.fixedmuts) << gen;
          ASSERT_EQ(later.totmuts, plain.totmuts) << gen;
          for (const RunState *fast_run : {&run, &later}) {
            if (fast_run == &later && !whole) continue;
            ASSERT_EQ(fast_run->table.rows, plain.table.rows) << gen;
            for (int r = 0; r < plain.table.rows; ++r) {
              for (int col = 0; col < plain.table.width; ++col)
                ASSERT_EQ(fast_run->table.row(r)[col], plain.table.row(r)[col]) << gen << " row " << r << " column " << col;
              if (dfe.per_site) {
                ASSERT_EQ(fast_run->table.coef[r], plain.table.coef[r]) << gen << " row " << r;
              }
              if (dfe.per_site_h) {
                ASSERT_EQ(fast_run->table.dom[r], plain.table.dom[r]) << gen << " row " << r;
              }
            }
          }
        }
        EXPECT_GT(plain.table.rows, 1024);  // enough rows for the pass to use its threads
        EXPECT_EQ(run.fixedmuts, plain.fixedmuts);
        EXPECT_EQ(run.totmuts, plain.totmuts);
        if (dfe.per_site) {
          int neutral = 0, lethal = 0;
          for (int r = 0; r < plain.table.rows; ++r) {
            neutral += plain.table.coef[r] == 0.0;
            lethal += c.speed * plain.table.coef[r] < -1.0;
          }
          EXPECT_GT(neutral, 0);
          EXPECT_GT(lethal, 0);  // kept in the table by their first step, truncated
        }
      }
    }
  }
}

// The shipped demes file of the built-in history gives every byte of the built-in run, for the
// golden parameter sets and more seeds, in both modes.
TEST(HistoryRuns, BuiltInHistoryFileGivesTheBuiltInRun) {
  const std::vector<std::vector<std::string>> cases = {
      {"--seed", "7", "1.5e-8", "-0.001", "0.5", "5000", "20000", "5000", "10", "1"},
      {"--seed", "11", "2e-8", "0", "0.5", "3000", "10000", "2000", "20", "1"},
      {"--seed", "4294967309", "1e-8", "-0.05", "0.0", "10000", "8000", "2000", "10", "2"},
      {"--seed", "123", "3e-8", "-0.02", "0.2", "20000", "6000", "1000", "30", "3"},
      {"--fast", "--threads", "3", "--seed", "21", "1.5e-8", "-0.005", "0.3", "40000", "10000", "2000", "10", "1"},
      {"--fast", "--threads", "1", "--seed", "5", "2e-8", "0", "0.5", "400000", "20000", "5000", "10", "1"},
      {"--fast", "--threads", "2", "--seed", "4294967309", "1e-8", "-0.05", "0.0", "20000", "8000", "2000", "10", "2"},
      {"--fast", "--threads", "4", "--seed", "99", "2e-8", "-0.01", "0.5", "100000", "6000", "1000", "30", "3"},
  };
  for (const std::vector<std::string> &c : cases) {
    const std::string dir = bt::scratch_dir();
    std::vector<std::string> builtin = c, demes = {"--demes", kShipped};
    demes.insert(demes.end(), c.begin(), c.end());
    builtin.push_back("a.tsv");
    demes.push_back("b.tsv");
    const bt::RunResult a = bt::run_burdensim(builtin, dir), b = bt::run_burdensim(demes, dir);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_TRUE(bt::read_file(dir + "/a.tsv") == bt::read_file(dir + "/b.tsv")) << c[1] << " " << c[3];
  }
}

// Demes models run in both modes: one column group per deme at the present, the ancestor's line
// before a split, the fast mode the same on any number of threads. A three-deme model with a
// split, migration and a pulse, and the shipped American admixture model at 10 generations a step.
TEST(HistoryRuns, DemesModelsRun) {
  const std::string head =
      "seed\tabsolute_gen\tgen_in_past\tspeedup1\tspeedup2\tburnin1\tburnin2\tenddate\tlocus_length_in_bp\t"
      "mu\ts\th\ttotmuts\tfixmuts\tsegmuts\t";
  const struct {
    std::string model;
    std::vector<std::string> args;
    std::string columns;             // the header from pop0 on
    std::vector<std::string> lines;  // the start of summary lines on standard output
  } cases[] = {
      {kFixtures + "split_migration_pulse.yaml",
       {"--seed", "9", "2e-8", "-0.001", "0.5", "100000", "10000", "2000", "10", "1"},
       "pop0\tpop1\tpi0\tpi1\ttheta0\ttheta1\tmean0\tmean1\trecburd0\trecburd11\taddburd0\taddburd1",
       {"\n4900\t2000\t2000\t", "\n5921\t4000\t600\t"}},
      {kAdmixture,
       {"--seed", "3", "1e-8", "-0.001", "0.5", "100000", "10079", "0", "10", "10"},
       "pop0\tpop1\tpop2\tpop3\tpi0\tpi1\tpi2\tpi3\ttheta0\ttheta1\ttheta2\ttheta3\tmean0\tmean1\tmean2\tmean3\t"
       "recburd0\trecburd11\trecburd2\trecburd3\taddburd0\taddburd1\taddburd2\taddburd3",
       {"5921\t28950\t68080\t91700\t109330\t"}},
  };
  for (const auto &c : cases) {
    const std::string dir = bt::scratch_dir();
    std::string fast_table;
    for (const char *mode : {"", "1", "4"}) {
      std::vector<std::string> a = {"--demes", c.model};
      if (*mode) a.insert(a.begin(), {"--fast", "--threads", mode});
      a.insert(a.end(), c.args.begin(), c.args.end());
      a.push_back("out.tsv");
      const bt::RunResult r = bt::run_burdensim(a, dir);
      ASSERT_EQ(r.status, 0) << c.model << " " << r.err;
      const std::string table = bt::read_file(dir + "/out.tsv");
      EXPECT_EQ(table.substr(0, table.find('\n')), head + c.columns) << c.model;
      for (const std::string &line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.model << line;
      EXPECT_NE(bt::read_file(dir + "/out.tsv.json").find("\"demes_file\": \"" + c.model + "\""), std::string::npos);
      if (*mode == '1') fast_table = table;
      if (*mode == '4') {
        EXPECT_TRUE(table == fast_table) << c.model;
      }
    }
  }
}

// Sizes near the range of an int: 2.14e9 chromosomes run as they are, and 1.5e9 chromosomes a
// step at a speed-up of 2 show as the 3e9 they stand for.
TEST(HistoryRuns, SizesNearTheRangeOfAnIntRunAndShowWhole) {
  const std::string dir = bt::scratch_dir();
  const struct {
    const char *size, *speed, *shown;
  } cases[] = {{"1.07e9", "1", "\t2140000000\t2140000000\t"}, {"1.5e9", "2", "\t3000000000\t3000000000\t"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    std::FILE *f = std::fopen((dir + "/big.yaml").c_str(), "w");
    std::fprintf(f, "time_units: generations\ndemes:\n  - {name: A, epochs: [{start_size: %s}]}\n"
                    "  - {name: B, ancestors: [A], start_time: 100, epochs: [{start_size: %s}]}\n", c.size, c.size);
    std::fclose(f);
    const bt::RunResult r =
        bt::run_burdensim({"--demes", "big.yaml", "0", "0", "0.5", "1", "0", "0", c.speed, c.speed, "out.tsv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5900" + std::string(c.shown)), std::string::npos) << r.out.substr(r.out.size() - 200);
    EXPECT_NE(bt::read_file(dir + "/out.tsv").find(c.shown), std::string::npos);
  }
}

// Models and combinations a run refuses before it writes anything, naming the deme and the
// generation.
TEST(HistoryRuns, RefusesModelsItCannotFollow) {
  const std::string dir = bt::scratch_dir();
  const std::string model = kFixtures + "split_migration_pulse.yaml";
  const auto write = [&dir](const std::string &name, const std::string &text) {
    std::FILE *f = std::fopen((dir + "/" + name).c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("cloning.yaml", "time_units: generations\ndemes:\n  - name: C\n    epochs:\n"
                        "      - {start_size: 100, cloning_rate: 0.5}\n");
  write("gone.yaml", "time_units: generations\ndemes:\n  - name: G\n    epochs:\n      - {start_size: 100, end_time: 10}\n");
  const auto one_deme = [](const std::string &epochs) {
    return "time_units: generations\ndemes:\n  - name: A\n    epochs:\n" + epochs;
  };
  write("tiny.yaml", one_deme("      - {start_size: 4.9e-324}\n"));
  // Sizes whose ratio leaves the double range.
  write("from_tiny.yaml", one_deme("      - {end_time: 100, start_size: 100}\n"
                                   "      - {start_size: 4.9e-324, end_size: 1000, size_function: exponential}\n"));
  write("huge.yaml", one_deme("      - {start_size: 1.5e9}\n"));
  write("tiny_generation.yaml", "time_units: years\ngeneration_time: 1e-300\ndemes:\n  - name: A\n    epochs:\n"
                                "      - {end_time: 1e10, start_size: 100}\n      - {start_size: 1000}\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // 2000 chromosomes of the ancestor at speed-up 2000: one, too few for its statistics.
      {{"--demes", model, "1e-8", "0", "0.5", "100", "79", "0", "2000", "2000"},
       "burdensim: deme 'anc' has only 1 chromosome at generation -79 (time 6000) with speed-up factor 2000 (its "
       "size in chromosomes is divided by the speed-up factor; at least 2 are needed)\n"},
      // Sizes at the edges of an int, checked before they become one.
      {{"--demes", "tiny.yaml", "1e-8", "0", "0.5", "100", "0", "0", "1", "1"},
       "burdensim: deme 'A' has no chromosomes at generation 0 (time 5921) with speed-up factor 1 (its size in "
       "chromosomes is divided by the speed-up factor)\n"},
      {{"--demes", "from_tiny.yaml", "1e-8", "0", "0.5", "100", "0", "0", "1", "1"},
       "burdensim: deme 'A' has no chromosomes at generation 5822 (time 99) with speed-up factor 1 (its size in "
       "chromosomes is divided by the speed-up factor)\n"},
      {{"--demes", "huge.yaml", "1e-8", "0", "0.5", "100", "0", "0", "1", "1"},
       "burdensim: deme 'A' has too many chromosomes at generation 0 (time 5921) with speed-up factor 1 (its size "
       "in chromosomes is divided by the speed-up factor)\n"},
      // Times that overflow to infinity in generations.
      {{"--demes", "tiny_generation.yaml", "1e-8", "0", "0.5", "100", "0", "0", "1", "1"},
       "burdensim: tiny_generation.yaml: deme 'A' epoch 0: end_time 1e+10 is not a finite number of generations "
       "(generation_time 1e-300)\n"},
      {{"--demes", model, "1e-8", "0", "0.5", "100", "0", "0", "1", "200"},
       "burdensim: migration from deme 'A' into deme 'B' at rate 0.01 is 2 per step with speed-up factor 200 at "
       "generation 5600 (at most 1)\n"},
      {{"--demes", "cloning.yaml", "1e-8", "0", "0.5", "100", "0", "0", "1", "1"},
       "burdensim: cloning.yaml: deme 'C' epoch 0: selfing_rate 0 and cloning_rate 0.5, but burdensim simulates "
       "random mating only (both must be 0)\n"},
      {{"--demes", "gone.yaml", "1e-8", "0", "0.5", "100", "0", "0", "1", "1"},
       "burdensim: gone.yaml: no deme exists at the present (time 0): the output has no population to show\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("out.tsv");
    const bt::RunResult r = bt::run_burdensim(args, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(bt::file_exists(dir + "/out.tsv"));
  }
}

}  // namespace

namespace {

using bt::split_tabs;

// The mean of column name over the statistics rows from generation `from` on.
double column_mean(const std::string &table, const std::string &name, int from) {
  std::istringstream lines(table.substr(0, table.find("\n\n")));
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> header = split_tabs(line);
  const std::size_t c = std::find(header.begin(), header.end(), name) - header.begin();
  double sum = 0;
  int n = 0;
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = split_tabs(line);
    if (std::stoi(f[1]) < from) continue;
    sum += std::stod(f[c]);
    ++n;
  }
  return sum / n;
}

// Neutral diversity against theory, mu = 1e-7 on a 1 Mb locus of independent sites (about 3000
// segregating), within 10 %: after a drop from N = 1000 to 100 individuals t = 200 generations
// ago, H = 4*100*mu + 4*(1000 - 100)*mu*(1 - 1/200)^200; two islands of N = 500 keep 4*N*n*mu
// within each, whatever the migration rate.
TEST(HistoryTheory, NeutralDiversityAfterASizeChangeAndOnIslands) {
  const double mu = 1e-7;
  const struct {
    std::string model;
    int from;  // rows averaged: from this generation on
    double expected;
  } cases[] = {
      {"size_change.yaml", 5921, 4 * 100 * mu + 4 * 900 * mu * std::pow(1 - 1 / 200.0, 200)},
      {"two_islands.yaml", 0, 4 * 500 * 2 * mu},
  };
  for (const auto &c : cases) {
    const std::string dir = bt::scratch_dir();
    const bt::RunResult r = bt::run_burdensim(
        {"--fast", "--seed", "1", "--demes", kFixtures + c.model, "1e-7", "0", "0.5", "1000000", "20000", "0", "1", "1",
         "out.tsv"},
        dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const double pi = column_mean(bt::read_file(dir + "/out.tsv"), "pi0", c.from);
    EXPECT_NEAR(pi / c.expected, 1.0, 0.1) << c.model << ": pi0 " << pi << ", theory " << c.expected;
  }
}

}  // namespace
