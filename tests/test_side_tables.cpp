// The tables beside OUTFILE, end to end: --sample leaves the run's own output alone in both
// modes and agrees with it; a run with a distribution of fitness effects writes the table by
// class of effect; tables that cannot be opened or written fail the run.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_binary.h"
#include "testing.h"

namespace {

using Args = std::vector<std::string>;
using bt::Table;

// A short run: generations -200 to 5921 with about 60 sites, 61 reporting generations.
const Args kRun = {"1e-7", "-0.001", "0.5", "1000", "200", "100", "1", "1", "out.tsv"};
constexpr int kReports = 61;

using bt::rows_of;

// The main table's values of column name by generation.
std::map<int, double> main_column(const Table &main, const std::string &name) {
  std::map<int, double> v;
  std::size_t c = 0;
  while (main[0][c] != name) ++c;
  for (std::size_t r = 1; r < main.size(); ++r) v[std::stoi(main[r][1])] = std::stod(main[r][c]);
  return v;
}

// The same within the main table's nine decimals.
void expect_printed_alike(double mine, double printed, const std::string &what) {
  if (std::isnan(printed)) {
    EXPECT_TRUE(std::isnan(mine)) << what;
  } else {
    EXPECT_NEAR(mine, printed, 5.1e-10 + 1e-9 * std::fabs(printed)) << what;
  }
}

// Runs `run` (kRun or one like it) with `options` into plain.tsv, then with `extra` options too
// into out.tsv, in dir: both end well, with the same standard output and the same main table.
void expect_the_same_run(const std::string &dir, const Args &options, const Args &extra, Args run = kRun) {
  Args plain = options;
  plain.insert(plain.end(), run.begin(), run.end());
  Args more = plain;
  more.insert(more.begin(), extra.begin(), extra.end());
  plain.back() = "plain.tsv";
  const bt::RunResult a = bt::run_burdensim(plain, dir), b = bt::run_burdensim(more, dir);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_TRUE(bt::read_file(dir + "/plain.tsv") == bt::read_file(dir + "/out.tsv"));
}

TEST(SampleTables, BesideTheTableWhichTheyLeaveAlone) {
  const std::string model = std::string(BURDENSIM_SOURCE_DIR) + "/tests/fixtures/demes/split_migration_pulse.yaml";
  for (const Args &mode : {Args{"--seed", "5"}, Args{"--fast", "--threads", "2", "--seed", "5"},
                           Args{"--seed", "6", "--demes", model}}) {
    SCOPED_TRACE(mode[0] + " " + mode.back());
    const std::string dir = bt::scratch_dir();
    expect_the_same_run(dir, mode, {"--sample", "20"});
    EXPECT_FALSE(bt::file_exists(dir + "/plain.tsv.sfs.tsv"));
    EXPECT_FALSE(bt::file_exists(dir + "/out.tsv.classes.tsv"));
    EXPECT_EQ(nlohmann::json::parse(bt::read_file(dir + "/out.tsv.json"))["parameters"]["sample"], 20);

    const Table main = rows_of(dir + "/out.tsv"), sfs = rows_of(dir + "/out.tsv.sfs.tsv"),
                sample = rows_of(dir + "/out.tsv.sample.tsv");
    ASSERT_EQ(main.size(), 1u + kReports);
    EXPECT_EQ(sfs[0], (std::vector<std::string>{"generation", "population", "count", "expected_sites"}));
    EXPECT_EQ(sample[0], (std::vector<std::string>{"generation", "population", "pi", "theta_w", "derived_per_genome"}));
    ASSERT_EQ(sfs.size(), 1u + kReports * 2 * 19);
    ASSERT_EQ(sample.size(), 1u + kReports * 2);
    for (int j = 0; j < 2; ++j) {
      const std::map<int, double> pi = main_column(main, "pi" + std::to_string(j));
      std::map<int, double> sites;
      for (std::size_t r = 1; r < sfs.size(); ++r)
        if (sfs[r][1] == "pop" + std::to_string(j)) sites[std::stoi(sfs[r][0])] += std::stod(sfs[r][3]);
      for (std::size_t r = 1; r < sample.size(); ++r) {
        if (sample[r][1] != "pop" + std::to_string(j)) continue;
        const int gen = std::stoi(sample[r][0]);
        ASSERT_EQ(pi.count(gen), 1u) << gen;
        expect_printed_alike(std::stod(sample[r][2]), pi.at(gen), "pi at " + sample[r][0]);
        // Watterson's theta of the sample is its segregating sites over a_20 and LEN.
        double a20 = 0;
        for (int i = 1; i < 20; ++i) a20 += 1.0 / i;
        EXPECT_NEAR(std::stod(sample[r][3]), sites[gen] / (a20 * 1000), 1e-9 * sites[gen] / (a20 * 1000) + 1e-15);
      }
    }
  }
}

const std::vector<std::string> kClasses = {"<1", "1-10", "10-100", ">=100", "neutral", "beneficial", "all"};
const std::size_t kRowsPerBlock = 7;

// Checks the table by class of a run against its main table: the header, a block of the seven
// classes per generation and population, and the rows of "all" with the main table's pi, mean
// and burdens.
void expect_classes_of(const Table &main, const Table &classes) {
  EXPECT_EQ(classes[0], (std::vector<std::string>{"generation", "population", "class", "segregating_sites", "pi",
                                                  "mean_frequency", "additive_burden", "recessive_burden", "load"}));
  ASSERT_EQ(classes.size(), 1u + kReports * 2 * kRowsPerBlock);
  for (std::size_t r = 1; r < classes.size(); ++r) {
    const std::vector<std::string> &row = classes[r];
    const std::size_t block = (r - 1) / kRowsPerBlock;  // a generation and a deme
    EXPECT_EQ(row[2], kClasses[(r - 1) % kRowsPerBlock]);
    EXPECT_EQ(row[1], "pop" + std::to_string(block % 2));
    EXPECT_EQ(row[0], main[1 + block / 2][1]);
    if (row[2] != "all") continue;
    const std::string j = row[1].substr(3);  // the population's column: pop0, pop1
    const int gen = std::stoi(row[0]);
    const std::pair<std::size_t, std::string> same[] = {
        {4, "pi" + j}, {5, "mean" + j}, {6, "addburd" + j}, {7, j == "1" ? "recburd11" : "recburd0"}};
    for (const auto &[column, name] : same)
      expect_printed_alike(std::stod(row[column]), main_column(main, name).at(gen), name + " at " + row[0]);
    EXPECT_GE(std::stod(row[8]), 0);  // deleterious sites lower fitness, neutral ones leave it
  }
}

// --dfe fixed, every site with S = -0.001 (2N|s| = 57.9): the main table and the sample tables'
// rows of "all" are those of the run without, and every site is in class 10-100.
TEST(ClassTables, WithoutADistributionEverySiteIsInTheClassOfS) {
  const std::string dir = bt::scratch_dir();
  expect_the_same_run(dir, {"--seed", "9", "--sample", "10"}, {"--dfe", "fixed"});

  const Table classes = rows_of(dir + "/out.tsv.classes.tsv");
  expect_classes_of(rows_of(dir + "/out.tsv"), classes);
  for (std::size_t r = 1; r + 4 < classes.size(); ++r) {
    const std::vector<std::string> values(classes[r].begin() + 3, classes[r].end());
    if (classes[r][2] == "10-100") {
      EXPECT_EQ(values, std::vector<std::string>(classes[r + 4].begin() + 3, classes[r + 4].end()));  // all
    } else if (classes[r][2] != "all") {
      EXPECT_EQ(values, (std::vector<std::string>{"0", "0", "nan", "0", "0", "0"}));
    }
  }
  // The sample tables add a class column; their rows of "all" are those of the run without.
  for (const char *suffix : {".sfs.tsv", ".sample.tsv"}) {
    const Table with = rows_of(dir + "/out.tsv" + suffix), without = rows_of(dir + "/plain.tsv" + suffix);
    Table all;
    for (std::vector<std::string> row : with) {
      if (row[2] != "all" && row[2] != "class") continue;
      row.erase(row.begin() + 2);
      all.push_back(row);
    }
    EXPECT_EQ(all, without) << suffix;
    EXPECT_EQ(with.size(), 1 + (without.size() - 1) * kRowsPerBlock) << suffix;
  }
}

// A distribution with neutral and deleterious sites of every scale, in both modes: --sample
// leaves the run alone, every class has sites, and the classes add up to "all" in the table by
// class and in the sample tables.
TEST(ClassTables, ADistributionFillsTheClassesThatAddUpToAll) {
  for (const Args &mode : {Args{}, Args{"--fast", "--threads", "2"}}) {
    SCOPED_TRACE(mode.empty() ? "reference" : "fast");
    const std::string dir = bt::scratch_dir();
    Args options = mode, neutral_s = kRun;
    options.insert(options.end(), {"--seed", "4", "--dfe", "neutral:0.2,gamma:-0.02,0.2"});
    neutral_s[1] = "0";  // S, which no site has
    expect_the_same_run(dir, options, {"--sample", "10"}, neutral_s);
    EXPECT_TRUE(bt::read_file(dir + "/plain.tsv.classes.tsv") == bt::read_file(dir + "/out.tsv.classes.tsv"));

    const Table classes = rows_of(dir + "/out.tsv.classes.tsv");
    expect_classes_of(rows_of(dir + "/out.tsv"), classes);
    // Each table: its first value column, the number of value columns, the rows of a block.
    const struct {
      std::string suffix;
      std::size_t first, values, rows;
    } tables[] = {{".classes.tsv", 3, 6, 1}, {".sfs.tsv", 4, 1, 9}, {".sample.tsv", 3, 3, 1}};
    for (const auto &t : tables) {
      const Table rows = rows_of(dir + "/out.tsv" + t.suffix);
      const std::size_t n = kRowsPerBlock, all_row = n - 1;
      ASSERT_EQ(rows.size(), 1 + kReports * 2 * n * t.rows) << t.suffix;
      for (std::size_t block = 0; block < kReports * 2; ++block)
        for (std::size_t k = 0; k < t.rows; ++k)
          for (std::size_t v = t.first; v < t.first + t.values; ++v) {
            if (t.suffix == ".classes.tsv" && v == 5) continue;  // the mean frequency is no sum
            double sum = 0;
            for (std::size_t c = 0; c < all_row; ++c) sum += std::stod(rows[1 + (block * n + c) * t.rows + k][v]);
            const double all = std::stod(rows[1 + (block * n + all_row) * t.rows + k][v]);
            EXPECT_NEAR(sum, all, 1e-9 * std::fabs(all)) << t.suffix << " " << rows[1 + block * n * t.rows][0];
          }
    }
    // By the end every class but the beneficial has segregating sites in population 0, the
    // deleterious ones a load and the neutral none.
    const std::size_t last0 = classes.size() - 2 * kRowsPerBlock;
    for (std::size_t c = 0; c < 5; ++c) {
      EXPECT_GT(std::stod(classes[last0 + c][3]), 0) << kClasses[c];
      if (c < 4) {
        EXPECT_GT(std::stod(classes[last0 + c][8]), 0) << kClasses[c];
      }
    }
    EXPECT_EQ(classes[last0 + 4][8], "0");
    EXPECT_EQ(classes[last0 + 5][3], "0");
  }
}

// Runs burdensim by a shell line in dir: `setup` before it, standard output to /dev/null and
// standard error to err.txt. The exit status and the error text.
std::pair<int, std::string> run_in_shell(const std::string &dir, const std::string &setup, const Args &args) {
  std::string cmd = "cd " + bt::shell_quote(dir) + " && " + setup + "exec " + bt::shell_quote(BURDENSIM_BINARY);
  for (const std::string &a : args) cmd += " " + bt::shell_quote(a);
  cmd += " >/dev/null 2>err.txt";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, bt::read_file(dir + "/err.txt")};
}

