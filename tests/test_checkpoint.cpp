// Saved states end to end: runs killed at random moments (in the middle of writing a state
// too) and resumed end with the bytes of a run never stopped, in both modes and on other
// thread counts; damaged or foreign states are refused; a run loaded from a state saved at a
// generation gives the uninterrupted run's bytes from there on.
//
// The writer of a state pauses halfway through its body for BURDENSIM_CHECKPOINT_PAUSE_MS
// milliseconds when that variable is set: the tests use it to kill a run while the state is
// being written.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"
#include "testing.h"

namespace {

using json = nlohmann::json;

// A small reference locus (about half a second a run) and a larger fast one, each with the tables
// beside OUTFILE; the other words of the command line follow.
const std::vector<std::string> kReference = {"--seed", "9", "--dfe", "gamma:-0.01,0.3", "--sample", "6",
                                             "1e-7", "0", "0.5", "2000", "10000", "5000", "10", "1"};
const std::vector<std::string> kFast = {"--seed", "9", "--fast", "--dfe", "gamma:-0.01,0.3", "--sample", "6",
                                        "1e-7", "0", "0.5", "60000", "10000", "5000", "10", "1"};
// A DFE file whose sites keep a dominance of their own (the table's per-row h beside s).
const std::vector<std::string> kDominance = {"--seed", "9", "--dfe", BURDENSIM_SOURCE_DIR "/models/dfe/Mixed_K23.yaml",
                                             "1e-7", "0", "0", "2000", "10000", "5000", "10", "1"};
const char *const kSuffixes[] = {"", ".classes.tsv", ".sfs.tsv", ".sample.tsv", ".burden.tsv"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.begin(), more.begin(), more.end());
  return args;
}

std::vector<std::string> to(std::vector<std::string> args, const std::string &outfile) {
  args.push_back(outfile);
  return args;
}

// Starts the binary in dir with standard output to out_name; pause_ms > 0 sets the writer's pause.
pid_t spawn(const std::vector<std::string> &args, const std::string &dir, const std::string &out_name, int pause_ms) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  const int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::dup2(out, 1);
  ::dup2(err, 2);
  if (pause_ms > 0) ::setenv("BURDENSIM_CHECKPOINT_PAUSE_MS", std::to_string(pause_ms).c_str(), 1);
  std::vector<char *> argv{const_cast<char *>(BURDENSIM_BINARY)};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(BURDENSIM_BINARY, argv.data());
  ::_exit(127);
}

// Waits for the file to appear; false when the process ended first (reaped, its status in
// *status).
bool wait_for_file(const std::string &path, pid_t pid, int *status) {
  for (;;) {
    if (bt::file_exists(path)) return true;
    if (::waitpid(pid, status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void expect_same_outputs(const std::string &a, const std::string &b) {
  for (const char *s : kSuffixes) EXPECT_EQ(bt::read_file(a + s), bt::read_file(b + s)) << "table " << a << s;
}

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A build on the platform's random() cannot save the reference stream: the suite is skipped there.
class Checkpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ranstatesize() == 0) GTEST_SKIP() << "a build on the platform's random() has no saved states";
  }
};

struct Mode {
  const char *name;
  const std::vector<std::string> *args;
  std::vector<std::string> threads;  // the thread counts of the parts, in turn
};

// Kills a run with SIGKILL at random moments, every other time while it writes a state, resumes
// it each time, and lets the last part finish: every output is that of the run never stopped.
TEST_F(Checkpoint, RunsKilledAtRandomAndResumedGiveTheBytesOfARunNeverStopped) {
  const Mode modes[] = {{"reference", &kReference, {}},
                       {"fast", &kFast, {"1", "2", "3"}},
                       {"reference, a dominance per site", &kDominance, {}}};
  for (const Mode &m : modes) {
    const std::string dir = bt::scratch_dir();
    const bt::RunResult full = bt::run_burdensim(to(*m.args, "full.tsv"), dir);
    ASSERT_EQ(full.status, 0) << full.err;
    std::mt19937 rng(20261222u);
    std::uniform_int_distribution<int> delay_ms(20, 250);
    constexpr int kKillRounds = 10;
    int kills = 0, mid_write = 0;
    for (int round = 0; round <= kKillRounds; ++round) {
      const bool last = round == kKillRounds;
      std::vector<std::string> opts{"--checkpoint", "ck", "--checkpoint-every", "0.02"};
      if (bt::file_exists(dir + "/ck")) opts.insert(opts.end(), {"--resume", "ck"});
      if (!m.threads.empty()) opts.insert(opts.end(), {"--threads", m.threads[round % m.threads.size()]});
      const bool in_write = !last && round % 2 == 1;
      const pid_t pid = spawn(to(with(*m.args, opts), "run.tsv"), dir, "part.out", in_write ? 300 : 0);
      // Killed halfway through writing a state, or after a random time.
      int status = 0;
      bool ended = false;
      if (in_write) {
        ended = !wait_for_file(dir + "/ck.tmp", pid, &status);
        mid_write += !ended;
      } else if (!last) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
      }
      if (!ended) {
        if (!last) ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      }
      // A part that finished before its kill leaves the state behind: the next part resumes
      // from it all the same.
      if (WIFEXITED(status))
        ASSERT_EQ(WEXITSTATUS(status), 0) << bt::read_file(dir + "/.stderr");
      else
        ++kills;
      // What a kill in the middle of a write leaves is the temporary file, never a damaged state.
      std::filesystem::remove(dir + "/ck.tmp");
    }
    EXPECT_GE(kills, 4) << m.name;
    EXPECT_GE(mid_write, 2) << m.name;
    expect_same_outputs(dir + "/run.tsv", dir + "/full.tsv");
    // Standard output, as far as the last part wrote it.
    EXPECT_TRUE(ends_with(full.out, bt::read_file(dir + "/part.out"))) << m.name;
    const json rec = json::parse(bt::read_file(dir + "/run.tsv.json"));
    EXPECT_EQ(rec["status"], "complete");
    EXPECT_EQ(rec["state"]["checkpoint"], "ck");
    EXPECT_GE(rec["state"]["resumes"].size(), 1u) << m.name;
  }
}

