// The binary against bad input and a hostile environment: every case states its exit status
// (or signal), its message on standard error and what is left on disk afterwards.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/cli.h"
#include "run_binary.h"
#include "testing.h"

namespace {

using Args = std::vector<std::string>;

// A run that outlives this is a hang.
constexpr int kTimeoutSeconds = 120;
constexpr uid_t kNobody = 65534;

struct Outcome {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  bool timed_out = false;
  std::string err;
};

// Starts binary in dir with standard input on /dev/null, standard output and error in logs,
// after `child` has rearranged the child's descriptors or rights.
pid_t spawn_in(const std::string &binary, const Args &args, const std::string &dir, const std::string &logs,
               const std::function<void()> &child) {
  std::vector<const char *> argv{binary.c_str()};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const std::string out_path = logs + "/stdout", err_path = logs + "/stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir.c_str()) != 0)
      _exit(125);
    close(in);
    close(out);
    close(err);
    child();
    execv(binary.c_str(), const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  return pid;
}

// Waits for the run, killing it when it outlives kTimeoutSeconds.
Outcome wait_for(pid_t pid, const std::string &logs) {
  Outcome o;
  int raw = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      o.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) o.signal = WTERMSIG(raw);
  o.err = bt::read_file(logs + "/stderr");
  return o;
}

// Runs the binary in dir with standard output and error in logs; when unprivileged and the
// tests run as root, the child drops to the nobody user so that file permissions apply.
Outcome run_in(const std::string &binary, const Args &args, const std::string &dir,
               const std::string &logs, bool unprivileged) {
  return wait_for(spawn_in(binary, args, dir, logs,
                           [unprivileged] {
                             if (unprivileged && geteuid() == 0 &&
                                 (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                               _exit(125);
                           }),
                  logs);
}

// The entries of dir: "name" for a file, "name/" for a directory.
std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> e;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return e;
  while (const dirent *x = readdir(d)) {
    const std::string name = x->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const bool is_dir = stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    e.push_back(is_dir ? name + "/" : name);
  }
  closedir(d);
  std::sort(e.begin(), e.end());
  return e;
}

// A table is complete once its histogram block is written.
bool looks_complete(const std::string &text) {
  return text.find("\nlower\tupper\tpop0\tpop1\n") != std::string::npos;
}

// What the scratch directory holds before the run.
enum class Setup {
  kNothing,
  kDirectoryNamedOut,  // out.tsv is an empty directory
  kReadOnlyOut,        // out.tsv is a file of mode 0444 holding "keep\n"
  kFileAsParent,       // plain is a file, so plain/out.tsv cannot be created
  kModel,              // model.json is the shipped model, with a symlink link.tsv, a hard link
                       // hard.tsv and a symlink out.tsv.sfs.tsv to it
  kRecordIsTable,      // out.tsv holds "keep\n", out.tsv.json is a symlink to it
};

// What out.tsv must be afterwards.
enum class Table {
  kAbsent,      // the directory is as it was before the run
  kUnfinished,  // the header and whole rows, no histogram
};

struct Case {
  std::string name;
  Args args;
  int status;  // expected exit status, or -1 for an end by signal
  int signal;  // the expected signal
  std::string err;  // the whole of standard error
  Table table;
  Setup setup = Setup::kNothing;
  int min_lines = 0;  // lines of the unfinished table, the header included
};

// A run of a few thousand steps that writes out.tsv in the scratch directory.
const Args kBase = {"--seed", "7", "0", "0", "0.5", "1", "100000", "10000", "10", "1", "out.tsv"};

// kBase with the positional argument at index (0 = MU .. 8 = OUTFILE) replaced.
Args with(int index, const std::string &value) {
  Args a = kBase;
  a[2 + index] = value;
  return a;
}

Args plus(Args a, const Args &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

const std::string kTry = "Try 'burdensim --help'.\n";

std::string arg_error(const std::string &what) { return "burdensim: " + what + "\n" + kTry; }

// Refusals of an output that is a file the run reads or writes already.
std::string same_as_model(const std::string &output) {
  return "burdensim: '" + output + "' is the same file as the demes file 'model.json', which the run reads\n";
}
const Args kWithModel = {"--demes", "model.json"};

std::string shipped_model() { return bt::read_file(std::string(BURDENSIM_SOURCE_DIR) + "/models/simplebottle.yaml"); }

const std::string kForms = " (the forms are fixed, gamma:MEAN,SHAPE, neutral:F,gamma:MEAN,SHAPE, FILE.yaml or NAME (burdensim --dfe list))";

std::string fitness_error(const std::string &s, const std::string &h, const std::string &fitness,
                          int speed) {
  return "burdensim: S = " + s + " and H = " + h + " give a genotype fitness of " + fitness +
         " at speed-up factor " + std::to_string(speed) +
         " (fitnesses 1 + k*S and 1 + k*H*S must be positive and finite)\n";
}

std::string new_sites_error(const std::string &mu, const std::string &len, const std::string &mean, int gen,
                            int speed) {
  return "burdensim: MU = " + mu + " and LEN = " + len + " give " + mean +
         " new sites on average in the step of generation " + std::to_string(gen) + " with speed-up factor " +
         std::to_string(speed) + ", more than the 1073741824 a step may add (the mutation table counts its rows "
         "in 32 bits)\n";
}

std::vector<Case> cases() {
  const Table kNone = Table::kAbsent;
  return {
      // Numbers that are not wholly numbers.
      {"letters", with(0, "abc"), 2, 0, arg_error("MU (argument 1) 'abc' is not a number"), kNone},
      {"trailing text", with(1, "1e-8x"), 2, 0, arg_error("S (argument 2) '1e-8x' is not a number"), kNone},
      {"empty number", with(2, ""), 2, 0, arg_error("H (argument 3) '' is not a number"), kNone},
      {"leading blank", with(3, " 12"), 2, 0, arg_error("LEN (argument 4) ' 12' is not a whole number"), kNone},
      {"exponent for an int", with(3, "1e5"), 2, 0, arg_error("LEN (argument 4) '1e5' is not a whole number"), kNone},
      {"fraction for an int", with(4, "2.5"), 2, 0, arg_error("BURNIN1 (argument 5) '2.5' is not a whole number"), kNone},
      {"hexadecimal int", with(5, "0x10"), 2, 0, arg_error("BURNIN2 (argument 6) '0x10' is not a whole number"), kNone},
      {"hexadecimal double", with(0, "0x10"), 2, 0, arg_error("MU (argument 1) '0x10' is not a decimal number"), kNone},
      {"hexadecimal exponent", with(2, "0x1p-2"), 2, 0, arg_error("H (argument 3) '0x1p-2' is not a decimal number"), kNone},
      {"rate that underflows", with(0, "1e-400"), 2, 0, arg_error("MU (argument 1) '1e-400' is too small to be told from 0"), kNone},
      {"coefficient that underflows", with(1, "-1e-400"), 2, 0, arg_error("S (argument 2) '-1e-400' is too small to be told from 0"), kNone},
      // Out of range and not finite.
      {"int beyond int", with(6, "99999999999"), 2, 0, arg_error("SPEEDUP1 (argument 7) '99999999999' is out of range"), kNone},
      {"burn-in whose negation overflows", with(4, "-2147483648"), 2, 0, arg_error("BURNIN1 (argument 5) '-2147483648' is out of range"), kNone},
      {"not a number", with(1, "nan"), 2, 0, arg_error("S (argument 2) 'nan' is not a finite number"), kNone},
      {"infinity", with(2, "inf"), 2, 0, arg_error("H (argument 3) 'inf' is not a finite number"), kNone},
      {"negative infinity", with(0, "-inf"), 2, 0, arg_error("MU (argument 1) '-inf' is not a finite number"), kNone},
      {"double overflow", with(1, "1e999"), 2, 0, arg_error("S (argument 2) '1e999' is not a finite number"), kNone},
      {"negative rate", with(0, "-1e-8"), 2, 0, arg_error("MU (argument 1) '-1e-8' must not be negative"), kNone},
      {"empty locus", with(3, "0"), 2, 0, arg_error("LEN (argument 4) '0' must be at least 1"), kNone},
      {"zero speed-up", with(6, "0"), 2, 0, arg_error("SPEEDUP1 (argument 7) '0' must be at least 1"), kNone},
      {"negative speed-up", with(7, "-3"), 2, 0, arg_error("SPEEDUP2 (argument 8) '-3' must be at least 1"), kNone},
      {"empty output name", with(8, ""), 2, 0, arg_error("OUTFILE (argument 9) '' is empty"), kNone},
      // Options.
      {"seed without value", plus(Args(kBase.begin() + 2, kBase.end()), {"--seed"}), 2, 0, arg_error("option --seed needs a value"), kNone},
      {"seed with empty value", plus(kBase, {"--seed="}), 2, 0, arg_error("option --seed '' is not a whole number"), kNone},
      {"seed not a number", plus(kBase, {"--seed", "x1"}), 2, 0, arg_error("option --seed 'x1' is not a whole number"), kNone},
      {"seed beyond long", plus(kBase, {"--seed=99999999999999999999"}), 2, 0, arg_error("option --seed '99999999999999999999' is out of range"), kNone},
      {"unknown option", plus(kBase, {"--frobnicate"}), 2, 0, arg_error("unknown option '--frobnicate'"), kNone},
      {"option glued to its value", plus(kBase, {"--seed7"}), 2, 0, arg_error("unknown option '--seed7'"), kNone},
      // Distributions of fitness effects.
      {"distribution with a shape of 0", plus(kBase, {"--dfe", "gamma:0.01,0"}), 2, 0,
       arg_error("option --dfe 'gamma:0.01,0': SHAPE '0' must be positive" + kForms), kNone},
      {"distribution with a neutral share above 1", plus(kBase, {"--dfe=neutral:1.5,gamma:-0.01,0.2"}), 2, 0,
       arg_error("option --dfe 'neutral:1.5,gamma:-0.01,0.2': F '1.5' must lie between 0 and 1" + kForms), kNone},
      {"distribution with trailing text", plus(kBase, {"--dfe", "gamma:-0.01,0.2;"}), 2, 0,
       arg_error("option --dfe 'gamma:-0.01,0.2;': SHAPE '0.2;' is not a number" + kForms), kNone},
      {"unknown distribution", plus(kBase, {"--dfe", "exponential:0.01"}), 2, 0,
       arg_error("option --dfe 'exponential:0.01': unknown form" + kForms), kNone},
      {"distribution with S other than 0", plus(with(1, "-0.001"), {"--dfe", "gamma:-0.01,0.2"}), 2, 0,
       arg_error("S (argument 2) '-0.001' must be 0 with --dfe 'gamma:-0.01,0.2': each site's coefficient is "
                 "drawn from the distribution"), kNone},
      {"eight arguments", Args(kBase.begin(), kBase.end() - 1), 2, 0,
       std::string("burdensim: 8 arguments were given, 9 are needed\n") + short_usage_text(), kNone},
      // A tenth would shift the output name: "1" written, "out.tsv" never.
      {"ten arguments", plus(with(8, "1"), {"out.tsv"}), 2, 0,
       std::string("burdensim: 10 arguments were given, 9 are needed\n") + short_usage_text(), kNone},
      // Parameters the model cannot run.
      {"homozygote fitness zero", with(1, "-0.1"), 2, 0, fitness_error("-0.1", "0.5", "0", 10), kNone},
      {"heterozygote fitness negative", {"--seed", "1", "0", "-0.05", "30", "1", "100", "0", "1", "1", "out.tsv"},
       2, 0, fitness_error("-0.05", "30", "-0.5", 1), kNone},
      {"fitness infinite", with(1, "1e308"), 2, 0, fitness_error("1e+308", "0.5", "inf", 10), kNone},
      {"bottleneck rounds to no chromosome", with(7, "2000"), 2, 0,
       "burdensim: population 1 has no chromosomes at generation 4000 with speed-up factor 2000 "
       "(its size is divided by the speed-up factor)\n", kNone},
      {"population rounds to no chromosome", with(6, "100000"), 2, 0,
       "burdensim: population 0 has no chromosomes at generation -100000 with speed-up factor 100000 "
       "(its size is divided by the speed-up factor)\n", kNone},
      // Schedules that would write no statistics row.
      {"start after the last generation", with(4, "-6000"), 2, 0,
       "burdensim: the run would visit no generation: it would start at generation 6000, after the "
       "last generation 5921\n", kNone},
      {"no reporting generation", {"--seed", "1", "1e-8", "-0.001", "0.5", "100", "100", "0", "1", "100000", "out.tsv"},
       2, 0,
       "burdensim: the run would write no statistics row: its 100 steps visit generations -100 to -1, "
       "and rows are written at multiples of 5000 before generation 0, of 100 from 0 on, and at 5921\n",
       kNone},
      // The output table.
      {"missing directory", with(8, "missing/out.tsv"), 1, 0,
       "burdensim: cannot open 'missing/out.tsv': No such file or directory\n", kNone},
      {"directory as output", kBase, 1, 0, "burdensim: cannot open 'out.tsv': Is a directory\n",
       kNone, Setup::kDirectoryNamedOut},
      {"unwritable file", kBase, 1, 0, "burdensim: cannot open 'out.tsv': Permission denied\n",
       kNone, Setup::kReadOnlyOut},
      {"file as directory", with(8, "plain/out.tsv"), 1, 0,
       "burdensim: cannot open 'plain/out.tsv': Not a directory\n", kNone, Setup::kFileAsParent},
      {"full device", with(8, "/dev/full"), 1, 0,
       "burdensim: cannot write '/dev/full': No space left on device\n", kNone},
      // An output that is the demes file, by any name, or another output of the run.
      {"table is the demes file", plus(with(8, "model.json"), kWithModel), 1, 0, same_as_model("model.json"), kNone,
       Setup::kModel},
      {"record is the demes file", plus(with(8, "model"), kWithModel), 1, 0, same_as_model("model.json"), kNone,
       Setup::kModel},
      {"table links to the demes file", plus(with(8, "link.tsv"), kWithModel), 1, 0, same_as_model("link.tsv"), kNone,
       Setup::kModel},
      {"table is a hard link of the demes file", plus(with(8, "hard.tsv"), kWithModel), 1, 0, same_as_model("hard.tsv"),
       kNone, Setup::kModel},
      {"table beside links to the demes file", plus(kBase, {"--demes", "model.json", "--sample", "4"}), 1, 0,
       same_as_model("out.tsv.sfs.tsv"), kNone, Setup::kModel},
      {"record links to the table", kBase, 1, 0,
       "burdensim: 'out.tsv.json' and 'out.tsv' are the same file, and the run writes both\n", kNone,
       Setup::kRecordIsTable},
      // More new sites a step than a table's row count holds: refused before the run.
      {"huge locus at once", {"--seed", "7", "1", "0", "0.5", "2147483647", "5000", "0", "1", "1", "out.tsv"},
       2, 0, new_sites_error("1", "2147483647", "6.22e+13", -5000, 1), kNone},
      {"more new sites a step than a table holds", {"--seed", "1", "0.1", "0", "0", "1000000", "0", "0", "1", "1", "out.tsv"},
       2, 0, new_sites_error("0.1", "1000000", "2.89e+09", 0, 1), kNone},
      // A population of one chromosome after the speed-up: its statistics would be 0/0.
      {"bottleneck rounds to one chromosome", {"--seed", "7", "1.5e-8", "-0.001", "0.5", "20000", "20000", "500", "500", "500", "out.tsv"},
       2, 0, "burdensim: population 1 has only 1 chromosome at generation 4000 with speed-up factor 500 "
             "(its size is divided by the speed-up factor; at least 2 are needed)\n", kNone},
      // A gamma whose deviates fall below the smallest double: the two modes would part.
      {"distribution whose deviates underflow", plus(kBase, {"--dfe", "gamma:-0.01,1e-300"}), 2, 0,
       arg_error("option --dfe 'gamma:-0.01,1e-300': SHAPE '1e-300' must be at least 0.04 (below it the gamma's "
                 "deviates fall below the smallest double too often)" + kForms), kNone},
      // A sample larger than a population it is drawn from, at a reporting generation.
      {"sample of one chromosome", plus(kBase, {"--sample", "1"}), 2, 0,
       arg_error("option --sample '1' is out of range (at least 2)"), kNone},
      {"sample above the bottleneck", plus(kBase, {"--sample=501"}), 2, 0,
       "burdensim: --sample 501 is more than the 500 chromosomes of population 1 ('pop1') at generation 3900 "
       "(its size divided by the speed-up factor 1)\n", kNone},
      {"sample above a scaled size", plus(kBase, {"--sample=2896"}), 2, 0,
       "burdensim: --sample 2896 is more than the 2895 chromosomes of population 0 ('pop0') at generation -100000 "
       "(its size divided by the speed-up factor 10)\n", kNone},
      {"infinite mutation input", with(0, "1e308"), 2, 0,
       "burdensim: MU = 1e+308 and LEN = 1 give no finite number of new sites at speed-up factor 10\n", kNone},
  };
}

TEST(BadInput, EveryCaseEndsAsDocumentedAndLeavesNoCompleteTable) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string logs = bt::scratch_dir(), dir = logs + "/run";
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    // Reachable by an unprivileged child: the directories and a copy of the binary.
    chmod(logs.c_str(), 0755);
    chmod(dir.c_str(), 0777);
    const std::string binary = logs + "/burdensim";
    {
      std::ifstream from(BURDENSIM_BINARY, std::ios::binary);
      std::ofstream to(binary, std::ios::binary);
      to << from.rdbuf();
    }
    chmod(binary.c_str(), 0755);

    std::vector<std::string> before;
    switch (c.setup) {
      case Setup::kNothing:
        break;
      case Setup::kDirectoryNamedOut:
        ASSERT_EQ(mkdir((dir + "/out.tsv").c_str(), 0755), 0);
        before = {"out.tsv/"};
        break;
      case Setup::kReadOnlyOut:
        std::ofstream(dir + "/out.tsv") << "keep\n";
        chmod((dir + "/out.tsv").c_str(), 0444);
        before = {"out.tsv"};
        break;
      case Setup::kFileAsParent:
        std::ofstream(dir + "/plain") << "keep\n";
        before = {"plain"};
        break;
      case Setup::kModel:
        std::ofstream(dir + "/model.json", std::ios::binary) << shipped_model();
        ASSERT_EQ(symlink("model.json", (dir + "/link.tsv").c_str()), 0);
        ASSERT_EQ(link((dir + "/model.json").c_str(), (dir + "/hard.tsv").c_str()), 0);
        ASSERT_EQ(symlink("model.json", (dir + "/out.tsv.sfs.tsv").c_str()), 0);
        before = {"hard.tsv", "link.tsv", "model.json", "out.tsv.sfs.tsv"};
        break;
      case Setup::kRecordIsTable:
        std::ofstream(dir + "/out.tsv") << "keep\n";
        ASSERT_EQ(symlink("out.tsv", (dir + "/out.tsv.json").c_str()), 0);
        before = {"out.tsv", "out.tsv.json"};
        break;
    }

    const Outcome o = run_in(binary, c.args, dir, logs, c.setup == Setup::kReadOnlyOut);
    ASSERT_FALSE(o.timed_out) << "no end within " << kTimeoutSeconds << " s";
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.signal, c.signal) << o.err;
    EXPECT_EQ(o.err, c.err);

    const std::vector<std::string> after = entries(dir);
    if (c.table == Table::kAbsent) {
      EXPECT_EQ(after, before);
      // A file that was there keeps its contents; a directory stays empty.
      if (c.setup == Setup::kReadOnlyOut || c.setup == Setup::kRecordIsTable) {
        EXPECT_EQ(bt::read_file(dir + "/out.tsv"), "keep\n");
      }
      if (c.setup == Setup::kModel) {
        EXPECT_TRUE(bt::read_file(dir + "/model.json") == shipped_model());
      }
      if (c.setup == Setup::kFileAsParent) {
        EXPECT_EQ(bt::read_file(dir + "/plain"), "keep\n");
      }
      if (c.setup == Setup::kDirectoryNamedOut) {
        EXPECT_TRUE(entries(dir + "/out.tsv").empty());
      }
    } else {
      // The provenance record says the run failed.
      EXPECT_EQ(after, (std::vector<std::string>{"out.tsv", "out.tsv.burden.tsv", "out.tsv.json"}));
      EXPECT_THAT(bt::read_file(dir + "/out.tsv.json"),
                  ::testing::HasSubstr("\"status\": \"failed: fatal error (the message is on standard error)\""));
      const std::string table = bt::read_file(dir + "/out.tsv");
      EXPECT_EQ(table.substr(0, 18), "seed\tabsolute_gen\t");
      ASSERT_FALSE(table.empty());
      EXPECT_EQ(table.back(), '\n');  // whole rows only
      EXPECT_EQ(static_cast<int>(std::count(table.begin(), table.end(), '\n')), c.min_lines);
    }
    for (const std::string &e : after) {
      if (e.back() == '/') continue;
      EXPECT_FALSE(looks_complete(bt::read_file(dir + "/" + e))) << e;
    }
    if (!HasFailure()) std::filesystem::remove_all(logs);  // a failing case keeps its files
  }
}

