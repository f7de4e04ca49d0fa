// Distributions of fitness effects: the forms of --dfe, the reference mode's order of draws,
// drift with per-site coefficients, and runs end to end in both modes.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli.h"
#include "engine/reference.h"
#include "engine/sites.h"
#include "gauss.h"
#include "gds.h"
#include "model/dfe.h"
#include "model/dfe_file.h"
#include "model/digest.h"
#include "model/history.h"
#include "model/schedules.h"
#include "plain/drift.h"
#include "run_binary.h"
#include "testing.h"

namespace {

using Args = std::vector<std::string>;

const Args kPositional = {"1.5e-8", "0", "0.5", "20000", "20000", "5000", "10", "1", "out.tsv"};

Args with_options(const Args &options, const Args &positional = kPositional) {
  Args a = options;
  a.insert(a.end(), positional.begin(), positional.end());
  return a;
}

TEST(DfeForms, GoodFormsAreRead) {
  const struct {
    std::string dist;
    bool per_site;
    double neutral, mean, shape;
  } cases[] = {
      {"fixed", false, 0, 0, 0},
      {"gamma:-0.01314833,0.186", true, 0, 0.01314833, 0.186},
      {"gamma:0.01314833,0.186", true, 0, 0.01314833, 0.186},
      {"neutral:0.3,gamma:-0.01,0.5", true, 0.3, 0.01, 0.5},
      {"neutral:0,gamma:1e-3,2", true, 0, 1e-3, 2},
      {"neutral:1,gamma:-0.01,1", true, 1, 0.01, 1},
  };
  for (const auto &c : cases) {
    RunParameters p;
    std::string m;
    ASSERT_EQ(bt::parse_args(with_options({"--dfe", c.dist}), p, m), ParseResult::Run) << c.dist << ": " << m;
    EXPECT_EQ(p.dfe, c.dist);
    Dfe d;
    ASSERT_TRUE(parse_dfe(c.dist, &d, &m));
    EXPECT_EQ(d.per_site, c.per_site) << c.dist;
    EXPECT_EQ(d.neutral, c.neutral) << c.dist;
    EXPECT_EQ(d.mean, c.mean) << c.dist;
    EXPECT_EQ(d.shape, c.shape) << c.dist;
    EXPECT_EQ(d.scale, c.per_site ? c.mean / c.shape : 0.0) << c.dist;
  }
  RunParameters p;
  std::string m;
  ASSERT_EQ(bt::parse_args(kPositional, p, m), ParseResult::Run);
  EXPECT_EQ(p.dfe, "");
  // The last --dfe holds, in either spelling.
  ASSERT_EQ(bt::parse_args(with_options({"--dfe", "gamma:-0.01,0.2", "--dfe=fixed"}), p, m), ParseResult::Run);
  EXPECT_EQ(p.dfe, "fixed");
}

TEST(DfeForms, BadFormsAreRefusedWithTheReasonAndTheForms) {
  const std::string forms = " (the forms are fixed, gamma:MEAN,SHAPE, neutral:F,gamma:MEAN,SHAPE, FILE.yaml or NAME (burdensim --dfe list))\n";
  const struct {
    std::string dist, reason;
  } cases[] = {
      {"gamma:0.01,0", "SHAPE '0' must be positive"},
      {"gamma:-0.01,-0.5", "SHAPE '-0.5' must be positive"},
      {"gamma:0,0.2", "MEAN must not be 0"},
      {"gamma:-0,0.2", "MEAN must not be 0"},
      {"gamma:inf,0.2", "MEAN 'inf' is not a finite number"},
      {"gamma:-0.01,nan", "SHAPE 'nan' is not a finite number"},
      {"gamma:-0.01,1e999", "SHAPE '1e999' is not a finite number"},
      {"gamma:-0.01,1e300", "SHAPE '1e300' must be at most 1e288"},
      {"gamma:-1e300,1e-300", "MEAN '-1e300' over SHAPE '1e-300' is not a finite scale"},
      // Deviates that fall below the smallest double, where the two modes' gammas part.
      {"gamma:-0.01,1e-300", "SHAPE '1e-300' must be at least 0.04 (below it the gamma's deviates fall below "
                             "the smallest double too often)"},
      {"neutral:0.5,gamma:-0.01,0.0399", "SHAPE '0.0399' must be at least 0.04 (below it the gamma's deviates "
                                         "fall below the smallest double too often)"},
      {"gamma:0x1p-4,1", "MEAN '0x1p-4' is not a decimal number"},
      {"gamma:-1e-400,1", "MEAN '-1e-400' is too small to be told from 0"},
      {"gamma:-0.01,0.2x", "SHAPE '0.2x' is not a number"},
      {"gamma:-0.01, 0.2", "SHAPE ' 0.2' is not a number"},
      {"gamma:,0.2", "MEAN '' is not a number"},
      {"gamma:-0.01,", "SHAPE '' is not a number"},
      {"gamma:-0.01", "gamma needs two numbers, MEAN,SHAPE"},
      {"gamma:", "gamma needs two numbers, MEAN,SHAPE"},
      {"gamma:-0.01,0.2,3", "gamma takes two numbers, MEAN,SHAPE, but more follow"},
      {"neutral:1.5,gamma:-0.01,0.2", "F '1.5' must lie between 0 and 1"},
      {"neutral:-0.1,gamma:-0.01,0.2", "F '-0.1' must lie between 0 and 1"},
      {"neutral:nan,gamma:-0.01,0.2", "F 'nan' is not a finite number"},
      {"neutral:0.5x,gamma:-0.01,0.2", "F '0.5x' is not a number"},
      {"neutral:0.3", "neutral:F must be followed by ,gamma:MEAN,SHAPE"},
      {"neutral:0.3,fixed", "neutral:F must be followed by ,gamma:MEAN,SHAPE"},
      {"neutral:0.3,gamma:-0.01,0.2,9", "gamma takes two numbers, MEAN,SHAPE, but more follow"},
      {"neutral:0.3,gamma:-0.01,0", "SHAPE '0' must be positive"},
      {"lognormal:-0.01,0.2", "unknown form"},
      {"Gamma:-0.01,0.2", "unknown form"},
      {"fixed ", "unknown form"},
      {"gamma", "unknown form"},
  };
  for (const auto &c : cases) {
    RunParameters p;
    std::string m;
    EXPECT_EQ(bt::parse_args(with_options({"--dfe", c.dist}), p, m), ParseResult::Error) << c.dist;
    EXPECT_EQ(m, "option --dfe '" + c.dist + "': " + c.reason + forms);
  }
  for (const Args &options : {Args{"--dfe", ""}, Args{"--dfe="}}) {
    RunParameters p;
    std::string m;
    EXPECT_EQ(bt::parse_args(with_options(options), p, m), ParseResult::Error);
    EXPECT_EQ(m, "option --dfe needs a value\n");
  }
}

// Every site's coefficient comes from the distribution: an S other than 0 would be ignored.
TEST(DfeForms, ADistributionNeedsSZero) {
  Args positional = kPositional;
  positional[1] = "-0.001";
  RunParameters p;
  std::string m;
  EXPECT_EQ(bt::parse_args(with_options({"--dfe", "gamma:-0.01,0.2"}, positional), p, m), ParseResult::Error);
  EXPECT_EQ(m, "S (argument 2) '-0.001' must be 0 with --dfe 'gamma:-0.01,0.2': each site's coefficient is drawn "
               "from the distribution\n");
  EXPECT_EQ(bt::parse_args(with_options({"--dfe", "fixed"}, positional), p, m), ParseResult::Run) << m;
}

// A run state at generation gen of the built-in history (two demes after the split).
void start(RunState *run, const History &h, int gen, int speed, const std::string &dist) {
  run->history = &h;
  run->table.width = 3;
  run->gen = gen;
  run->speed = speed;
  ASSERT_EQ(h.step(gen, gen - speed, speed, &run->step), "");
  run->oldsize = run->step.size;
  std::string m;
  ASSERT_TRUE(parse_dfe(dist, &run->dfe, &m)) << m;
}

// mutate_demes against the same values drawn by hand from a fresh stream: for each deme in
// file order its ranpoiss count, then per new site in row order one drand2 when F > 0 (neutral
// below F, nothing more drawn) and otherwise one rangam(SHAPE), s = -(g * |MEAN| / SHAPE).
TEST(DfeDraws, ReferenceModeDrawsTheCountThenEachSiteInRowOrder) {
  const History h(simplebottle);
  const struct {
    std::string dist;
    double f, shape, scale;
  } cases[] = {
      {"neutral:0.3,gamma:-0.01314833,0.186", 0.3, 0.186, 0.01314833 / 0.186},
      {"gamma:0.02,2.5", 0.0, 2.5, 0.02 / 2.5},
      {"neutral:1,gamma:-0.01,0.5", 1.0, 0.5, 0.01 / 0.5},
  };
  const double input = 3e-4;  // about 8.7 new sites a deme
  for (const auto &c : cases) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(c.dist + " seed " + std::to_string(seed));
      RunState run;
      start(&run, h, 5000, 1, c.dist);
      ranseed(seed);
      mutate_demes(&run, input);
      const double next = drand2();

      ranseed(seed);
      std::vector<double> want;
      std::vector<int> deme;
      for (int d = 0; d < 2; ++d) {
        const int n = static_cast<int>(ranpoiss(28948.0 * input));
        for (int i = 0; i < n; ++i) {
          deme.push_back(d);
          if (c.f > 0 && drand2() < c.f) {
            want.push_back(0.0);
            continue;
          }
          want.push_back(-(rangam(c.shape) * c.scale));
        }
      }
      EXPECT_EQ(drand2(), next);
      ASSERT_EQ(run.table.rows, static_cast<int>(want.size()));
      ASSERT_NE(run.table.coef, nullptr);
      for (int r = 0; r < run.table.rows; ++r) {
        EXPECT_EQ(run.table.coef[r], want[static_cast<std::size_t>(r)]) << "row " << r;
        EXPECT_EQ(run.table.row(r)[deme[static_cast<std::size_t>(r)]], 1) << "row " << r;
        EXPECT_EQ(run.table.row(r)[2], 5000);
      }
    }
  }
}