// SIGTERM writes a state before the run ends by it; damaged, foreign or mismatched states are
// refused with one line that says which, touching nothing; the good state then finishes the run.
TEST_F(Checkpoint, AStopSignalSavesTheStateAndBadStatesAreRefused) {
  const std::string dir = bt::scratch_dir();
  const bt::RunResult full = bt::run_burdensim(to(kReference, "full.tsv"), dir);
  ASSERT_EQ(full.status, 0) << full.err;
  const pid_t pid = spawn(to(with(kReference, {"--checkpoint", "ck"}), "run.tsv"), dir, "part.out", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << bt::read_file(dir + "/.stderr");
  ASSERT_TRUE(bt::file_exists(dir + "/ck"));
  const std::string state = bt::read_file(dir + "/ck");

  const auto write = [&](const std::string &name, const std::string &bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };
  std::string flipped = state;
  flipped[state.size() / 2] = static_cast<char>(flipped[state.size() / 2] ^ 0x10);
  write("cut", state.substr(0, state.size() - 7));
  write("flipped", flipped);
  write("alien", "not a state\n");
  std::vector<std::string> other_mu = kReference;
  other_mu[6] = "2e-7";
  std::vector<std::string> other_seed = kReference;
  other_seed[1] = "10";
  const struct {
    const char *state;
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {"cut", kReference, "burdensim: state 'cut' is cut short ("},
      {"flipped", kReference, "burdensim: state 'flipped' fails its checksum: it has been changed or damaged\n"},
      {"alien", kReference, "burdensim: 'alien' is not a burdensim state\n"},
      {"ck", other_mu, "burdensim: state 'ck' belongs to another run: its MU is 1e-07, this command line's 2e-07\n"},
      {"ck", other_seed, "burdensim: state 'ck' belongs to another run: its --seed is 9, this command line's 10\n"},
      {"ck", with(kReference, {"--fast"}), "burdensim: state 'ck' belongs to another run: its mode is reference, this command line's fast"},
      {"none", kReference, "burdensim: cannot read state 'none': No such file or directory\n"},
  };
  const std::string before = bt::read_file(dir + "/run.tsv");
  for (const auto &c : cases) {
    const bt::RunResult r = bt::run_burdensim(to(with(c.args, {"--resume", c.state}), "run.tsv"), dir);
    EXPECT_EQ(r.status, 2) << c.state;
    EXPECT_THAT(r.err, ::testing::StartsWith(c.message)) << c.state;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(bt::read_file(dir + "/run.tsv"), before) << c.state;
  }
  // The good state finishes the run, restoring tables that were cut or removed meanwhile (a
  // workflow manager removes a failed job's outputs before it runs the job again).
  std::filesystem::resize_file(dir + "/run.tsv", 10);
  std::filesystem::remove(dir + "/run.tsv.sfs.tsv");
  const bt::RunResult resumed = bt::run_burdensim(to(with(kReference, {"--resume", "ck"}), "run.tsv"), dir);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  expect_same_outputs(dir + "/run.tsv", dir + "/full.tsv");
}

TEST_F(Checkpoint, AStateOfAnotherDemesFileIsRefused) {
  const std::string dir = bt::scratch_dir();
  const std::string model = bt::read_file(BURDENSIM_SOURCE_DIR "/models/simplebottle.yaml");
  std::ofstream(dir + "/m.yaml", std::ios::binary) << model;
  const std::vector<std::string> args = {"--seed", "4", "--demes", "m.yaml", "--fast", "1e-7", "-0.001", "0.5",
                                         "2000", "10000", "5000", "10", "1"};
  const bt::RunResult saved = bt::run_burdensim(to(with(args, {"--save-state", "st", "--stop-at", "0"}), "a.tsv"), dir);
  ASSERT_EQ(saved.status, 0) << saved.err;
  std::ofstream(dir + "/m.yaml", std::ios::binary | std::ios::app) << "# changed\n";
  const bt::RunResult r = bt::run_burdensim(to(with(args, {"--load-state", "st"}), "b.tsv"), dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "burdensim: state 'st' was written with other contents of --demes 'm.yaml' (its SHA-256 differs)\n");
  EXPECT_FALSE(bt::file_exists(dir + "/b.tsv"));
}

// A run loaded from a state saved at GEN, without --seed, writes the uninterrupted run's rows
// after GEN, its histogram and its summary lines; with --seed it is another replicate from GEN.
TEST_F(Checkpoint, ALoadedStateGoesOnAsTheRunItWasSavedFrom) {
  for (const std::vector<std::string> *args : {&kReference, &kFast}) {
    const std::string dir = bt::scratch_dir();
    const bt::RunResult full = bt::run_burdensim(to(*args, "full.tsv"), dir);
    ASSERT_EQ(full.status, 0) << full.err;
    const bt::RunResult saved = bt::run_burdensim(to(with(*args, {"--save-state", "st", "--stop-at", "-3000"}), "a.tsv"), dir);
    ASSERT_EQ(saved.status, 0) << saved.err;
    // Without --seed: the saved stream goes on (the state's own seed is 9).
    const std::vector<std::string> unseeded(args->begin() + 2, args->end());
    const bt::RunResult loaded = bt::run_burdensim(to(with(unseeded, {"--load-state", "st"}), "b.tsv"), dir);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (const char *s : kSuffixes) {
      // Each table: the header, the rows up to GEN from the first part, then the second's.
      const std::string a = bt::read_file(dir + "/a.tsv" + s), b = bt::read_file(dir + "/b.tsv" + s);
      const std::size_t header = b.find('\n') + 1;
      EXPECT_EQ(a + b.substr(header), bt::read_file(dir + "/full.tsv" + s)) << s;
    }
    EXPECT_EQ(saved.out + loaded.out, full.out);
    EXPECT_EQ(json::parse(bt::read_file(dir + "/a.tsv.json"))["status"],
              "stopped at generation -3000, its state saved to 'st'");

    std::vector<std::string> reseeded = *args;
    reseeded[1] = "77";
    const bt::RunResult other = bt::run_burdensim(to(with(reseeded, {"--load-state", "st"}), "c.tsv"), dir);
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.out, loaded.out);
    const json rec = json::parse(bt::read_file(dir + "/c.tsv.json"));
    EXPECT_EQ(rec["seed"], 77);
    EXPECT_EQ(json::parse(bt::read_file(dir + "/b.tsv.json"))["seed"], 9);
    EXPECT_EQ(rec["state"]["loaded"]["seed_of_state"], 9);
    EXPECT_EQ(rec["state"]["loaded"]["generation"], -3000);
  }
}

