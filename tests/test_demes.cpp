// The demes reader: every model of the format's test suite resolves to its published resolved
// form or is refused; the rules and inputs the suite leaves out; the messages of the binary;
// and the shipped model of the built-in history against the built-in schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demes/demes.h"
#include "model/schedules.h"
#include "plain/state.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kFixtures = std::string(BURDENSIM_SOURCE_DIR) + "/tests/fixtures/demes";

// The first difference between two JSON values ("" when there is none): objects compare
// regardless of key order, numbers within 1e-9 relative.
std::string difference(const json &got, const json &want, const std::string &path) {
  if (got.is_number() && want.is_number()) {
    const double a = got.get<double>(), b = want.get<double>();
    if (a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b))) return "";
    return path + ": " + got.dump() + " instead of " + want.dump();
  }
  if (got.type() != want.type() || got.size() != want.size())
    return path + ": " + got.dump() + " instead of " + want.dump();
  if (got.is_object()) {
    for (const auto &item : want.items()) {
      if (!got.contains(item.key())) return path + "." + item.key() + " is missing";
      const std::string d = difference(got[item.key()], item.value(), path + "." + item.key());
      if (!d.empty()) return d;
    }
    return "";
  }
  if (got.is_array()) {
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::string d = difference(got[i], want[i], path + "[" + std::to_string(i) + "]");
      if (!d.empty()) return d;
    }
    return "";
  }
  return got == want ? "" : path + ": " + got.dump() + " instead of " + want.dump();
}

std::vector<fs::path> models_in(const std::string &dir) {
  std::vector<fs::path> models;
  for (const fs::directory_entry &e : fs::directory_iterator(dir))
    if (e.path().extension() == ".yaml") models.push_back(e.path());
  std::sort(models.begin(), models.end());
  return models;
}

TEST(DemesSuite, EveryModelResolvesOrIsRefusedAsTheFormatSays) {
  struct Set {
    const char *dir;
    // The resolved form that a valid model must give, or null for models that must be refused.
    std::string (*resolved)(const fs::path &model);
  };
  const Set sets[] = {
      {"test-cases/valid",
       [](const fs::path &m) { return kFixtures + "/test-cases/resolved/" + m.stem().string() + ".json"; }},
      {"examples", [](const fs::path &m) { return (m.parent_path() / (m.stem().string() + ".resolved.json")).string(); }},
      {"test-cases/invalid", nullptr},
  };
  for (const Set &set : sets) {
    int total = 0, passed = 0;
    for (const fs::path &model : models_in(kFixtures + "/" + set.dir)) {
      ++total;
      SCOPED_TRACE(model.string());
      DemesGraph graph;
      std::string error;
      const bool loaded = load_demes(model.string(), &graph, &error);
      if (set.resolved == nullptr) {
        EXPECT_FALSE(loaded);
        // One line that names the file and gives a reason.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.rfind(model.string() + ": ", 0), 0u) << error;
        if (!loaded && error.size() > model.string().size() + 2 && error.find('\n') == std::string::npos) ++passed;
        continue;
      }
      if (!loaded) {
        ADD_FAILURE() << error;
        continue;
      }
      const std::string text = demes_to_json(graph);
      const std::string d = difference(json::parse(text), json::parse(bt::read_file(set.resolved(model))), "");
      EXPECT_EQ(d, "");
      // Resolution is idempotent: the resolved model, read again, gives itself.
      DemesGraph again;
      const bool reread = parse_demes(text, &again, &error);
      EXPECT_TRUE(reread) << error;
      EXPECT_EQ(demes_to_json(again), text);
      if (d.empty() && reread && demes_to_json(again) == text) ++passed;
    }
    std::printf("[   demes  ] %s: %d of %d as expected\n", set.dir, passed, total);
    EXPECT_EQ(passed, total) << set.dir;
    EXPECT_GE(total, 15) << set.dir << ": the fixtures are missing";
  }
}

// ---- Rules and inputs the suite does not cover ----

const std::string kHead = "time_units: generations\n";
// Three root demes of 100 individuals each.
const std::string kThree = kHead +
                           "demes:\n"
                           "  - {name: A, epochs: [{start_size: 100}]}\n"
                           "  - {name: B, epochs: [{start_size: 100}]}\n"
                           "  - {name: C, epochs: [{start_size: 100}]}\n";