// SIGINT or SIGTERM, right at the start or once rows are written: the process ends by that
// signal, and what is on disk is at most the header and whole rows, never a histogram.
TEST(BadInput, InterruptedRunEndsBySignalWithWholeRowsOnly) {
  const Args long_run = {"--seed", "1", "1.5e-8", "0", "0.5", "200000", "100000", "10000", "10", "1", "out.tsv"};
  for (int sig : {SIGINT, SIGTERM}) {
    for (bool wait_for_rows : {false, true}) {
      SCOPED_TRACE(std::string(sig == SIGINT ? "SIGINT" : "SIGTERM") + (wait_for_rows ? " after rows" : " at start"));
      const std::string logs = bt::scratch_dir(), dir = logs + "/run";
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      std::vector<const char *> argv{BURDENSIM_BINARY};
      for (const std::string &a : long_run) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      const std::string err_path = logs + "/stderr";
      const pid_t pid = fork();
      if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || err < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(dir.c_str()) != 0)
          _exit(125);
        execv(BURDENSIM_BINARY, const_cast<char *const *>(argv.data()));
        _exit(127);
      }
      const std::string out = dir + "/out.tsv";
      if (wait_for_rows) {
        for (int tries = 0; tries < 2000; ++tries) {
          const std::string t = bt::read_file(out);
          if (std::count(t.begin(), t.end(), '\n') >= 2) break;
          usleep(5000);
        }
      }
      kill(pid, sig);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), sig);
      const std::string err = bt::read_file(err_path), table = bt::read_file(out);
      if (wait_for_rows) {
        EXPECT_THAT(err, ::testing::StartsWith("burdensim: stopped by signal " + std::to_string(sig) +
                                               " before generation "));
        EXPECT_GE(std::count(table.begin(), table.end(), '\n'), 2);
      }
      if (!table.empty()) {
        EXPECT_EQ(table.back(), '\n');
        EXPECT_EQ(table.substr(0, 18), "seed\tabsolute_gen\t");
      }
      EXPECT_FALSE(looks_complete(table));
      if (!HasFailure()) std::filesystem::remove_all(logs);
    }
  }
}

