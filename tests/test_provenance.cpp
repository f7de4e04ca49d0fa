// The provenance record beside every output table: what made the table, read back.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/digest.h"
#include "run_binary.h"
#include "testing.h"

namespace {

using json = nlohmann::json;
using Args = std::vector<std::string>;

json read_record(const std::string &path) { return json::parse(bt::read_file(path)); }

// Parameters chosen so that a short decimal form would lose them.
const Args kRun = {"--seed", "5", "1.234e-9", "-0.0012345678901234567", "0.1234", "3000",
                   "600", "300", "3", "1", "out.tsv"};

TEST(Provenance, ACompleteRunRecordsEveryParameterExactly) {
  const std::string dir = bt::scratch_dir();
  const bt::RunResult r = bt::run_burdensim(kRun, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const json rec = read_record(dir + "/out.tsv.json");
  EXPECT_EQ(rec["program"], "burdensim");
  EXPECT_FALSE(rec["version"].get<std::string>().empty());
  EXPECT_EQ(rec["status"], "complete");
  EXPECT_EQ(rec["mode"], "reference");
  EXPECT_EQ(rec["seed"], 5);
  EXPECT_EQ(rec["threads"], 1);
  EXPECT_EQ(rec["model"]["name"], "simplebottle");
  EXPECT_FALSE(rec["end_time"].is_null());
  EXPECT_GE(rec["wall_seconds"].get<double>(), 0.0);
  const json &p = rec["parameters"];
  // Each double reads back as the very double the argument was.
  EXPECT_EQ(p["mu"].get<double>(), std::strtod(kRun[2].c_str(), nullptr));
  EXPECT_EQ(p["s"].get<double>(), std::strtod(kRun[3].c_str(), nullptr));
  EXPECT_EQ(p["h"].get<double>(), std::strtod(kRun[4].c_str(), nullptr));
  EXPECT_EQ(p["len"], 3000);
  EXPECT_EQ(p["burnin1"], 600);
  EXPECT_EQ(p["burnin2"], 300);
  EXPECT_EQ(p["speedup1"], 3);
  EXPECT_EQ(p["speedup2"], 1);
  EXPECT_EQ(p["outfile"], "out.tsv");
  EXPECT_TRUE(p["sample"].is_null());
  EXPECT_EQ(rec["tables"], json::array({"out.tsv", "out.tsv.burden.tsv"}));
  const Args words = rec["command_line"].get<Args>();
  ASSERT_EQ(words.size(), kRun.size() + 1);
  EXPECT_EQ(Args(words.begin() + 1, words.end()), kRun);
}

// The record names the tables the run wrote beside it, so that a table an earlier run left
// there is told apart.
TEST(Provenance, TheRecordNamesTheTablesOfTheRun) {
  const std::string dir = bt::scratch_dir();
  Args with = {"--dfe", "fixed", "--sample", "4"};
  with.insert(with.end(), kRun.begin(), kRun.end());
  ASSERT_EQ(bt::run_burdensim(with, dir).status, 0);
  EXPECT_EQ(read_record(dir + "/out.tsv.json")["tables"],
            json::array({"out.tsv", "out.tsv.classes.tsv", "out.tsv.sfs.tsv", "out.tsv.sample.tsv",
                         "out.tsv.burden.tsv"}));
  const bt::RunResult r = bt::run_burdensim(kRun, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_record(dir + "/out.tsv.json")["tables"], json::array({"out.tsv", "out.tsv.burden.tsv"}));
}

// The record's repeat line, the seed made explicit, gives the same table again, in both
// modes, also when the seed came from the clock.
TEST(Provenance, TheRepeatLineReproducesTheTable) {
  const Args plain(kRun.begin() + 2, kRun.end());
  for (const Args &extra : {Args{}, Args{"--fast", "--threads", "2"}}) {
    SCOPED_TRACE(extra.empty() ? "reference" : "fast");
    const std::string dir = bt::scratch_dir();
    Args first = plain;
    first.insert(first.begin(), extra.begin(), extra.end());
    ASSERT_EQ(bt::run_burdensim(first, dir).status, 0);
    const json rec = read_record(dir + "/out.tsv.json");
    EXPECT_EQ(rec["seed_given"], false);
    EXPECT_EQ(rec["mode"], extra.empty() ? "reference" : "fast");
    EXPECT_EQ(rec["threads"], extra.empty() ? 1 : 2);
    Args again = rec["repeat"].get<Args>();
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[0], "burdensim");
    EXPECT_EQ(again[1], "--seed=" + std::to_string(rec["seed"].get<long>()));
    again.erase(again.begin());
    again.back() = "again.tsv";
    ASSERT_EQ(bt::run_burdensim(again, dir).status, 0);
    EXPECT_EQ(bt::read_file(dir + "/again.tsv"), bt::read_file(dir + "/out.tsv"));
  }
}

// A text of the record as the run had it: a string, or the bytes of one that is not UTF-8.
std::string text_of(const json &v) {
  if (v.is_string()) return v.get<std::string>();
  const std::vector<unsigned char> bytes = v.at("bytes").get<std::vector<unsigned char>>();
  return std::string(bytes.begin(), bytes.end());
}

Args words_of(const json &v) {
  Args words;
  for (const json &w : v) words.push_back(text_of(w));
  return words;
}

// Paths are bytes: a demes file and an OUTFILE whose names are not UTF-8 are run like any
// others, over a complete earlier run on the same table, and every text of the record (the
// command line, the repeat line, the paths, the tables) reads back as the very bytes it was,
// beside a readable form.
TEST(Provenance, TextsThatAreNotUtf8ReadBackExactly) {
  const std::string dir = bt::scratch_dir(), model = "m\xe9.yaml", out = "o\xe9.tsv";
  {
    std::ifstream from(std::string(BURDENSIM_SOURCE_DIR) + "/models/simplebottle.yaml", std::ios::binary);
    std::ofstream to(dir + "/" + model, std::ios::binary);
    to << from.rdbuf();
  }
  Args run = {"1.5e-8", "-0.001", "0.5", "2000", "2000", "2000", "10", "1", out};
  Args earlier = {"--seed", "7"};
  earlier.insert(earlier.end(), run.begin(), run.end());
  ASSERT_EQ(bt::run_burdensim(earlier, dir).status, 0);
  Args args = {"--demes", model, "--seed", "8", "--dfe", "fixed"};
  args.insert(args.end(), run.begin(), run.end());
  const bt::RunResult r = bt::run_burdensim(args, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const json rec = read_record(dir + "/" + out + ".json");
  EXPECT_EQ(rec["status"], "complete");
  EXPECT_EQ(rec["seed"], 8);
  EXPECT_EQ(rec["model"]["demes_file"]["text"], "m\xef\xbf\xbd.yaml");  // U+FFFD for the byte
  EXPECT_EQ(text_of(rec["model"]["demes_file"]), model);
  EXPECT_EQ(text_of(rec["parameters"]["outfile"]), out);
  EXPECT_EQ(words_of(rec["tables"]), (Args{out, out + ".classes.tsv", out + ".burden.tsv"}));
  const Args words = words_of(rec["command_line"]);
  ASSERT_EQ(words.size(), args.size() + 1);
  EXPECT_EQ(Args(words.begin() + 1, words.end()), args);
  EXPECT_TRUE(rec["command_line"][2].is_object());
  EXPECT_TRUE(rec["command_line"][1].is_string());  // a UTF-8 word stays a string
  // The repeat line, its bytes restored, gives the same table.
  Args again = words_of(rec["repeat"]);
  again.erase(again.begin());
  again.back() = "again.tsv";
  ASSERT_EQ(bt::run_burdensim(again, dir).status, 0);
  EXPECT_TRUE(bt::read_file(dir + "/again.tsv") == bt::read_file(dir + "/" + out));
}

TEST(Provenance, AnInterruptedRunSaysSo) {
  const std::string dir = bt::scratch_dir();
  const Args long_run = {"--seed", "1", "1.5e-8", "0", "0.5", "200000", "100000", "10000", "10", "1", "out.tsv"};
  const pid_t pid = bt::start_burdensim(long_run, dir);
  // Once the run is under way (the record says it is running), it is interrupted.
  for (int tries = 0; tries < 2000; ++tries) {
    if (bt::read_file(dir + "/out.tsv.json").find("\"running\"") != std::string::npos) break;
    usleep(5000);
  }
  EXPECT_EQ(read_record(dir + "/out.tsv.json")["end_time"], nullptr);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const json rec = read_record(dir + "/out.tsv.json");
  EXPECT_EQ(rec["status"], "interrupted by signal " + std::to_string(SIGINT));
  EXPECT_FALSE(rec["end_time"].is_null());
}

}  // namespace

TEST(Digest, Sha256OfKnownTexts) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
