// The fast mode end to end: its options, and runs that do not depend on the thread count.
#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "run_binary.h"
#include "testing.h"

namespace {

using Args = std::vector<std::string>;

ParseResult parse(const Args &args, RunParameters &p, std::string &message) {
  return bt::parse_args(args, p, message);
}

const Args kGood = {"1.5e-8", "-0.001", "0.5", "20000", "20000", "5000", "10", "1", "out.tsv"};

Args plus(Args a, const Args &options) {
  a.insert(a.begin() + 1, options.begin(), options.end());
  return a;
}

TEST(FastOptions, FastAndThreadsAreRead) {
  RunParameters p;
  std::string m;
  ASSERT_EQ(parse(kGood, p, m), ParseResult::Run);
  EXPECT_FALSE(p.fast);
  EXPECT_EQ(p.threads, 0);

  ASSERT_EQ(parse(plus(kGood, {"--fast"}), p, m), ParseResult::Run) << m;
  EXPECT_TRUE(p.fast);
  EXPECT_EQ(p.threads, 0);  // the machine's hardware threads

  RunParameters q;
  ASSERT_EQ(parse(plus(kGood, {"--threads", "8", "--fast"}), q, m), ParseResult::Run) << m;
  EXPECT_TRUE(q.fast);
  EXPECT_EQ(q.threads, 8);
  RunParameters r;
  ASSERT_EQ(parse(plus(kGood, {"--fast", "--threads=1"}), r, m), ParseResult::Run) << m;
  EXPECT_EQ(r.threads, 1);
}

TEST(FastOptions, BadThreadCountsAreRejected) {
  const struct {
    Args options;
    const char *message;
  } cases[] = {
      {{"--fast", "--threads=0"}, "option --threads '0' is out of range (1 to 1024)\n"},
      {{"--fast", "--threads=-2"}, "option --threads '-2' is out of range (1 to 1024)\n"},
      {{"--fast", "--threads=1025"}, "option --threads '1025' is out of range (1 to 1024)\n"},
      {{"--fast", "--threads=two"}, "option --threads 'two' is not a whole number\n"},
      {{"--fast", "--threads="}, "option --threads '' is not a whole number\n"},
      {{"--threads=4"}, "option --threads works only with --fast\n"},
      {{"--fast=yes"}, "unknown option '--fast'\n"},
  };
  for (const auto &c : cases) {
    RunParameters p;
    std::string m;
    EXPECT_EQ(parse(plus(kGood, c.options), p, m), ParseResult::Error) << c.options.back();
    EXPECT_EQ(m, c.message);
  }
  RunParameters p;
  std::string m;
  const char *argv[] = {"burdensim", "--fast", "--threads"};
  EXPECT_EQ(parse_command_line(3, argv, p, m), ParseResult::Error);
  EXPECT_EQ(m, "option --threads needs a value\n");
}

struct RunOutput {
  bt::RunResult result;
  std::string table;
};

RunOutput run(const Args &options, const Args &positional) {
  const std::string dir = bt::scratch_dir();
  Args args = options;
  args.insert(args.end(), positional.begin(), positional.end());
  args.push_back("out.tsv");
  RunOutput r{bt::run_burdensim(args, dir), ""};
  r.table = bt::read_file(dir + "/out.tsv");
  return r;
}

std::vector<std::string> lines(const std::string &text) { return bt::split_lines(text); }

int fields(const std::string &line) {
  int n = 1;
  for (char c : line) n += c == '\t';
  return n;
}

// A 300 kb locus under selection through the split and the bottleneck: a few thousand rows,
// enough for the drift pass to hand blocks to several threads.
const Args kLocus = {"1.5e-8", "-0.002", "0.3", "300000", "20000", "5000", "10", "1"};

TEST(FastRuns, OutputDoesNotDependOnTheThreadCount) {
  const RunOutput one = run({"--fast", "--threads", "1", "--seed", "31"}, kLocus);
  ASSERT_EQ(one.result.status, 0) << one.result.err;
  for (const char *threads : {"2", "3", "8"}) {
    const RunOutput other = run({"--seed", "31", "--fast", "--threads", threads}, kLocus);
    ASSERT_EQ(other.result.status, 0) << other.result.err;
    EXPECT_TRUE(other.table == one.table) << threads << " threads: another output table";
    EXPECT_TRUE(other.result.out == one.result.out) << threads << " threads: another standard output";
  }
  const RunOutput all = run({"--seed", "31", "--fast"}, kLocus);
  EXPECT_TRUE(all.table == one.table) << "the default thread count gives another output table";
}

TEST(FastRuns, SameFormatAsTheReferenceModeWithOtherNumbers) {
  // A short burn-in keeps the reference run short.
  const Args locus = {"1.5e-8", "-0.002", "0.3", "20000", "3000", "1000", "10", "1"};
  const RunOutput fast = run({"--fast", "--seed", "5"}, locus);
  const RunOutput ref = run({"--seed", "5"}, locus);
  ASSERT_EQ(fast.result.status, 0) << fast.result.err;
  ASSERT_EQ(ref.result.status, 0) << ref.result.err;
  EXPECT_EQ(fast.result.err, "");
  EXPECT_NE(fast.table, ref.table);

  const std::vector<std::string> f = lines(fast.table), r = lines(ref.table);
  ASSERT_EQ(f.size(), r.size());
  EXPECT_EQ(f[0], r[0]);  // header
  for (std::size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(fields(f[i]), fields(r[i])) << "line " << i;
    // Columns that do not depend on the draws: the schedule, the parameters, the sizes, and
    // the bounds of the histogram's bins.
    std::istringstream a(f[i]), b(r[i]);
    std::string x, y;
    for (int c = 1; std::getline(a, x, '\t') && std::getline(b, y, '\t'); ++c) {
      const bool fixed_column = fields(f[i]) == 27 ? (c <= 12 || c == 16 || c == 17) : c <= 2;
      if (fixed_column) {
        EXPECT_EQ(x, y) << "line " << i << " column " << c;
      }
    }
  }
  const std::vector<std::string> fo = lines(fast.result.out), ro = lines(ref.result.out);
  ASSERT_EQ(fo.size(), ro.size());
  for (std::size_t i = 0; i < fo.size(); ++i) EXPECT_EQ(fo[i].substr(0, fo[i].find('\t')), ro[i].substr(0, ro[i].find('\t')));
}

TEST(FastRuns, SameSeedSameRunAndAnotherSeedAnotherRun) {
  const Args small = {"1.5e-8", "0", "0.5", "20000", "20000", "5000", "10", "1"};
  const RunOutput a = run({"--fast", "--seed", "8"}, small);
  const RunOutput b = run({"--fast", "--seed", "8"}, small);
  // Seeds that share their low 32 bits are different seeds to the fast stream.
  const RunOutput c = run({"--fast", "--seed", "4294967304"}, small);
  ASSERT_EQ(a.result.status, 0);
  EXPECT_EQ(a.table, b.table);
  EXPECT_NE(lines(a.table)[5].substr(lines(a.table)[5].find('\t')),
            lines(c.table)[5].substr(lines(c.table)[5].find('\t')));
}

// A deme of a billion individuals: nothing the draws keep grows with its size.
TEST(FastRuns, ADemeOfABillionNeedsNoMoreMemoryThanASmallOne) {
  const std::string dir = bt::scratch_dir();
  bt::write_file(dir + "/huge.yaml",
                 "time_units: generations\ndemes:\n  - name: A\n    epochs: [{start_size: 1000000000}]\n");
  const bt::RunResult r = bt::run_burdensim(
      {"--fast", "--threads", "2", "--seed", "5", "--demes", "huge.yaml", "1e-12", "-0.001", "0.5", "100000", "1000",
       "1000", "10", "1", "out.tsv"},
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n5921\t2000000000\t"), std::string::npos) << r.out;  // it reached the present
  struct rusage usage {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 200L * 1024) << "KB at the peak";  // the ln k! table alone would be 16 GB
}

}  // namespace
