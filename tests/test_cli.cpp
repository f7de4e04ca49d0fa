#include <algorithm>
#include <climits>
#include <csignal>
#include <utility>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/cli.h"
#include "app/driver.h"
#include "run_binary.h"
#include "testing.h"

namespace {

using Args = std::vector<std::string>;

ParseResult parse(const Args &args, RunParameters &p, std::string &message) {
  return bt::parse_args(args, p, message);
}

const Args kGood = {"1.5e-8", "-0.001", "0.5", "20000", "20000", "5000", "10", "1", "out.tsv"};

Args with(int index, const std::string &value) {
  Args a = kGood;
  a[index] = value;
  return a;
}

TEST(CommandLine, ReadsNinePositionalArgumentsAndOptionsAnywhere) {
  RunParameters p;
  std::string m;
  Args a = kGood;
  a.insert(a.begin() + 2, "--seed");
  a.insert(a.begin() + 3, "-12");
  ASSERT_EQ(parse(a, p, m), ParseResult::Run) << m;
  EXPECT_EQ(p.mu, 1.5e-8);
  EXPECT_EQ(p.s, -0.001);
  EXPECT_EQ(p.dom, 0.5);
  EXPECT_EQ(p.len, 20000);
  EXPECT_EQ(p.burnin1, 20000);
  EXPECT_EQ(p.burnin2, 5000);
  EXPECT_EQ(p.speedup1, 10);
  EXPECT_EQ(p.speedup2, 1);
  EXPECT_EQ(p.outfile, "out.tsv");
  EXPECT_TRUE(p.seed_given);
  EXPECT_EQ(p.seed, -12);

  EXPECT_EQ(p.sample, 0);

  Args b = kGood;
  b.push_back("--seed=99");
  b.insert(b.begin(), {"--sample", "2"});
  ASSERT_EQ(parse(b, p, m), ParseResult::Run);
  EXPECT_EQ(p.seed, 99);
  EXPECT_EQ(p.sample, 2);
  b[0] = "--sample=2147483647";
  b.erase(b.begin() + 1);
  ASSERT_EQ(parse(b, p, m), ParseResult::Run);
  EXPECT_EQ(p.sample, 2147483647);
  EXPECT_EQ(p.command_line.size(), b.size() + 1);
  b.push_back("tenth-argument");
  EXPECT_EQ(parse(b, p, m), ParseResult::Usage);
  EXPECT_EQ(m, "10 arguments were given, 9 are needed\n");
}

TEST(CommandLine, HelpVersionAndShortLines) {
  RunParameters p;
  std::string m;
  EXPECT_EQ(parse({"--help"}, p, m), ParseResult::Help);
  EXPECT_EQ(parse({"1", "2", "--version"}, p, m), ParseResult::Version);
  EXPECT_EQ(parse({"1", "2", "3"}, p, m), ParseResult::Usage);
  EXPECT_EQ(m, "3 arguments were given, 9 are needed\n");
  EXPECT_EQ(parse({}, p, m), ParseResult::Usage);
  EXPECT_EQ(parse({"1"}, p, m), ParseResult::Usage);
  EXPECT_EQ(m, "1 argument was given, 9 are needed\n");
}

TEST(CommandLine, ModelOptions) {
  RunParameters p;
  std::string m;
  ASSERT_EQ(parse(kGood, p, m), ParseResult::Run);
  EXPECT_EQ(p.model, "simplebottle");
  Args a = kGood;
  a.insert(a.begin(), "--model=newgravel");
  ASSERT_EQ(parse(a, p, m), ParseResult::Run);
  EXPECT_EQ(p.model, "newgravel");
  RunParameters d;
  ASSERT_EQ(parse({"--resolve", "--demes", "m.yaml"}, d, m), ParseResult::Resolve) << m;
  EXPECT_EQ(d.demes_file, "m.yaml");
  a = kGood;
  a.insert(a.begin(), "--demes=m.yaml");
  ASSERT_EQ(parse(a, d, m), ParseResult::Run);  // checked and refused by the binary, for now
  EXPECT_EQ(parse({"--demes", "m.yaml"}, d, m), ParseResult::Usage);
}

struct BadCase {
  Args args;
  std::string message;
};

TEST(CommandLine, RejectsWhatIsNotWhollyAValidNumber) {
  const std::vector<BadCase> cases = {
      {with(0, "abc"), "MU (argument 1) 'abc' is not a number\n"},
      {with(0, "1e-8x"), "MU (argument 1) '1e-8x' is not a number\n"},
      {with(0, ""), "MU (argument 1) '' is not a number\n"},
      {with(0, " 1e-8"), "MU (argument 1) ' 1e-8' is not a number\n"},
      {with(1, "nan"), "S (argument 2) 'nan' is not a finite number\n"},
      {with(2, "1e999"), "H (argument 3) '1e999' is not a finite number\n"},
      {with(3, "1e5"), "LEN (argument 4) '1e5' is not a whole number\n"},
      {with(4, "2.5"), "BURNIN1 (argument 5) '2.5' is not a whole number\n"},
      {with(5, "99999999999"), "BURNIN2 (argument 6) '99999999999' is out of range\n"},
      {with(4, "-2147483648"), "BURNIN1 (argument 5) '-2147483648' is out of range\n"},
      {with(6, "0"), "SPEEDUP1 (argument 7) '0' must be at least 1\n"},
      {with(7, "-3"), "SPEEDUP2 (argument 8) '-3' must be at least 1\n"},
      {with(3, "0"), "LEN (argument 4) '0' must be at least 1\n"},
      {with(0, "-1e-8"), "MU (argument 1) '-1e-8' must not be negative\n"},
      {with(8, ""), "OUTFILE (argument 9) '' is empty\n"},
      {{"--seed"}, "option --seed needs a value\n"},
      {{"--seed", "x1"}, "option --seed 'x1' is not a whole number\n"},
      {{"--frobnicate"}, "unknown option '--frobnicate'\n"},
      {{"--"}, "unknown option '--'\n"},
      {{"--model"}, "option --model needs a value\n"},
      {{"--sample"}, "option --sample needs a value\n"},
      {{"--sample", "1"}, "option --sample '1' is out of range (at least 2)\n"},
      {{"--sample=-5"}, "option --sample '-5' is out of range (at least 2)\n"},
      {{"--sample=2147483648"}, "option --sample '2147483648' is out of range (at least 2)\n"},
      {{"--sample", "1e2"}, "option --sample '1e2' is not a whole number\n"},
      {{"--demes="}, "option --demes needs a value\n"},
      {{"--model", "tennessen", "--demes", "m.yaml"}, "options --model and --demes cannot be used together\n"},
      {{"--resolve"}, "option --resolve works only with --demes FILE\n"},
      {{"--demes", "m.yaml", "--resolve"}, "option --resolve takes no other arguments, but 9 were given\n"},
  };
  for (const BadCase &c : cases) {
    RunParameters p;
    std::string m;
    Args a = c.args;
    if (a.size() < 9) a.insert(a.begin(), kGood.begin(), kGood.end());
    EXPECT_EQ(parse(a, p, m), ParseResult::Error) << c.message;
    EXPECT_EQ(m, c.message);
  }
}

TEST(Schedule, RejectsParametersTheModelCannotRun) {
  RunParameters p;
  p.len = 100;
  p.burnin1 = 100000;
  p.burnin2 = 10000;
  p.speedup1 = 10;
  p.speedup2 = 1;
  EXPECT_EQ(check_schedule(p), "");

  p.s = -0.1;  // 1 + 10 * s = 0 in the first phase
  EXPECT_NE(check_schedule(p).find("genotype fitness of 0 at speed-up factor 10"), std::string::npos)
      << check_schedule(p);
  p.s = -0.05;
  p.dom = 30;  // 1 + h * s < 0 even at speed-up factor 1
  p.speedup1 = 1;
  EXPECT_NE(check_schedule(p).find("fitness of -0.5 at speed-up factor 1 ("), std::string::npos)
      << check_schedule(p);

  p.s = 0;
  p.dom = 0.5;
  p.speedup2 = 2000;  // the bottleneck's 500 copies round to 0 at the first step inside it
  EXPECT_EQ(check_schedule(p).substr(0, 77),
            "population 1 has no chromosomes at generation 3999 with speed-up factor 2000 ");
  // An unvisited phase does not matter: a speed-up that only applies after the last generation.
  p.burnin1 = -5000;
  EXPECT_EQ(check_schedule(p), "");
}

// A schedule whose last step falls short of the last generation runs, with a warning that
// names the generation it ends at and its last row.
TEST(Schedule, ALastStepShortOfTheEndIsWarnedAbout) {
  RunParameters p;
  p.len = 100;
  p.burnin1 = 100;
  p.burnin2 = 100;
  p.speedup1 = 1;
  std::string warning = "stale";
  const std::string two =
      "warning: the last step is generation 5920, not 5921 (steps of 2 generations do not reach it), "
      "so the last row is that of generation 5900\n";
  struct Case {
    int speedup2;
    std::string warning;
  };
  for (const Case &c : {Case{1, ""}, Case{7, ""}, Case{2, two}}) {  // -1 + 7k reaches 5921
    p.speedup2 = c.speedup2;
    p.burnin2 = c.speedup2 == 7 ? 0 : 100;
    EXPECT_EQ(check_schedule(p, nullptr, &warning), "");
    EXPECT_EQ(warning, c.warning) << c.speedup2;
  }
  const std::string dir = bt::scratch_dir();
  const bt::RunResult r = bt::run_burdensim({"--seed", "1", "0", "0", "0.5", "100", "100", "100", "1", "2", "out.tsv"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "burdensim: " + two);
}

// ---- The binary, end to end ----

const Args kTiny = {"--seed", "7", "0", "0", "0.5", "1", "100000", "10000", "10", "1", "out.tsv"};

using bt::split_lines;

std::string field(const std::string &line, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = line.find('\t', start) + 1;
  return line.substr(start, line.find('\t', start) - start);
}

TEST(Binary, WorkedScheduleGivesEightyOneRows) {
  const std::string dir = bt::scratch_dir();
  const bt::RunResult r = bt::run_burdensim(kTiny, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> l = split_lines(bt::read_file(dir + "/out.tsv"));
  ASSERT_EQ(l.size(), 1u + 81u + 102u);
  EXPECT_EQ(l[0].substr(0, 5), "seed\t");
  std::vector<int> expected;
  for (int g = -100000; g <= -5000; g += 5000) expected.push_back(g);
  for (int g = 0; g <= 5900; g += 100) expected.push_back(g);
  expected.push_back(5921);
  for (int r = 0; r < 81; ++r) {
    EXPECT_EQ(field(l[1 + r], 0), "7");
    EXPECT_EQ(field(l[1 + r], 1), std::to_string(expected[r]));
  }
  const std::string &at_switch = l[1 + 18];  // generation -10000
  EXPECT_EQ(field(at_switch, 1), "-10000");
  EXPECT_EQ(field(at_switch, 15), "2895");
  EXPECT_EQ(field(at_switch, 16), "2895");
  EXPECT_EQ(field(l[1 + 19], 15), "28948");  // generation -5000, at speed-up 1
  EXPECT_EQ(split_lines(r.out).size(), 81u);
  EXPECT_EQ(l[82], "");
  EXPECT_EQ(l[83], "lower\tupper\tpop0\tpop1");
}

TEST(Binary, SameSeedGivesIdenticalOutput) {
  const Args a = {"--seed", "123", "2e-8", "-0.01", "0.3", "3000", "6000", "3000", "10", "1", "out.tsv"};
  const std::string d1 = bt::scratch_dir(), d2 = bt::scratch_dir();
  const bt::RunResult r1 = bt::run_burdensim(a, d1), r2 = bt::run_burdensim(a, d2);
  ASSERT_EQ(r1.status, 0) << r1.err;
  ASSERT_EQ(r2.status, 0) << r2.err;
  EXPECT_EQ(r1.out, r2.out);
  EXPECT_EQ(bt::read_file(d1 + "/out.tsv"), bt::read_file(d2 + "/out.tsv"));
}

// ---- Built-in models ----

// The rows of a run's table by generation: the table's text and its lines.
std::vector<std::string> table_rows(const std::string &dir) {
  return split_lines(bt::read_file(dir + "/out.tsv"));
}

TEST(Models, SimplebottleIsTheDefaultByteForByte) {
  const Args a = {"--seed", "11", "2e-8", "-0.01", "0.3", "2000", "6000", "3000", "10", "1", "out.tsv"};
  Args named = a;
  named.insert(named.begin(), {"--model", "simplebottle"});
  const std::string d1 = bt::scratch_dir(), d2 = bt::scratch_dir();
  const bt::RunResult plain = bt::run_burdensim(a, d1), chosen = bt::run_burdensim(named, d2);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(plain.out, chosen.out);
  EXPECT_EQ(bt::read_file(d1 + "/out.tsv"), bt::read_file(d2 + "/out.tsv"));
  EXPECT_NE(bt::read_file(d2 + "/out.tsv.json").find("\"model\": {\n    \"name\": \"simplebottle\""),
            std::string::npos);
}

// The rows show each schedule's sizes times the speed-up of the step: 10 generations a step up
// to generation 4000 (3722 / 10 rounds to 372), then 1.
TEST(Models, EachModelGivesItsScheduleSizes) {
  struct Row {
    const char *model;
    int gen;
    const char *pop0, *pop1;
  };
  const Row rows[] = {
      {"simplebottle", 3800, "28950", "28950"}, {"simplebottle", 3900, "28950", "500"},
      {"simplebottle", 5000, "28948", "28948"}, {"newgravel", 3800, "28950", "28950"},
      {"newgravel", 3900, "28950", "3720"},     {"newgravel", 5000, "28948", "2064"},
      {"newgravel", 5900, "28948", "66468"},    {"newgravel", 5921, "28948", "72077"},
      {"tennessen", 3900, "28950", "3720"},     {"tennessen", 5000, "28948", "2064"},
      {"tennessen", 5700, "28948", "17701"},    {"tennessen", 5900, "613942", "683455"},
      {"tennessen", 5921, "870006", "1029328"},
  };
  std::string model, dir;
  for (const Row &row : rows) {
    if (model != row.model) {
      model = row.model;
      dir = bt::scratch_dir();
      const bt::RunResult r = bt::run_burdensim(
          {"--model", model, "--seed", "1", "0", "0", "0.5", "1", "0", "-4001", "10", "1", "out.tsv"}, dir);
      ASSERT_EQ(r.status, 0) << model << ": " << r.err;
      EXPECT_NE(bt::read_file(dir + "/out.tsv.json").find("\"name\": \"" + model + "\""), std::string::npos);
    }
    bool found = false;
    for (const std::string &line : table_rows(dir)) {
      if (line.find('\t') == std::string::npos || field(line, 1) != std::to_string(row.gen)) continue;
      found = true;
      EXPECT_EQ(field(line, 15), row.pop0) << model << " generation " << row.gen;
      EXPECT_EQ(field(line, 16), row.pop1) << model << " generation " << row.gen;
    }
    EXPECT_TRUE(found) << model << " generation " << row.gen;
  }
}

TEST(Models, AnUnknownNameIsRefusedWithTheNames) {
  const std::string dir = bt::scratch_dir();
  Args a = kGood;
  a.insert(a.begin(), "--model=bottle");
  const bt::RunResult r = bt::run_burdensim(a, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "burdensim: unknown model 'bottle' (the built-in models are simplebottle, newgravel and tennessen)\n");
  EXPECT_FALSE(bt::file_exists(dir + "/out.tsv"));
}

TEST(Binary, HelpVersionAndUsage) {
  const std::string dir = bt::scratch_dir();
  bt::RunResult r = bt::run_burdensim({"--help"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, usage_text());
  r = bt::run_burdensim({"--version"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 10), "burdensim ");
  r = bt::run_burdensim({"1e-8", "0"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, std::string("burdensim: 2 arguments were given, 9 are needed\n") + short_usage_text());
  EXPECT_EQ(r.out, "");
}

TEST(Binary, BadCommandLinesExitTwoAndCreateNoFile) {
  const std::vector<Args> cases = {
      with(0, "abc"), with(3, "1e5"), with(6, "0"), with(1, "-0.2"), with(7, "2000"), {"--bogus"},
  };
  for (const Args &a0 : cases) {
    Args a = a0;
    if (a.size() < 9) a.insert(a.end(), kGood.begin(), kGood.end());
    const std::string dir = bt::scratch_dir();
    const bt::RunResult r = bt::run_burdensim(a, dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.substr(0, 11), "burdensim: ") << r.err;
    EXPECT_FALSE(bt::file_exists(dir + "/out.tsv")) << r.err;
  }
}

TEST(Binary, OutputThatCannotBeOpenedOrWritten) {
  const std::string dir = bt::scratch_dir();
  Args a = kTiny;
  a.back() = dir + "/missing/out.tsv";
  bt::RunResult r = bt::run_burdensim(a, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "burdensim: cannot open '" + dir + "/missing/out.tsv': No such file or directory\n");

  a.back() = "/dev/full";
  r = bt::run_burdensim(a, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "burdensim: cannot write '/dev/full': No space left on device\n");
}

// Runs the tiny case in directory dir by a shell line: `setup` before the binary,
// `redirect` after it, standard error to err.txt. The exit status and the error text.
std::pair<int, std::string> run_tiny_in_shell(const std::string &dir, const std::string &setup,
                                              const std::string &redirect) {
  std::string cmd = "cd " + bt::shell_quote(dir) + " && " + setup + "exec " + bt::shell_quote(BURDENSIM_BINARY);
  for (const std::string &a : kTiny) cmd += " " + bt::shell_quote(a);
  cmd += " " + redirect + " 2>err.txt";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, bt::read_file(dir + "/err.txt")};
}

// A write that fails between two reports (the file-size limit reached) ends the run with
// status 1, its message, and nothing left allocated (the leak check of sanitizer builds).
TEST(Binary, AWriteFailingMidRunEndsCleanly) {
  const std::string dir = bt::scratch_dir();
  const auto [status, err] =
      run_tiny_in_shell(dir, "ulimit -f 4 && trap '' XFSZ && ASAN_OPTIONS=detect_leaks=1 ", ">/dev/null");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "burdensim: cannot write 'out.tsv': File too large\n");
  EXPECT_NE(bt::read_file(dir + "/out.tsv.json").find("\"status\": \"failed: cannot write 'out.tsv': File too large\""),
            std::string::npos);
}

TEST(Binary, LostStandardOutputIsAFailedRun) {
  const auto [status, err] = run_tiny_in_shell(bt::scratch_dir(), "", ">/dev/full");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "burdensim: cannot write standard output: No space left on device\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs the binary in dir with its address space limited to `limit` bytes: the exit status
// (-1 after a signal), the signal and standard error.
struct LimitedRun {
  int status = -1, signal = 0;
  std::string err;
};
LimitedRun run_with_address_limit(const Args &args, const std::string &dir, rlim_t limit) {
  std::vector<const char *> argv{BURDENSIM_BINARY};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const std::string err_path = dir + "/stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const rlimit r{limit, limit};
    if (null < 0 || err < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0 ||
        setrlimit(RLIMIT_AS, &r) != 0)
      _exit(125);
    execv(BURDENSIM_BINARY, const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  LimitedRun o;
  if (WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) o.signal = WTERMSIG(raw);
  o.err = bt::read_file(err_path);
  return o;
}

// A table that memory cannot hold ends the run with the size it reached, and the rows written
// before stay in the file. About 400,000 new sites a step: the first step's table fits within
// 10 MB more than the program needs to start, the table of a later step does not.
TEST(Binary, RowsBeforeAFatalStopAreKept) {
  const std::string dir = bt::scratch_dir();
  rlim_t base = 8u << 20;
  while (base < (1024u << 20) && run_with_address_limit({"--version"}, dir, base).status != 0) base += 2u << 20;
  const LimitedRun r = run_with_address_limit(
      {"--seed", "3", "0.0133", "0", "0.5", "1000", "20000", "10000", "10000", "1", "out.tsv"}, dir,
      base + (10u << 20));
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_THAT(r.err, ::testing::MatchesRegex("fatalx:\ncannot grow the mutation table from [0-9]+ to [0-9]+ "
                                             "rows \\([0-9.]+ MB\\): out of memory\n"));
  const std::vector<std::string> l = split_lines(bt::read_file(dir + "/out.tsv"));
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(field(l[1], 1), "-20000");
}
#endif

// Millions of segregating sites, far past the 650,000 rows a table once had: both modes run to
// the end. A speed-up of 300 keeps the bottleneck at 2 chromosomes.
TEST(Binary, ATableOfMillionsOfSitesRunsInBothModes) {
  for (const std::string mode : {"", "--fast"}) {
    SCOPED_TRACE(mode.empty() ? "reference" : "fast");
    const std::string dir = bt::scratch_dir();
    Args a = {"--seed", "3", "2.4e-5", "0", "0.5", "1000000", "0", "0", "300", "300", "out.tsv"};
    if (!mode.empty()) a.insert(a.begin(), mode);
    const bt::RunResult r = bt::run_burdensim(a, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> l = split_lines(bt::read_file(dir + "/out.tsv"));
    ASSERT_GE(l.size(), 7u);
    long most = 0;
    for (std::size_t i = 1; i < 7; ++i) most = std::max(most, std::stol(field(l[i], 14)));
    EXPECT_GT(most, 2000000);
  }
}

TEST(Binary, ProgressPrintsNothingWhenStandardErrorIsNotATerminal) {
  const std::string dir = bt::scratch_dir();
  Args a = kTiny;
  a.insert(a.begin(), "--progress");
  const bt::RunResult r = bt::run_burdensim(a, dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string plain = bt::scratch_dir();
  bt::run_burdensim(kTiny, plain);
  EXPECT_EQ(bt::read_file(dir + "/out.tsv"), bt::read_file(plain + "/out.tsv"));
}

TEST(Binary, InterruptedRunKeepsItsRowsAndEndsBySignal) {
  const std::string dir = bt::scratch_dir();
  const std::string out = dir + "/out.tsv", err = dir + "/err.txt";
  const char *argv[] = {BURDENSIM_BINARY, "--seed", "1", "1.5e-8", "0", "0.5", "200000",
                        "100000", "10000", "10", "1", out.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, BURDENSIM_BINARY, &actions, nullptr, const_cast<char **>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Wait for the first row, then ask the run to stop.
  for (int tries = 0; tries < 500 && split_lines(bt::read_file(out)).size() < 2; ++tries) usleep(10000);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_THAT(bt::read_file(err), ::testing::StartsWith("burdensim: stopped by signal 15 before generation "));
  const std::string table = bt::read_file(out);
  EXPECT_GE(split_lines(table).size(), 2u);
  EXPECT_EQ(table.find("lower\tupper"), std::string::npos);  // no histogram: visibly unfinished
  EXPECT_EQ(table.back(), '\n');                              // whole rows only
}

}  // namespace