// A row selects with k times its coefficient; where that makes a genotype's fitness negative the
// genotype is lethal, and a row fixed in one deme stays fixed there even with lethal
// homozygotes. Each draw is ranbinom over site_selected_frequency, in row and deme order.
TEST(DfeDrift, RowsSelectWithTheStepsMultipleOfTheirCoefficient) {
  const History h(simplebottle);
  RunState run;
  start(&run, h, 5001, 3, "gamma:-0.01,0.5");
  const int n = run.step.size[0];
  ASSERT_EQ(n, 9649);
  const struct {
    int count0, count1;
    double coef;
  } rows[] = {{n, 0, -0.5}, {100, 50, -0.2}, {10, 0, 0.0}, {3000, 2000, -0.45}};
  ranseed(8);
  add_sites(&run, 0, 4, [&](int i) { return rows[i].coef; });
  for (int r = 0; r < 4; ++r) {
    run.table.row(r)[0] = rows[r].count0;
    run.table.row(r)[1] = rows[r].count1;
  }
  const double dom = 0.5;
  drift_demes(&run, 0.0, dom);

  ranseed(8);
  ASSERT_EQ(run.table.rows, 4);
  for (int r = 0; r < 4; ++r) {
    const double s = 3.0 * rows[r].coef;
    EXPECT_EQ(run.table.coef[r], rows[r].coef);
    EXPECT_EQ(run.table.row(r)[0], ranbinom(n, site_selected_frequency(rows[r].count0 / double(n), s, dom))) << r;
    EXPECT_EQ(run.table.row(r)[1], ranbinom(n, site_selected_frequency(rows[r].count1 / double(n), s, dom))) << r;
  }
  EXPECT_EQ(run.table.row(0)[0], n);  // fixed in deme 0 with lethal homozygotes (3 * -0.5 = -1.5)
  EXPECT_EQ(run.table.row(0)[1], 0);
}

