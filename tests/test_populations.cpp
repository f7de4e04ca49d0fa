// Models of any number of populations: the burden of every pair of populations (held against the
// main table's own pairs, value for value), the populations and events of the provenance record,
// and the populations named in the tables beside OUTFILE.
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "output/main_table.h"
#include "output/site_terms.h"
#include "model/digest.h"
#include "output/pair_burden.h"
#include "run_binary.h"
#include "run_fixture.h"
#include "testing.h"

namespace {

using json = nlohmann::json;
using Args = std::vector<std::string>;
using bt::Table;

const std::string kModels = std::string(BURDENSIM_SOURCE_DIR) + "/models/";

// What fn writes to a scratch stream.
template <class Write>
std::string written(Write &&fn) {
  FILE *f = std::tmpfile();
  fn(f);
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

std::string nine_decimals(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%10.9lf", x);
  return text;
}

using bt::rows_of;

std::size_t column_of(const Table &t, const std::string &name) {
  for (std::size_t c = 0; c < t[0].size(); ++c)
    if (t[0][c] == name) return c;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// The main table's pairs are the pair burden's, to the last bit: the printed statistics row
// shows the very doubles pair_burden sums, over random tables.
TEST(PairBurden, TheMainTablesPairsAreThePairBurdens) {
  std::mt19937_64 rng(11);
  for (const std::vector<int> &sizes : {std::vector<int>{10, 10}, std::vector<int>{57, 9}, std::vector<int>{400, 2}}) {
    bt::HandRun h(sizes);
    h.fill(rng, 300);
    RunParameters params;
    params.len = 1000;
    h.run.out = std::tmpfile();
    write_statistics(params, h.run);
    std::fflush(h.run.out);
    std::rewind(h.run.out);
    char line[4096] = {};
    ASSERT_NE(std::fgets(line, sizeof line, h.run.out), nullptr);
    std::fclose(h.run.out);
    const std::vector<std::string> row = bt::split_tabs(std::string(line).substr(0, std::string(line).size() - 1));
    const PairBurden b01 = pair_burden(h.run, params.len, 0, 1), b10 = pair_burden(h.run, params.len, 1, 0);
    // Columns 24 to 27: recburd0, recburd11, addburd0, addburd1.
    EXPECT_EQ(row[23], nine_decimals(b01.recessive));
    EXPECT_EQ(row[24], nine_decimals(b10.recessive));
    EXPECT_EQ(row[25], nine_decimals(b01.additive));
    EXPECT_EQ(row[26], nine_decimals(b10.additive));
  }
}

// The table's rows: both ordered pairs of the two demes that exist, by name, with "%.10g".
TEST(PairBurden, WorkedExample) {
  bt::HandRun h({10, 10});
  h.add(2, 0);
  h.add(10, 3);
  RunParameters params;
  params.len = 100;
  EXPECT_EQ(written(write_pair_burden_header), "generation\tpopulation\tagainst\tadditive_burden\trecessive_burden\n");
  // Additive: pop0 (0.2 * 1 + 1 * 0.7) / 100; pop1 0.3 * 0 / 100. Recessive: pop0 2/90 + 1 * (1 - 6/90).
  EXPECT_EQ(written([&](FILE *f) { write_pair_burden_rows(f, params, h.run); }),
            "5000\tpop0\tpop1\t0.009\t0.009555555556\n"
            "5000\tpop1\tpop0\t0\t0\n");
  // Before the split population 1 only mirrors population 0: no pair exists.
  h.run.step.alive = {0};
  h.run.step.mirror = {-1, 0};
  EXPECT_EQ(written([&](FILE *f) { write_pair_burden_rows(f, params, h.run); }), "");
}

// A short run of a demes model with `options`, in a scratch directory; its directory.
std::string run_model(const std::string &model, const Args &options = {}) {
  const std::string dir = bt::scratch_dir();
  Args args = {"--seed", "4", "--demes", kModels + model};
  args.insert(args.end(), options.begin(), options.end());
  for (const char *a : {"1e-7", "-0.001", "0.5", "1000", "200", "100", "1", "1", "out.tsv"}) args.push_back(a);
  const bt::RunResult r = bt::run_burdensim(args, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  return dir;
}

// Four populations, founded at different generations: at each reporting generation the burden
// table has every ordered pair of those the record says exist, and the pairs the main table
// shows (deme 0 against 1, every other against 0) agree with it.
TEST(PairBurden, EveryPairOfAFourPopulationModelAndTheMainTablesPairsAmongThem) {
  const std::string dir = run_model("american_admixture_browning2018.yaml");
  const json rec = json::parse(bt::read_file(dir + "/out.tsv.json"));
  std::vector<std::string> names;
  std::vector<int> from;
  for (const json &p : rec["populations"]) {
    names.push_back(p["name"]);
    from.push_back(p["from_generation"].is_null() ? INT_MIN : p["from_generation"].get<int>());
  }
  ASSERT_EQ(names, (std::vector<std::string>{"AFR", "EUR", "EAS", "ADMIX"}));
  const Table main = rows_of(dir + "/out.tsv"), burden = rows_of(dir + "/out.tsv.burden.tsv");
  std::map<std::string, std::size_t> index;
  for (std::size_t j = 0; j < names.size(); ++j) index[names[j]] = j;
  std::size_t r = 1;
  int founded_pairs = 0;
  for (std::size_t m = 1; m < main.size(); ++m) {
    const int gen = std::stoi(main[m][1]);
    std::vector<std::size_t> alive;
    for (std::size_t j = 0; j < names.size(); ++j)
      if (from[j] <= gen) alive.push_back(j);
    for (std::size_t j : alive)
      for (std::size_t k : alive) {
        if (j == k) continue;
        ASSERT_LT(r, burden.size());
        const std::vector<std::string> &row = burden[r++];
        ASSERT_EQ(row[0], main[m][1]);
        ASSERT_EQ(row[1], names[j]);
        ASSERT_EQ(row[2], names[k]);
        if (static_cast<int>(k) != burden_reference(static_cast<int>(j), 4)) continue;
        const std::string col = std::to_string(j);
        const std::pair<std::size_t, std::string> same[] = {{3, "addburd" + col}, {4, j == 1 ? "recburd11" : "recburd" + col}};
        for (const auto &[c, name] : same) {
          const double printed = std::stod(main[m][column_of(main, name)]);
          EXPECT_NEAR(std::stod(row[c]), printed, 5.1e-10 + 1e-9 * std::fabs(printed)) << name << " at " << gen;
        }
        if (j == 3) ++founded_pairs;
      }
  }
  EXPECT_EQ(r, burden.size());
  EXPECT_GT(founded_pairs, 0);  // the admixed population's rows after its founding were compared
}

// The record lists the table's populations and the model's events on the run's axis, and for a
// demes file its digest and the model as --resolve prints it.
TEST(ModelRecord, ABuiltInModelAndADemesModel) {
  {
    const std::string dir = bt::scratch_dir();
    ASSERT_EQ(bt::run_burdensim({"--seed", "1", "1e-8", "0", "0.5", "100", "200", "100", "1", "1", "out.tsv"}, dir).status, 0);
    const json rec = json::parse(bt::read_file(dir + "/out.tsv.json"));
    EXPECT_EQ(rec["populations"], json::parse(R"([{"column": 0, "name": "pop0", "from_generation": null},
                                                 {"column": 1, "name": "pop1", "from_generation": 3880}])"));
    std::vector<std::pair<int, std::string>> events;
    for (const json &e : rec["events"]) events.push_back({e["generation"], e["kind"]});
    EXPECT_EQ(events, (std::vector<std::pair<int, std::string>>{{3880, "split"}, {3880, "size_change"}, {4080, "size_change"}}));
    EXPECT_FALSE(rec["model"].contains("sha256"));
  }
  const std::string dir = run_model("ooa_gutenkunst2009.yaml", {"--dfe", "fixed", "--sample", "4", "--genomes", "2"});
  const json rec = json::parse(bt::read_file(dir + "/out.tsv.json"));
  EXPECT_EQ(rec["model"]["sha256"], sha256_hex(bt::read_file(kModels + "ooa_gutenkunst2009.yaml")));
  const bt::RunResult resolved = bt::run_burdensim({"--demes", kModels + "ooa_gutenkunst2009.yaml", "--resolve"}, dir);
  ASSERT_EQ(resolved.status, 0);
  EXPECT_EQ(rec["model"]["resolved"], json::parse(resolved.out));
  // 8800 generations long: the present is generation 8800; CEU and CHB split 848 generations ago.
  std::vector<std::string> names;
  for (const json &p : rec["populations"]) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"YRI", "CEU", "CHB"}));
  EXPECT_EQ(rec["populations"][1]["from_generation"], 8800 - 848 + 1);
  std::set<std::string> kinds;
  int previous = INT_MIN;
  for (const json &e : rec["events"]) {
    kinds.insert(e["kind"].get<std::string>());
    EXPECT_GE(e["generation"].get<int>(), previous);
    previous = e["generation"];
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"split"}));  // growth within one epoch is no event
  // The tables beside OUTFILE name the populations.
  for (const char *suffix : {".classes.tsv", ".sfs.tsv", ".sample.tsv", ".burden.tsv", ".individuals.tsv"}) {
    std::set<std::string> shown;
    const Table t = rows_of(dir + "/out.tsv" + suffix);
    for (std::size_t r = 1; r < t.size(); ++r) shown.insert(t[r][1]);
    // An individual's name is its population's, then _i.
    if (std::string(suffix) == ".individuals.tsv") {
      for (std::size_t r = 1; r < t.size(); ++r) EXPECT_EQ(t[r][0].substr(0, t[r][0].rfind('_')), t[r][1]);
    }
    EXPECT_EQ(shown, (std::set<std::string>{"YRI", "CEU", "CHB"})) << suffix;
  }
}

}  // namespace