// Metadata of `levels` levels of ten aliases each over a first value `leaf`.
std::string nested_aliases(const std::string &leaf, int levels) {
  std::string s = kHead + "demes: [{name: A, epochs: [{start_size: 1}]}]\nmetadata:\n  l0: &l0 " + leaf + "\n";
  for (int level = 1; level <= levels; ++level) {
    const std::string prev = "*l" + std::to_string(level - 1);
    s += "  l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int k = 0; k < 10; ++k) s += (k ? ", " : "") + prev;
    s += "]\n";
  }
  return s;
}

TEST(DemesRules, RefusedModelsSayWhereAndWhy) {
  struct Case {
    std::string yaml, error;
  };
  const std::vector<Case> cases = {
      {kHead + "demes:\n  - name: CEU\n    epochs:\n      - {end_time: 400, start_size: 100}\n"
               "      - {end_time: 500, start_size: 100}\n",
       "deme 'CEU' epoch 1: end_time 500 is not below the epoch's start_time 400"},
      // The rates into A pass 1 only where the two migrations overlap.
      {kThree + "migrations:\n  - {source: B, dest: A, rate: 0.6, start_time: 100, end_time: 50}\n"
                "  - {source: C, dest: A, rate: 0.6, start_time: 60, end_time: 0}\n",
       "deme 'A': the rates of the migrations into it sum to 1.2 between times 60 and 50, more than 1"},
      // A symmetric migration's halves overlap a later asymmetric one.
      {kThree + "migrations:\n  - {demes: [A, B, C], rate: 0.1}\n  - {source: C, dest: B, rate: 0.1, start_time: 10}\n",
       "migration 1: its migration from 'C' to 'B' (times 10 to 0) overlaps that of migration 0 (times Infinity to 0)"},
      {kThree + "migrations:\n  - {demes: [A, B, A], rate: 0.1}\n", "migration 0: deme 'A' is listed twice in demes"},
      {kHead + "demes:\n  - {name: A, ancestors: [B], start_time: 10, epochs: [{start_size: 1}]}\n"
               "  - {name: B, epochs: [{start_size: 1}]}\n",
       "deme 'A': ancestor 'B' is listed after this deme (ancestors must come before their descendants)"},
      {kHead + "demes:\n  - {name: A, epochs: [{start_size: '100'}]}\n",
       "deme 'A' epoch 0: start_size must be a number, not the text '100'"},
      {kHead + "demes:\n  - {name: A, epochs: [{start_size: .nan}]}\n",
       "deme 'A' epoch 0: start_size NaN is not a positive finite number"},
      {kHead + "demes:\n  - {name: A, epochs: [{start_size: 1e999}]}\n",
       "deme 'A' epoch 0: start_size Infinity is not a positive finite number"},
      {kHead + "demes:\n  - {name: A, epochs: [{start_size: true}]}\n",
       "deme 'A' epoch 0: start_size must be a number, not true"},
      {kHead + "demes:\n  - {name: \"a\\nb\", epochs: [{start_size: 1}]}\n",
       "deme 0: name 'a\\x0ab' is not a valid identifier (a letter or _ followed by letters, digits and _)"},
      {kHead + "demes:\n  - {name: 1a, epochs: [{start_size: 1}]}\n",
       "deme 0: name '1a' is not a valid identifier (a letter or _ followed by letters, digits and _)"},
      {kHead + "demes:\n  - {name: A, epochs: [{start_size: 1, start_time: 5}]}\n",
       "deme 'A' epoch 0: unknown property 'start_time' (the properties here are end_time, start_size, end_size, "
       "size_function, selfing_rate and cloning_rate)"},
      {kThree + "pulses:\n  - {sources: [A], dest: B, time: 10, proportions: [0.5]}\n"
                "  - {sources: [A, C], dest: B, time: 20, proportions: [0.5]}\n",
       "pulse 1: 1 proportions do not match its 2 sources"},
      // The text of the file itself.
      {"", "the file holds no model (it is empty)"},
      {"- a\n- b\n", "the model must be a mapping of properties, not a list"},
      {kHead + "---\n" + kHead, "the file holds more than one YAML document, a model is one"},
      {kHead + "time_units: years\n", "line 2, column 1: duplicate key 'time_units'"},
      {"description: \"\xff\"\n", "line 1, column 14: the text is not valid UTF-8"},
      {"a: [b\n", "not valid YAML (line 2, column 1): end of sequence flow not found"},
      {"metadata: &m {a: *m}\n", "line 1, column 18: the alias refers to a node that contains it"},
      {",\n", "not valid YAML (line 1, column 1): no value can be read there"},
      {std::string(100000, '['), "line 1, column 51: the YAML is nested more than 100 levels deep"},
      // Nine levels over ten values stand for 10^9 values; five over a text of 1000 bytes, for
      // 100 MB of text in 111,111 values.
      {nested_aliases("[x, x, x, x, x, x, x, x, x, x]", 9),
       "the model holds more than 1000000 values (an alias counts again wherever it is used)"},
      {nested_aliases(std::string(1000, 'x'), 5),
       "the model holds more than 64 MiB of text (an alias counts again wherever it is used)"},
  };
  for (const Case &c : cases) {
    DemesGraph graph;
    std::string error;
    EXPECT_FALSE(parse_demes(c.yaml, &graph, &error)) << c.yaml.substr(0, 300);
    EXPECT_EQ(error, c.error) << c.yaml.substr(0, 300);
  }
}