// Coefficients grow with the counts to the same capacity and move with their rows.
TEST(DfeTable, CoefficientsGrowWithTheTableAndMoveWithTheirRows) {
  const History h(simplebottle);
  RunState run;
  start(&run, h, 5000, 1, "gamma:-0.01,0.5");
  EXPECT_EQ(run.table.coef, nullptr);
  add_sites(&run, 1, 5000, [](int i) { return -i / 8.0; });
  EXPECT_EQ(run.table.capacity, 8192);
  add_sites(&run, 0, 20000, [](int i) { return -(5000 + i) / 8.0; });
  EXPECT_EQ(run.table.capacity, 32768);
  for (int r = 0; r < run.table.rows; ++r) ASSERT_EQ(run.table.coef[r], -r / 8.0) << r;
  // Row 0 lost in both demes takes the last row and its coefficient; the last row itself lost
  // leaves without a move.
  run.table.row(0)[1] = 0;
  ASSERT_TRUE(remove_if_done(&run, 0));
  EXPECT_EQ(run.table.coef[0], -24999 / 8.0);
  EXPECT_EQ(run.table.row(0)[0], 1);
  run.table.row(run.table.rows - 1)[0] = 0;
  ASSERT_TRUE(remove_if_done(&run, run.table.rows - 1));
  EXPECT_EQ(run.table.rows, 24998);
  EXPECT_EQ(run.table.coef[1], -1 / 8.0);
}