// ---- A hostile environment: closed streams, a file in use, a write that blocks ----

// Makes allocations beyond about `bytes` of address space fail in a child about to exec the
// binary; sanitizer builds, whose shadow memory takes terabytes of address space, refuse single
// allocations above 8 MiB instead.
void limit_memory(rlim_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
  const char *old = getenv("ASAN_OPTIONS");
  const std::string options = std::string(old ? old : "") + ":allocator_may_return_null=1:max_allocation_size_mb=8";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
  const rlimit r{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &r) != 0) _exit(125);
#endif
}

// The address space the binary needs to start and print its version (found once).
rlim_t startup_address_space() {
  static rlim_t base = 0;
  if (base != 0) return base;
  const std::string logs = bt::scratch_dir();
  for (base = 8u << 20; base < (1024u << 20); base += 2u << 20) {
    const rlim_t limit = base;
    if (wait_for(spawn_in(BURDENSIM_BINARY, {"--version"}, logs, logs, [limit] { limit_memory(limit); }), logs).status == 0)
      break;
  }
  return base;
}

// A model whose resolved form takes hundreds of megabytes: 1000 demes and a migration among
// all of them, 999,000 once split.
std::string many_migrations() {
  std::string s = "time_units: generations\ndemes:\n", names;
  for (int i = 0; i < 1000; ++i) {
    s += "  - {name: d" + std::to_string(i) + ", epochs: [{start_size: 100}]}\n";
    names += (i ? ", d" : "d") + std::to_string(i);
  }
  return s + "migrations:\n  - {demes: [" + names + "], rate: 1e-6}\n";
}