TEST(DemesRules, FillsInWhatTheFileLeavesOut) {
  const std::string yaml = kHead +
                           "defaults:\n"
                           "  deme: {start_time: 500}\n"
                           "  migration: {rate: 0.01}\n"
                           "demes:\n"
                           "  - {name: A, start_time: .inf, epochs: [{start_size: 100}]}\n"
                           "  - {name: π, start_time: Infinity, epochs: [{start_size: 100}]}\n"
                           "  - {name: class, ancestors: [A], epochs: [{end_time: 300, start_size: 10},\n"
                           "                {end_time: 100, end_size: 40, size_function: linear}, {}]}\n"
                           "migrations:\n"
                           "  - {demes: [A, π, class]}\n"
                           "pulses:\n"
                           "  - {sources: [A], dest: π, time: 50, proportions: [0.1]}\n"
                           "  - {sources: [π], dest: A, time: 200, proportions: [0.2]}\n"
                           "  - {sources: [class], dest: A, time: 50, proportions: [0.3]}\n";
  DemesGraph g;
  std::string error;
  ASSERT_TRUE(parse_demes(yaml, &g, &error)) << error;
  ASSERT_EQ(g.demes.size(), 3u);
  EXPECT_TRUE(std::isinf(g.demes[0].start_time) && std::isinf(g.demes[1].start_time));
  const DemesDeme &d = g.demes[2];
  EXPECT_EQ(d.start_time, 500);  // from defaults.deme, not the ancestor's end_time
  EXPECT_EQ(d.ancestors, std::vector<int>{0});
  EXPECT_EQ(d.proportions, std::vector<double>{1.0});
  ASSERT_EQ(d.epochs.size(), 3u);
  // Each epoch starts where the last ended, and sizes pass on from epoch to epoch.
  const double starts[] = {500, 300, 100}, ends[] = {300, 100, 0};
  const double start_sizes[] = {10, 10, 40}, end_sizes[] = {10, 40, 40};
  const char *functions[] = {"constant", "linear", "constant"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.epochs[i].start_time, starts[i]) << i;
    EXPECT_EQ(d.epochs[i].end_time, ends[i]) << i;
    EXPECT_EQ(d.epochs[i].start_size, start_sizes[i]) << i;
    EXPECT_EQ(d.epochs[i].end_size, end_sizes[i]) << i;
    EXPECT_EQ(d.epochs[i].size_function, functions[i]) << i;
  }
  // A symmetric migration is every ordered pair, pair by pair, over the time the two share.
  const int pairs[][2] = {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}};
  ASSERT_EQ(g.migrations.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(g.migrations[k].source, pairs[k][0]) << k;
    EXPECT_EQ(g.migrations[k].dest, pairs[k][1]) << k;
    EXPECT_EQ(g.migrations[k].start_time, k < 2 ? INFINITY : 500) << k;
    EXPECT_EQ(g.migrations[k].end_time, 0) << k;
    EXPECT_EQ(g.migrations[k].rate, 0.01) << k;
  }
  // Pulses oldest first; those at the same time keep the file's order.
  ASSERT_EQ(g.pulses.size(), 3u);
  EXPECT_EQ(g.pulses[0].proportions[0], 0.2);
  EXPECT_EQ(g.pulses[1].proportions[0], 0.1);
  EXPECT_EQ(g.pulses[2].proportions[0], 0.3);
  EXPECT_EQ(g.pulses[2].sources, std::vector<int>{2});
  EXPECT_EQ(find_deme(g, "π"), 1);
  EXPECT_EQ(find_deme(g, "B"), -1);

  ASSERT_TRUE(parse_demes("time_units: years\ngeneration_time: 25\ndemes: [{name: A, epochs: [{start_size: 1}]}]\n",
                          &g, &error))
      << error;
  EXPECT_EQ(g.time_units, "years");
  EXPECT_EQ(g.generation_time, 25);
}