struct RunOutput {
  bt::RunResult result;
  std::string table;
  nlohmann::json record;
};

RunOutput run_binary(const Args &args) {
  const std::string dir = bt::scratch_dir();
  RunOutput r;
  r.result = bt::run_burdensim(args, dir);
  r.table = bt::read_file(dir + "/out.tsv");
  if (r.result.status == 0) r.record = nlohmann::json::parse(bt::read_file(dir + "/out.tsv.json"));
  return r;
}

// --dfe fixed is the run without --dfe, byte for byte, in both modes (only the record names it).
TEST(DfeRuns, FixedIsTheRunWithoutADistribution) {
  const Args positional = {"1.5e-8", "-0.001", "0.5", "5000", "20000", "5000", "10", "1", "out.tsv"};
  for (const Args &mode : {Args{"--seed", "7"}, Args{"--fast", "--threads", "2", "--seed", "21"}}) {
    const RunOutput plain = run_binary(with_options(mode, positional));
    Args fixed = mode;
    fixed.insert(fixed.end(), {"--dfe", "fixed"});
    const RunOutput given = run_binary(with_options(fixed, positional));
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    ASSERT_EQ(given.result.status, 0) << given.result.err;
    EXPECT_TRUE(plain.table == given.table) << mode[0];
    EXPECT_TRUE(plain.result.out == given.result.out) << mode[0];
    EXPECT_EQ(plain.record["parameters"]["dfe"], "fixed");
    EXPECT_EQ(given.record["parameters"]["dfe"], "fixed");
  }
}

// A fast run with a distribution is a function of its seed alone: 1 and 4 threads write the
// same bytes, over a table large enough for the pass to use its threads. The coefficients
// have streams of their own: with every site neutral the run is the neutral run, byte for byte
// (its rows drawn by the shared plans of their counts).
TEST(DfeRuns, FastRunWithADistributionDoesNotDependOnTheThreadCount) {
  const std::string dist = "neutral:0.3,gamma:-0.01314833,0.186";
  const Args positional = {"2e-8", "0", "0.5", "200000", "20000", "5000", "10", "1", "out.tsv"};
  const auto fast = [&](const std::string &threads, const Args &dfe) {
    Args options = {"--fast", "--threads", threads, "--seed", "5"};
    options.insert(options.end(), dfe.begin(), dfe.end());
    return run_binary(with_options(options, positional));
  };
  const RunOutput one = fast("1", {"--dfe", dist}), four = fast("4", {"--dfe", dist});
  ASSERT_EQ(one.result.status, 0) << one.result.err;
  ASSERT_EQ(four.result.status, 0) << four.result.err;
  EXPECT_TRUE(one.table == four.table);
  EXPECT_TRUE(one.result.out == four.result.out);
  EXPECT_EQ(four.record["parameters"]["dfe"], dist);
  // The bytes this run gave before the distributions became mixtures.
  EXPECT_EQ(sha256_hex(one.table), "6f184bf8828fa44f26ba3cd103f8559f0368288b1148a719c59d73ac4e5ce070");
  EXPECT_EQ(sha256_hex(one.result.out), "17a736f014a7698ff275ef7fa3ce123122e273502c08cafc33f6cd69fb991791");
  const RunOutput neutral = fast("4", {}), all_neutral = fast("4", {"--dfe", "neutral:1,gamma:-0.01,0.5"});
  EXPECT_FALSE(one.table == neutral.table);
  EXPECT_TRUE(all_neutral.table == neutral.table);
  // Enough segregating sites at the end for several blocks of the pass.
  const std::string stats = one.table.substr(0, one.table.find("\n\n"));
  std::string field = stats.substr(stats.rfind('\n') + 1);
  for (int column = 1; column < 15; ++column) field = field.substr(field.find('\t') + 1);
  EXPECT_GT(std::stoi(field), 2048);  // segmuts
}