// The model is read once, to its end: from a pipe, from standard input, and from a FIFO whose
// writer offers a good model to the first reader and a broken one to any later reader, the run
// follows the good model and writes what a run of the file writes.
TEST(HostileEnvironment, TheModelIsReadOnceFromAnyKindOfFile) {
  const std::string model = std::string(BURDENSIM_SOURCE_DIR) + "/models/simplebottle.yaml";
  const Args nine = {"--seed", "7", "1.5e-8", "-0.001", "0.5", "2000", "2000", "2000", "10", "1", "out.tsv"};
  const auto with_model = [&nine](const std::string &file) {
    Args a = {"--demes", file};
    a.insert(a.end(), nine.begin(), nine.end());
    return a;
  };
  const std::string plain = bt::scratch_dir();
  ASSERT_EQ(bt::run_burdensim(nine, plain).status, 0);
  const std::string expected = bt::read_file(plain + "/out.tsv");
  for (const std::string input : {"pipe", "standard input", "fifo"}) {
    SCOPED_TRACE(input);
    const std::string logs = bt::scratch_dir(), dir = logs + "/run";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    pid_t writer = -1;
    Args args = with_model(input == "pipe" ? "/dev/stdin" : input == "fifo" ? "model.fifo" : "-");
    const int model_fd = open(model.c_str(), O_RDONLY);
    ASSERT_GE(model_fd, 0);
    int pipe_fds[2] = {-1, -1};
    if (input == "pipe") {
      ASSERT_EQ(pipe(pipe_fds), 0);
      writer = fork();
      if (writer == 0) {
        close(pipe_fds[0]);
        char buffer[4096];
        for (ssize_t n; (n = read(model_fd, buffer, sizeof buffer)) > 0;)
          if (write(pipe_fds[1], buffer, static_cast<std::size_t>(n)) != n) _exit(1);
        _exit(0);
      }
      close(pipe_fds[1]);
    } else if (input == "fifo") {
      const std::string fifo = dir + "/model.fifo";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
      writer = fork();
      if (writer == 0) {
        const std::string bad = "time_units: generations\ndemes: [{name: X, epochs: [{start_size: 0}]}]\n";
        for (int reader = 0;; ++reader) {
          const int fd = open(fifo.c_str(), O_WRONLY);
          if (fd < 0) _exit(1);
          if (reader == 0) {
            char buffer[4096];
            for (ssize_t n; (n = read(model_fd, buffer, sizeof buffer)) > 0;)
              if (write(fd, buffer, static_cast<std::size_t>(n)) != n) break;
          } else if (write(fd, bad.data(), bad.size()) < 0) {
            _exit(1);
          }
          close(fd);
          // The next reader is a new one: the last has read to the end and closed the FIFO.
          for (int probe; (probe = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; usleep(1000)) close(probe);
        }
      }
    }
    const int stdin_fd = input == "pipe" ? pipe_fds[0] : model_fd;
    const Outcome o = wait_for(spawn_in(BURDENSIM_BINARY, args, dir, logs, [stdin_fd] { dup2(stdin_fd, 0); }), logs);
    if (writer > 0) {
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
    }
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    close(model_fd);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(bt::read_file(dir + "/out.tsv"), expected);
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// A model whose reading, resolution or printing runs out of memory exits 2 with one line,
// whatever the address space it is given. (A sanitizer build ends the program on a failed
// allocation by operator new instead of throwing.)
TEST(HostileEnvironment, AModelThatMemoryCannotHoldIsRefusedWithOneLine) {
  const std::string logs = bt::scratch_dir(), dir = logs + "/run";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::ofstream(dir + "/many.yaml") << many_migrations();
  const rlim_t base = startup_address_space();
  for (rlim_t more : {16u << 20, 64u << 20, 160u << 20, 400u << 20}) {
    SCOPED_TRACE(std::to_string(more >> 20) + " MiB above the start");
    const Outcome o = wait_for(spawn_in(BURDENSIM_BINARY, {"--demes", "many.yaml", "--resolve"}, dir, logs,
                                        [limit = base + more] { limit_memory(limit); }),
                               logs);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.err, "burdensim: many.yaml: the model is too large to read (out of memory)\n");
  }
}
#endif

// Closed standard streams are opened on /dev/null: the table gets neither the summary lines
// nor a fatal message, and is what a run with open streams writes.
TEST(HostileEnvironment, ClosedStandardStreamsNeverReachTheTable) {
  const std::string plain = bt::scratch_dir();
  ASSERT_EQ(bt::run_burdensim(kBase, plain).status, 0);
  const std::string expected = bt::read_file(plain + "/out.tsv");
  for (int closed : {1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    const std::string logs = bt::scratch_dir(), dir = logs + "/run";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const Outcome o = wait_for(spawn_in(BURDENSIM_BINARY, kBase, dir, logs, [closed] { close(closed); }), logs);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(bt::read_file(dir + "/out.tsv"), expected);
  }
  // A fatal error with standard error closed (a table that memory cannot hold): the message
  // goes nowhere, not into the table.
  const std::string logs = bt::scratch_dir(), dir = logs + "/run";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const Args growing = {"--seed", "3", "0.0133", "0", "0.5", "1000", "20000", "10000", "10000", "1", "out.tsv"};
  const Outcome o = wait_for(spawn_in(BURDENSIM_BINARY, growing, dir, logs, [] {
    limit_memory(startup_address_space() + (10u << 20));
    close(2);
  }), logs);
  EXPECT_EQ(o.signal, SIGABRT);
  const std::string table = bt::read_file(dir + "/out.tsv");
  EXPECT_EQ(table.substr(0, 18), "seed\tabsolute_gen\t");
  EXPECT_EQ(table.find("fatalx"), std::string::npos);
}

// A second run on any file of a run in progress (here this process holds the lock of that one
// file) is refused, names the holder, and touches none of its files.
TEST(HostileEnvironment, ASecondRunOnAFileInUseTouchesNothing) {
  const Args sample = {"--sample", "4"};
  const struct {
    std::string locked;
    Args extra;
  } cases[] = {{"same.tsv", {}}, {"same.tsv.json", {}}, {"same.tsv.sfs.tsv", sample}, {"same.tsv.sample.tsv", sample}};
  const std::vector<std::string> files = {"same.tsv", "same.tsv.json", "same.tsv.sample.tsv", "same.tsv.sfs.tsv"};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locked);
    const std::string logs = bt::scratch_dir(), dir = logs + "/run";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (const std::string &f : files) std::ofstream(dir + "/" + f) << "keep\n";
    const int fd = open((dir + "/" + c.locked).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
    const Args args = plus(with(8, "same.tsv"), c.extra);
    const Outcome o = wait_for(spawn_in(BURDENSIM_BINARY, args, dir, logs, [] {}), logs);
    close(fd);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "burdensim: '" + c.locked + "' is being written by another run (pid " + std::to_string(getpid()) +
                         ")\n");
    for (const std::string &f : files) EXPECT_EQ(bt::read_file(dir + "/" + f), "keep\n") << f;
    EXPECT_EQ(entries(dir), files);
    // Once the lock is gone the same run goes ahead.
    EXPECT_EQ(wait_for(spawn_in(BURDENSIM_BINARY, args, dir, logs, [] {}), logs).status, 0);
    EXPECT_TRUE(looks_complete(bt::read_file(dir + "/same.tsv")));
  }
}

// While a run is under way, a second run whose OUTFILE is any of the first run's files (its
// table, its record, a table beside it) is refused with the first run's pid, and the first
// run's files stay its own.
TEST(HostileEnvironment, ASecondRunOnAnotherRunsFilesIsRefused) {
  const std::string logs = bt::scratch_dir(), dir = logs + "/run";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const Args first = {"--seed", "1", "--dfe", "fixed", "--sample", "4", "1.5e-8", "0", "0.5", "200000",
                      "100000", "10000", "10", "1", "x.tsv"};
  const pid_t pid = spawn_in(BURDENSIM_BINARY, first, dir, logs, [] {});
  for (int tries = 0; tries < 2000; ++tries) {
    if (bt::read_file(dir + "/x.tsv.json").find("\"running\"") != std::string::npos) break;
    usleep(5000);
  }
  const std::vector<std::string> files = {"x.tsv", "x.tsv.burden.tsv", "x.tsv.classes.tsv", "x.tsv.json",
                                          "x.tsv.sample.tsv", "x.tsv.sfs.tsv"};
  const std::string second_logs = bt::scratch_dir();
  for (const std::string &f : files) {
    SCOPED_TRACE(f);
    const Outcome o = wait_for(spawn_in(BURDENSIM_BINARY, with(8, f), dir, second_logs, [] {}), second_logs);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "burdensim: '" + f + "' is being written by another run (pid " + std::to_string(pid) + ")\n");
  }
  kill(pid, SIGINT);
  const Outcome o = wait_for(pid, logs);
  EXPECT_EQ(o.signal, SIGINT);
  EXPECT_EQ(entries(dir), files);  // the second runs' own records were removed with their refusal
  const nlohmann::json rec = nlohmann::json::parse(bt::read_file(dir + "/x.tsv.json"));
  EXPECT_EQ(rec["status"], "interrupted by signal " + std::to_string(SIGINT));
  EXPECT_EQ(rec["seed"], 1);
  // The table by class holds its own rows only.
  const std::vector<std::string> lines = bt::split_lines(bt::read_file(dir + "/x.tsv.classes.tsv"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 11), "generation\t");
  for (const std::string &line : lines)
    if (!line.empty()) {
      EXPECT_EQ(bt::split_tabs(line).size(), 9u) << line;
    }
}