TEST_F(Checkpoint, OptionsThatDoNotGoTogetherAndStateFilesOfTheRunAreRefused) {
  const struct {
    std::vector<std::string> opts;
    const char *message;
    int status = 2;  // 1: a clash of the run's files, as between its outputs
  } cases[] = {
      {{"--checkpoint-every", "5"}, "option --checkpoint-every works only with --checkpoint FILE\n"},
      {{"--checkpoint", "ck", "--checkpoint-every", "-1"},
       "option --checkpoint-every '-1' is not a number of seconds (0 or more)\n"},
      {{"--save-state", "st"}, "options --save-state FILE and --stop-at GEN go together\n"},
      {{"--stop-at", "0"}, "options --save-state FILE and --stop-at GEN go together\n"},
      {{"--load-state", "st", "--checkpoint", "ck"}, "option --load-state cannot be used with --checkpoint or --resume\n"},
      {{"--checkpoint", "x.tsv"}, "the state file 'x.tsv' is 'x.tsv', a file of this run\n", 1},
      {{"--save-state", "x.tsv.json", "--stop-at", "0"}, "the state file 'x.tsv.json' is 'x.tsv.json', a file of this run\n", 1},
      {{"--save-state", "st", "--stop-at", "-9995"},
       "--stop-at -9995 is not a generation the run visits (its steps visit -10000 to 5921, 10 or 1 generations apart)\n"},
  };
  const std::string dir = bt::scratch_dir();
  for (const auto &c : cases) {
    const bt::RunResult r = bt::run_burdensim(to(with(kReference, c.opts), "x.tsv"), dir);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.message));
    EXPECT_FALSE(bt::file_exists(dir + "/x.tsv"));
  }
}

}  // namespace