// The gamma forms give the main table and the summary lines they gave before the distributions
// became mixtures, in both modes (digests recorded from the earlier program).
TEST(DfeRuns, GammaFormsKeepTheirBytes) {
  const std::string ooa = std::string(BURDENSIM_SOURCE_DIR) + "/models/ooa_gutenkunst2009.yaml";
  const struct {
    Args args;
    std::string table, out;
  } cases[] = {
      {{"--seed", "7", "--dfe", "neutral:0.3,gamma:-0.01314833,0.186", "1.5e-8", "0", "0.5", "20000", "20000", "5000",
        "10", "1", "out.tsv"},
       "9d62e131816e060efde04444aa1a659ec177618684fa88c045e9a35bdc0e015b",
       "5aa55e9f1cb31a88bec4c48542d21d83d13a3d15449bc7e56bfcb1826740e02b"},
      {{"--seed", "3", "--dfe", "gamma:-0.02,0.3", "2e-8", "0", "0.3", "20000", "20000", "5000", "10", "2", "out.tsv"},
       "cf8cdb5436b795992d02ac4f9b7a37f7583cd385b4d204152b34511d9e2030c1",
       "523cb7aa019d16eb2d70f714d02f97a17c74facab0eb90f192c79e498941ad8e"},
      {{"--fast", "--threads", "2", "--seed", "9", "--dfe", "gamma:0.05,0.2", "2e-8", "0", "0.0", "100000", "20000",
        "5000", "10", "3", "out.tsv"},
       "456bf67512b36f285682c2eef726294644c889322096626d13a216a4c7cdded7",
       "feb41642129684aec9088513c476b61210348cc9f97e9795be3f35b296285315"},
      {{"--fast", "--threads", "2", "--seed", "12", "--demes", ooa, "--dfe", "neutral:0.2,gamma:-0.01,0.3", "2e-8", "0",
        "0.5", "100000", "20000", "5000", "10", "1", "out.tsv"},
       "1e7456dd7c4442392872391acb25436b8388ea94a5958a010e3a4969fe8cdd3b",
       "22d7a9e168b21dfcf35503221946368b86227b04aa9b63039777d97983f87d49"},
  };
  for (const auto &c : cases) {
    const RunOutput r = run_binary(c.args);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(sha256_hex(r.table), c.table) << c.args[1];
    EXPECT_EQ(sha256_hex(r.result.out), c.out) << c.args[1];
  }
}

// Puts the library's normal deviate in its state of a fresh process: no deviate held over.
void release_held_normal() {
  ranseed(1);
  const double first = drand2();
  ranseed(1);
  gauss();
  if (drand2() != first) gauss();  // it drew a pair and holds the second
}