// Every run that fails once its files are claimed, here for want of descriptors or of room
// under the file size limit: exit 1 with the reason, every file closed, and a record that
// says the run failed, or none at all (with nothing else left behind) when it fails before
// its record is written. A record never says "running" or "complete" after a failure.
TEST(HostileEnvironment, AFailedRunNeverLeavesARecordOfAnotherEnd) {
  const struct {
    std::string name;
    Args extra;
    int resource;
    rlim_t limit;
    std::string reason;
    bool recorded;  // the record says "failed: " and the reason
  } cases[] = {
      {"no descriptor for the record", {}, RLIMIT_NOFILE, 4, "cannot open 'out.tsv.json': Too many open files", false},
      {"no descriptor for a table beside", {"--sample", "4"}, RLIMIT_NOFILE, 5,
       "cannot open 'out.tsv.sfs.tsv': Too many open files", false},
      // Room for the message on standard error (a file too), not for the record.
      {"no room for the record", {}, RLIMIT_FSIZE, 100, "cannot write 'out.tsv.json': File too large", false},
      {"no room for the table", {}, RLIMIT_FSIZE, 4096, "cannot write 'out.tsv': File too large", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string logs = bt::scratch_dir(), dir = logs + "/run";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const int resource = c.resource;
    const rlim_t limit = c.limit;
    const Outcome o = wait_for(spawn_in(BURDENSIM_BINARY, plus(kBase, c.extra), dir, logs, [resource, limit] {
      for (int fd = 3; fd < 1024; ++fd) close(fd);  // only the standard streams stay open
      const struct rlimit r = {limit, limit};
      if (setrlimit(resource, &r) != 0) _exit(125);
    }), logs);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "burdensim: " + c.reason + "\n");
    if (c.recorded) {
      EXPECT_EQ(nlohmann::json::parse(bt::read_file(dir + "/out.tsv.json"))["status"], "failed: " + c.reason);
      EXPECT_FALSE(looks_complete(bt::read_file(dir + "/out.tsv")));
    } else {
      EXPECT_EQ(entries(dir), std::vector<std::string>{});
    }
  }
}