// A table that cannot be opened fails the run (exit 1) before any file is touched, so no record
// is written; one that fills up (its size limit reached, which would kill the run were the
// signal of the limit not ignored) fails it mid-run, and the record says why. Beside a file that
// is not a regular file no table is written, as no record is, and a warning says so.
TEST(SampleTables, TablesThatCannotBeWrittenFailTheRun) {
  const struct {
    bool directory_in_the_way;  // out.tsv.sample.tsv
    std::string setup, outfile;
    int status;
    std::string err;
    bool recorded;  // the record says the run failed (else there is none)
  } cases[] = {
      {true, "", "out.tsv", 1, "cannot open 'out.tsv.sample.tsv': Is a directory", false},
      // 99 rows of the spectrum a deme and generation: it outgrows 64 kB long before the table.
      {false, "ulimit -f 64 && ", "out.tsv", 1, "cannot write 'out.tsv.sfs.tsv': File too large", true},
      {false, "", "/dev/null", 0,
       "warning: '/dev/null' is not a regular file, so the tables of --sample and --dfe are not written beside it",
       false},
  };
  for (const auto &c : cases) {
    const std::string dir = bt::scratch_dir();
    if (c.directory_in_the_way) {
      ASSERT_EQ(mkdir((dir + "/out.tsv.sample.tsv").c_str(), 0755), 0);
    }
    Args args = {"--seed", "1", "--sample", "100"};
    args.insert(args.end(), kRun.begin(), kRun.end());
    args.back() = c.outfile;
    const auto [status, err] = run_in_shell(dir, c.setup, args);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, "burdensim: " + c.err + "\n");
    if (c.recorded) {
      EXPECT_NE(bt::read_file(dir + "/out.tsv.json").find("\"status\": \"failed: " + c.err + "\""), std::string::npos);
    } else if (c.status != 0) {
      EXPECT_FALSE(bt::file_exists(dir + "/out.tsv.json"));
      EXPECT_FALSE(bt::file_exists(dir + "/out.tsv"));
    }
  }
}

}  // namespace