// A mixture from a file against the same values drawn by hand: per deme its ranpoiss count, then
// per new site one drand2 for the component and that component's deviates (rangam, gauss,
// ranexp or drand2), and its dominance from its s (breaks, h_s or constant).
TEST(DfeDraws, ReferenceModeDrawsAFilesComponentThenItsDeviates) {
  const std::string dir = bt::scratch_dir();
  const std::string path = dir + "/mixture.yaml";
  {
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs("description: every form\ncitations: [10.1000/x]\ncomponents:\n"
               "  - {proportion: 0.1, distribution: {type: fixed, value: -1}, dominance: 0}\n"
               "  - {proportion: 0.3, distribution: {type: gamma, mean: -0.02, shape: 0.3},\n"
               "     dominance: {breaks: [0.001, 0.01], values: [0.4, 0.2, 0.0]}}\n"
               "  - {proportion: 0.3, distribution: {type: lognormal, meanlog: -6, sdlog: 2, sign: -1},\n"
               "     dominance: {h_s: {intercept: 0.45, rate: 500}}}\n"
               "  - {proportion: 0.2, distribution: {type: exponential, mean: 0.01}, dominance: 0.5}\n"
               "  - {proportion: 0.1, distribution: {type: uniform, low: -0.1, high: 0.0}, dominance: 0.3}\n",
               f);
    std::fclose(f);
  }
  const History h(simplebottle);
  const double input = 3e-4;
  int seen[5] = {};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RunState run;
    start(&run, h, 5000, 1, path);
    ASSERT_TRUE(run.dfe.per_site_h);
    release_held_normal();
    ranseed(seed);
    mutate_demes(&run, input);
    const double next = drand2();

    release_held_normal();
    ranseed(seed);
    std::vector<double> want_s, want_h;
    for (int d = 0; d < 2; ++d) {
      const int n = static_cast<int>(ranpoiss(28948.0 * input));
      for (int i = 0; i < n; ++i) {
        const double u = drand2();
        const int c = u < 0.1 ? 0 : u < 0.1 + 0.3 ? 1 : u < 0.1 + 0.3 + 0.3 ? 2 : u < 0.1 + 0.3 + 0.3 + 0.2 ? 3 : 4;
        ++seen[c];
        double s = 0, hh = 0;
        if (c == 0) {
          s = -1;
          hh = 0;
        } else if (c == 1) {
          s = -(rangam(0.3) * (0.02 / 0.3));
          hh = -s < 0.001 ? 0.4 : -s < 0.01 ? 0.2 : 0.0;
        } else if (c == 2) {
          s = -std::exp(-6.0 + 2.0 * gauss());
          hh = 1.0 / (1.0 / 0.45 - 500 * s);
        } else if (c == 3) {
          s = ranexp() * 0.01;
          hh = 0.5;
        } else {
          s = -0.1 + 0.1 * drand2();
          hh = 0.3;
        }
        want_s.push_back(s);
        want_h.push_back(hh);
      }
    }
    EXPECT_EQ(drand2(), next);
    ASSERT_EQ(run.table.rows, static_cast<int>(want_s.size()));
    ASSERT_NE(run.table.dom, nullptr);
    for (int r = 0; r < run.table.rows; ++r) {
      EXPECT_EQ(run.table.coef[r], want_s[static_cast<std::size_t>(r)]) << "row " << r;
      EXPECT_EQ(run.table.dom[r], want_h[static_cast<std::size_t>(r)]) << "row " << r;
    }
  }
  for (int c = 0; c < 5; ++c) EXPECT_GT(seen[c], 0) << c;
}

// A row with its own dominance selects with it, each genotype truncated at -1 under the step's
// speed-up as with the run's H; it moves with its row.
TEST(DfeDrift, RowsSelectWithTheirOwnDominance) {
  const History h(simplebottle);
  RunState run;
  start(&run, h, 5001, 3, "Mixed_K23");
  ASSERT_TRUE(run.dfe.per_site_h);
  const int n = run.step.size[0];
  const struct {
    int count0, count1;
    double coef, dom;
  } rows[] = {{n, 0, -1.0, 0.0}, {100, 50, -0.2, 0.05}, {10, 0, 0.0, 0.5}, {3000, 2000, -0.45, 0.3}, {400, 30, -0.004, 0.2}};
  add_sites(&run, 0, 5, [&](int i) { return SiteEffect(rows[i].coef, rows[i].dom); });
  for (int r = 0; r < 5; ++r) {
    run.table.row(r)[0] = rows[r].count0;
    run.table.row(r)[1] = rows[r].count1;
    ASSERT_EQ(run.table.dom[r], rows[r].dom);
  }
  ranseed(8);
  drift_demes(&run, 0.0, 0.0);
  ranseed(8);
  ASSERT_EQ(run.table.rows, 5);
  for (int r = 0; r < 5; ++r) {
    const double s = 3.0 * rows[r].coef;
    EXPECT_EQ(run.table.row(r)[0], ranbinom(n, site_selected_frequency(rows[r].count0 / double(n), s, rows[r].dom))) << r;
    EXPECT_EQ(run.table.row(r)[1], ranbinom(n, site_selected_frequency(rows[r].count1 / double(n), s, rows[r].dom))) << r;
  }
  // Row 0 lost in both demes takes the last row, its dominance with it.
  run.table.row(0)[0] = run.table.row(0)[1] = 0;
  ASSERT_TRUE(remove_if_done(&run, 0));
  EXPECT_EQ(run.table.coef[0], -0.004);
  EXPECT_EQ(run.table.dom[0], 0.2);
}

}  // namespace