// A stop signal while a write to the table blocks (a reader that does not read) ends the run
// by that signal at once, with its message, and only whole rows reach the reader.
TEST(HostileEnvironment, AStopSignalDuringABlockedWriteEndsTheRun) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string logs = bt::scratch_dir(), dir = logs + "/run";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string fifo = dir + "/out.tsv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);  // a few rows fill it
    const pid_t pid = spawn_in(BURDENSIM_BINARY, kBase, dir, logs, [reader] { close(reader); });
    // Blocked once the pipe has stopped filling.
    int queued = -1;
    for (int stable = 0, tries = 0; stable < 40 && tries < 4000; ++tries) {
      int now = 0;
      ioctl(reader, FIONREAD, &now);
      stable = now == queued && now > 0 ? stable + 1 : 0;
      queued = now;
      usleep(5000);
    }
    kill(pid, sig);
    const Outcome o = wait_for(pid, logs);
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.signal, sig);
    EXPECT_THAT(o.err, ::testing::StartsWith("burdensim: stopped by signal " + std::to_string(sig) +
                                             " before generation "));
    std::string got;
    char buffer[8192];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.substr(0, 18), "seed\tabsolute_gen\t");
    EXPECT_EQ(got.back(), '\n');  // whole rows only
    EXPECT_FALSE(looks_complete(got));
  }
}

// --help and --version whose text cannot be written end with status 1 and say why.
TEST(HostileEnvironment, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char *option : {"--help", "--version"}) {
    const std::string logs = bt::scratch_dir();
    const Outcome o = wait_for(spawn_in(BURDENSIM_BINARY, {option}, logs, logs, [] {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
    }), logs);
    EXPECT_EQ(o.status, 1) << option;
    EXPECT_EQ(o.err, "burdensim: cannot write standard output: No space left on device\n") << option;
  }
}

}  // namespace