// ---- The binary ----

TEST(DemesBinary, ResolvesOrRefusesWithOneLine) {
  const std::string dir = bt::scratch_dir();
  const auto write = [&dir](const std::string &name, const std::string &text) {
    std::FILE *f = std::fopen((dir + "/" + name).c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("model.yaml", kHead + "demes:\n  - name: CEU\n    epochs:\n      - {end_time: 400, start_size: 100}\n"
                              "      - {end_time: 500, start_size: 100}\n");
  write("text.yaml", "{ this is: [not, YAML\n");
  write("selfing.yaml", kHead + "demes:\n  - name: A\n    epochs:\n      - {start_size: 100, selfing_rate: 0.1}\n");
  const std::string shipped = std::string(BURDENSIM_SOURCE_DIR) + "/models/simplebottle.yaml";
  const std::vector<std::string> nine = {"0", "0", "0.5", "1", "0", "0", "1", "1", "out.tsv"};
  std::vector<std::string> run = {"--demes", "selfing.yaml"};
  run.insert(run.end(), nine.begin(), nine.end());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--demes", "model.yaml", "--resolve"},
       "burdensim: model.yaml: deme 'CEU' epoch 1: end_time 500 is not below the epoch's start_time 400\n"},
      {{"--resolve", "--demes=missing.yaml"}, "burdensim: missing.yaml: cannot be read: No such file or directory\n"},
      // Standard input, here empty, is named as such.
      {{"--demes", "-", "--resolve"}, "burdensim: standard input: the file holds no model (it is empty)\n"},
      {{"--demes", "text.yaml", "--resolve"},
       "burdensim: text.yaml: not valid YAML (line 2, column 1): end of sequence flow not found\n"},
      {run, "burdensim: selfing.yaml: deme 'A' epoch 0: selfing_rate 0.1 and cloning_rate 0, but burdensim "
            "simulates random mating only (both must be 0)\n"},
  };
  for (const Case &c : cases) {
    const bt::RunResult r = bt::run_burdensim(c.args, dir);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(bt::file_exists(dir + "/out.tsv"));

  const bt::RunResult r = bt::run_burdensim({"--demes", shipped, "--resolve"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  DemesGraph graph;
  std::string error;
  ASSERT_TRUE(load_demes(shipped, &graph, &error)) << error;
  EXPECT_EQ(r.out, demes_to_json(graph));
}

// The shipped demes file of the built-in history gives the schedule's sizes at every
// generation: chromosomes = 2 x individuals, time = 5921 - generation, and population 1 before
// it exists is its ancestor, population 0.
TEST(DemesModels, SimplebottleFileMatchesTheSchedule) {
  DemesGraph g;
  std::string error;
  ASSERT_TRUE(load_demes(std::string(BURDENSIM_SOURCE_DIR) + "/models/simplebottle.yaml", &g, &error)) << error;
  ASSERT_EQ(g.demes.size(), 2u);
  EXPECT_EQ(g.time_units, "generations");
  EXPECT_TRUE(g.migrations.empty() && g.pulses.empty());
  for (int gen = -2000; gen <= kLastGen; ++gen) {
    int pop[2];
    simplebottle(gen, pop, 1);
    const double t = kLastGen - gen;
    for (int k = 0; k < 2; ++k) {
      int d = k;
      while (!(t < g.demes[d].start_time)) d = g.demes[d].ancestors.at(0);
      double size = -1;
      for (const DemesEpoch &e : g.demes[d].epochs) {
        ASSERT_EQ(e.size_function, "constant");
        if (e.end_time <= t && t < e.start_time) size = e.start_size;
      }
      ASSERT_EQ(2 * size, pop[k]) << "population " << k << " at generation " << gen;
    }
  }
}

}  // namespace
