// The genomes of a sample (--genomes N): the samplers on their own streams against their exact
// distributions and plain twins, and the binary's VCF and table of individuals read back with
// bcftools and htslib.
#include <htslib/hts.h>
#include <htslib/vcf.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "engine/fast/stream.h"
#include "output/genome_sampling.h"
#include "run_binary.h"
#include "testing.h"

namespace {

using Args = std::vector<std::string>;
using fast::FastStream;

// ---- The samplers ----

// P(k | m, C, n) for k = 0 .. n, plainly: each term from binomial coefficients in long double.
std::vector<double> plain_hypergeometric(int m, int C, int n) {
  std::vector<double> p(static_cast<std::size_t>(n) + 1, 0.0);
  const auto lchoose = [](int a, int b) { return std::lgamma(a + 1.0L) - std::lgamma(b + 1.0L) - std::lgamma(a - b + 1.0L); };
  for (int k = std::max(0, n - (C - m)); k <= std::min(m, n); ++k)
    p[k] = static_cast<double>(std::exp(lchoose(m, k) + lchoose(C - m, n - k) - lchoose(C, n)));
  return p;
}

// The plain twin of the sampler: inversion of the plain probabilities from 0 up, one uniform.
int plain_hypergeometric_draw(FastStream &stream, const std::vector<double> &p) {
  for (;;) {
    double u = stream.uniform();
    for (std::size_t k = 0; k < p.size(); ++k) {
      if (u <= p[k]) return static_cast<int>(k);
      u -= p[k];
    }
  }
}

struct HyperCase {
  int m, C, n;
};
const HyperCase kHyperCases[] = {{1, 28948, 2000}, {14474, 28948, 2000}, {27000, 28948, 2000}, {3, 10, 7},
                                 {250, 500, 480},  {40, 100, 1},         {5, 1000000, 200000}};

TEST(GenomeSampling, HypergeometricFitsItsDistributionAndItsPlainTwin) {
  for (const HyperCase &c : kHyperCases) {
    SCOPED_TRACE(std::to_string(c.m) + " of " + std::to_string(c.C) + ", n " + std::to_string(c.n));
    const std::vector<double> p = plain_hypergeometric(c.m, c.C, c.n);
    std::vector<double> scratch(static_cast<std::size_t>(c.n) + 1);
    std::uint32_t row = 0;
    bt::expect_fits(
        [&] {
          FastStream s(77, row++, 5921, fast::kGenomeCountPurpose);
          return fast::hypergeometric(s, c.m, c.C, c.n, scratch.data());
        },
        p, 200000);
    // Value for value: the same uniform gives the same count (draws that round differently at a
    // boundary would be once in some 1e15).
    int differ = 0;
    for (std::uint32_t r = 0; r < 5000; ++r) {
      FastStream a(9, r, 3, fast::kGenomeCountPurpose | 1), b(9, r, 3, fast::kGenomeCountPurpose | 1);
      differ += fast::hypergeometric(a, c.m, c.C, c.n, scratch.data()) != plain_hypergeometric_draw(b, p);
    }
    EXPECT_EQ(differ, 0);
  }
}

TEST(GenomeSampling, CertainCountsDrawNothing) {
  double scratch[11];
  const struct {
    int m, C, n, k;
  } cases[] = {{0, 10, 4, 0}, {10, 10, 4, 4}, {3, 10, 0, 0}, {3, 10, 10, 3}};
  for (const auto &c : cases) {
    FastStream s(1, 2, 3, fast::kGenomeCountPurpose);
    EXPECT_EQ(fast::hypergeometric(s, c.m, c.C, c.n, scratch), c.k);
    EXPECT_EQ(s.blocks_used(), 0u);
  }
}

TEST(GenomeSampling, UniformBelowIsExactlyUniform) {
  FastStream one(3, 0, 1, fast::kGenomeSitePurpose);
  EXPECT_EQ(fast::uniform_below(one, 1), 0u);
  for (const std::uint64_t n : {2ull, 7ull, 1000ull}) {
    FastStream s(3, 1, 1, fast::kGenomeSitePurpose);
    bt::expect_fits([&] { return static_cast<int>(fast::uniform_below(s, n)); },
                    std::vector<double>(n, 1.0 / n), 100000);
  }
  // Near 2^64 most draws are kept only above the threshold: the high half of 2^63 + 1 is 0 or 1.
  FastStream s(3, 2, 1, fast::kGenomeSitePurpose);
  bt::expect_fits([&] { return static_cast<int>(fast::uniform_below(s, (1ull << 63) + 1) >> 62); }, {0.5, 0.5},
                  100000);
}

// The index of a set of k entries of 0 .. n - 1 among all of them, through its bit pattern.
int subset_index(const std::vector<int> &members, const std::map<unsigned, int> &index) {
  unsigned bits = 0;
  for (const int m : members) bits |= 1u << m;
  const auto it = index.find(bits);
  return it == index.end() ? -1 : it->second;
}

// Every set of k of n (n <= 16), numbered by its bit pattern.
std::map<unsigned, int> subsets(int k, int n) {
  std::map<unsigned, int> index;
  for (unsigned bits = 0; bits < (1u << n); ++bits)
    if (__builtin_popcount(bits) == k) index.emplace(bits, static_cast<int>(index.size()));
  return index;
}

TEST(GenomeSampling, EverySubsetOfChromosomesIsEquallyLikely) {
  // k of n and its complement: the smaller side is drawn.
  for (const auto &[k, n] : {std::pair{2, 6}, std::pair{5, 6}, std::pair{3, 7}, std::pair{0, 4}, std::pair{4, 4}}) {
    SCOPED_TRACE(std::to_string(k) + " of " + std::to_string(n));
    const std::map<unsigned, int> index = subsets(k, n);
    std::vector<unsigned char> chosen(static_cast<std::size_t>(n));
    std::uint32_t row = 0;
    const auto draw = [&] {
      FastStream s(11, row++, 7, fast::kGenomePlacePurpose);
      fast::choose_subset(s, k, n, chosen.data());
      std::vector<int> members;
      for (int i = 0; i < n; ++i) {
        if (chosen[i] > 1) return -1;
        if (chosen[i]) members.push_back(i);
      }
      return subset_index(members, index);
    };
    if (index.size() == 1) {
      EXPECT_EQ(draw(), 0);
      continue;
    }
    bt::expect_fits(draw, std::vector<double>(index.size(), 1.0 / index.size()), 60000);
  }
}

TEST(GenomeSampling, PositionsAreSortedUniformAndShareOnlyWhenTheyMust) {
  // k of 6 positions, sparse (drawn) and dense (the complement drawn): every set equally likely.
  for (const int k : {2, 3, 5}) {
    const std::map<unsigned, int> index = subsets(k, 6);
    std::uint32_t row = 0;
    bt::expect_fits(
        [&] {
          FastStream s(5, row++, 1, fast::kGenomeSitePurpose);
          const std::vector<int> p = fast::site_positions(s, k, 6);
          if (static_cast<int>(p.size()) != k || !std::is_sorted(p.begin(), p.end()) ||
              std::adjacent_find(p.begin(), p.end()) != p.end() || p.front() < 1 || p.back() > 6)
            return -1;
          std::vector<int> members;
          for (const int q : p) members.push_back(q - 1);
          return subset_index(members, index);
        },
        std::vector<double>(index.size(), 1.0 / index.size()), 60000);
  }
  // More sites than positions: every position 2 or 3 times, in increasing order.
  FastStream s(5, 0, 2, fast::kGenomeSitePurpose);
  const std::vector<int> p = fast::site_positions(s, 25, 10);
  ASSERT_EQ(p.size(), 25u);
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  for (int pos = 1; pos <= 10; ++pos) {
    const auto times = std::count(p.begin(), p.end(), pos);
    EXPECT_TRUE(times == 2 || times == 3) << pos;
  }
  FastStream none(5, 0, 3, fast::kGenomeSitePurpose);
  EXPECT_TRUE(fast::site_positions(none, 0, 10).empty());
}

TEST(GenomeSampling, ShuffleMakesEveryOrderEquallyLikely) {
  std::uint32_t row = 0;
  bt::expect_fits(
      [&] {
        FastStream s(8, row++, 1, fast::kGenomeSitePurpose);
        int a[3] = {0, 1, 2};
        fast::shuffle(s, a, 3);
        return a[0] * 9 + a[1] * 3 + a[2];  // a permutation's code among 0 .. 26
      },
      [] {
        std::vector<double> p(27, 0.0);
        for (const int code : {5, 7, 11, 15, 19, 21}) p[code] = 1.0 / 6;
        return p;
      }(),
      60000);
}

// ---- The binary's files ----

// A short run: generations -200 to 5921, a few hundred sites.
const Args kRun = {"1e-6", "-0.002", "0.3", "1000", "200", "100", "1", "1", "out.tsv"};

Args with(const Args &options, const Args &run = kRun) {
  Args a = options;
  a.insert(a.end(), run.begin(), run.end());
  return a;
}

// Runs a shell command; its standard output, and its standard error into *err.
std::string shell(const std::string &command, std::string *err, int *status = nullptr) {
  const std::string err_path = bt::scratch_dir() + "/err";
  FILE *p = ::popen((command + " 2>" + bt::shell_quote(err_path)).c_str(), "r");
  std::string out;
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  const int raw = ::pclose(p);
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  *err = bt::read_file(err_path);
  return out;
}

// bcftools with its arguments; its standard output, which must come with nothing on stderr.
std::string bcftools(const std::string &args) {
  std::string err;
  int status = -1;
  const std::string out = shell("bcftools " + args, &err, &status);
  EXPECT_EQ(status, 0) << args;
  EXPECT_EQ(err, "") << args;
  return out;
}

std::vector<std::vector<std::string>> rows_of(const std::string &text) {
  std::vector<std::vector<std::string>> t;
  for (const std::string &line : bt::split_lines(text)) t.push_back(bt::split_tabs(line));
  return t;
}

TEST(Genomes, BcftoolsReadsTheVcfAndItAgreesWithTheTableOfIndividuals) {
  const std::string dir = bt::scratch_dir(), vcf = bt::shell_quote(dir + "/out.tsv.vcf.gz");
  const bt::RunResult r = bt::run_burdensim(with({"--seed", "4", "--genomes", "15"}), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const int records = static_cast<int>(bt::split_lines(bcftools("view -H " + vcf)).size());
  ASSERT_GT(records, 20);
  EXPECT_EQ(bcftools("index -s " + vcf), "locus\t1000\t" + std::to_string(records) + "\n");
  const std::string header = bcftools("view -h " + vcf);
  EXPECT_NE(header.find("##fileformat=VCFv4.3\n"), std::string::npos);
  EXPECT_NE(header.find("##contig=<ID=locus,length=1000>\n"), std::string::npos);
  EXPECT_NE(header.find("##burdensim_populations=pop0,pop1\n"), std::string::npos);
  EXPECT_NE(header.find("\tpop0_0\tpop0_1\t"), std::string::npos);
  EXPECT_NE(header.find("\tpop0_14\tpop1_0\t"), std::string::npos);
  const std::vector<std::string> samples = bt::split_lines(bcftools("query -l " + vcf));
  ASSERT_EQ(samples.size(), 30u);
  EXPECT_EQ(samples[14], "pop0_14");
  EXPECT_EQ(samples[15], "pop1_0");

  // Per record: its position, S, H, the populations' derived counts and sizes, the 30 genotypes.
  const auto query = rows_of(bcftools("query -f '%POS\\t%INFO/S\\t%INFO/H\\t%INFO/CLASS\\t%INFO/POPDC\\t%INFO/POPN[\\t%GT]\\n' " + vcf));
  ASSERT_EQ(static_cast<int>(query.size()), records);
  std::vector<long long> derived(30), het(30), hom(30);
  int last = 0;
  for (const auto &row : query) {
    ASSERT_EQ(row.size(), 6u + 30u);
    const int pos = std::stoi(row[0]);
    EXPECT_GT(pos, last);  // fewer sites than positions: all distinct, increasing
    last = pos;
    EXPECT_EQ(row[1], "-0.002");
    EXPECT_EQ(row[2], "0.3");
    EXPECT_EQ(row[3], ">%3D100");  // 2N|s| = 115.8: class >=100, its "=" percent-encoded
    const std::vector<std::string> dc = bt::split_at(row[4], ',', true), n = bt::split_at(row[5], ',', true);
    ASSERT_EQ(dc.size(), 2u);
    EXPECT_EQ(n, (std::vector<std::string>{"28948", "28948"}));
    int sample_derived = 0;
    for (int c = 0; c < 30; ++c) {
      const std::string &gt = row[6 + c];
      ASSERT_EQ(gt.size(), 3u);
      EXPECT_EQ(gt[1], '|');
      const int a = (gt[0] == '1') + (gt[2] == '1');
      derived[c] += a;
      het[c] += a == 1;
      hom[c] += a == 2;
      sample_derived += a;
    }
    EXPECT_GT(sample_derived, 0);
  }
  // The table of individuals counts the same alleles; every site is deleterious.
  const auto ind = rows_of(bt::read_file(dir + "/out.tsv.individuals.tsv"));
  ASSERT_EQ(ind.size(), 31u);
  EXPECT_EQ(ind[0], (std::vector<std::string>{"individual", "population", "derived_alleles", "heterozygous",
                                              "homozygous", "deleterious_alleles", "deleterious_homozygous",
                                              "log_fitness"}));
  for (int c = 0; c < 30; ++c) {
    const auto &row = ind[1 + c];
    EXPECT_EQ(row[0], (c < 15 ? "pop0_" : "pop1_") + std::to_string(c % 15));
    EXPECT_EQ(row[1], c < 15 ? "pop0" : "pop1");
    EXPECT_EQ(std::stoll(row[2]), derived[c]);
    EXPECT_EQ(std::stoll(row[3]), het[c]);
    EXPECT_EQ(std::stoll(row[4]), hom[c]);
    EXPECT_EQ(row[5], row[2]);
    EXPECT_EQ(row[6], row[4]);
    const double expected = het[c] * std::log1p(0.3 * -0.002) + hom[c] * std::log1p(-0.002);
    EXPECT_NEAR(std::stod(row[7]), expected, 1e-9 * std::fabs(expected) + 1e-15);
  }
  // The index serves a region.
  const int in_region = static_cast<int>(std::count_if(query.begin(), query.end(), [](const auto &row) {
    return std::stoi(row[0]) >= 200 && std::stoi(row[0]) <= 600;
  }));
  EXPECT_EQ(static_cast<int>(bt::split_lines(bcftools("view -H -r locus:200-600 " + vcf)).size()), in_region);
  // The provenance record lists the two files.
  const nlohmann::json record = nlohmann::json::parse(bt::read_file(dir + "/out.tsv.json"));
  EXPECT_EQ(record["tables"], nlohmann::json({"out.tsv", "out.tsv.burden.tsv", "out.tsv.vcf.gz", "out.tsv.individuals.tsv"}));
  EXPECT_EQ(record["parameters"]["genomes"], 15);
}

// Reads the VCF at path with htslib and writes it again with vcf_write and an index of its own
// making to copy: the plain path that the simulator's writer of records is held against.
void rewrite_with_htslib(const std::string &path, const std::string &copy) {
  htsFile *in = hts_open(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  bcf_hdr_t *hdr = bcf_hdr_read(in);
  htsFile *out = hts_open(copy.c_str(), "wz");
  ASSERT_EQ(bcf_hdr_write(out, hdr), 0);
  const std::string index = copy + ".csi";  // htslib keeps the pointer until the index is saved
  ASSERT_EQ(bcf_idx_init(out, hdr, 14, index.c_str()), 0);
  bcf1_t *rec = bcf_init();
  while (bcf_read(in, hdr, rec) == 0) ASSERT_EQ(bcf_write(out, hdr, rec), 0);
  bcf_destroy(rec);
  ASSERT_EQ(bcf_idx_save(out), 0);
  ASSERT_EQ(hts_close(out), 0);
  ASSERT_EQ(hts_close(in), 0);
  bcf_hdr_destroy(hdr);
}

TEST(Genomes, TheRecordsAndTheIndexAreThoseOfHtslibsOwnWriter) {
  // Some 180 records of 200 genotypes (three BGZF blocks) in both modes, and none at all.
  Args none = kRun;
  none[0] = "0";
  const struct {
    Args mode, run;
    int records;
  } cases[] = {{{"--seed", "4"}, kRun, -1}, {{"--fast", "--threads", "3", "--seed", "4"}, kRun, -1}, {{"--seed", "4"}, none, 0}};
  for (const auto &c : cases) {
    const std::string dir = bt::scratch_dir();
    Args options = c.mode;
    options.insert(options.end(), {"--genomes", "100"});
    const bt::RunResult r = bt::run_burdensim(with(options, c.run), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.records >= 0) {
      EXPECT_EQ(bcftools("index -n " + bt::shell_quote(dir + "/out.tsv.vcf.gz")), std::to_string(c.records) + "\n");
    }
    rewrite_with_htslib(dir + "/out.tsv.vcf.gz", dir + "/copy.vcf.gz");
    EXPECT_TRUE(bt::read_file(dir + "/out.tsv.vcf.gz") == bt::read_file(dir + "/copy.vcf.gz"));
    EXPECT_TRUE(bt::read_file(dir + "/out.tsv.vcf.gz.csi") == bt::read_file(dir + "/copy.vcf.gz.csi"));
  }
}

// The files a run of args writes in a fresh directory, by name, and its standard output.
std::map<std::string, std::string> outputs_of(const Args &args, bt::RunResult *result) {
  const std::string dir = bt::scratch_dir();
  *result = bt::run_burdensim(args, dir);
  std::map<std::string, std::string> files;
  for (const char *name : {"out.tsv", "out.tsv.sfs.tsv", "out.tsv.sample.tsv", "out.tsv.classes.tsv",
                           "out.tsv.vcf.gz", "out.tsv.vcf.gz.csi", "out.tsv.individuals.tsv"})
    if (bt::file_exists(dir + "/" + name)) files[name] = bt::read_file(dir + "/" + name);
  return files;
}

TEST(Genomes, EveryOtherOutputIsThatOfTheRunWithoutAndTheThreadsDoNotShow) {
  const Args side = {"--sample", "12", "--dfe", "fixed"};
  for (const Args &mode : {Args{"--seed", "8"}, Args{"--fast", "--seed", "8", "--threads", "1"}}) {
    SCOPED_TRACE(mode[0]);
    Args plain = mode, genomes = mode;
    plain.insert(plain.end(), side.begin(), side.end());
    genomes.insert(genomes.end(), {"--genomes", "40"});
    genomes.insert(genomes.end(), side.begin(), side.end());
    bt::RunResult a, b;
    std::map<std::string, std::string> without = outputs_of(with(plain), &a), within = outputs_of(with(genomes), &b);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    ASSERT_EQ(without.size(), 4u);
    ASSERT_EQ(within.size(), 7u);
    for (const auto &[name, text] : without) EXPECT_TRUE(within[name] == text) << name;
    if (mode[0] != "--fast") continue;
    // The same genomes on 8 threads, byte for byte (the compressed blocks too).
    genomes[4] = "8";
    bt::RunResult c;
    std::map<std::string, std::string> eight = outputs_of(with(genomes), &c);
    ASSERT_EQ(c.status, 0) << c.err;
    for (const auto &[name, text] : within) EXPECT_TRUE(eight[name] == text) << name;
  }
}

TEST(Genomes, SamplesLargerThanAPopulationAtThePresentAreRefusedBeforeAnythingIsWritten) {
  const struct {
    Args options;
    std::string message;
  } cases[] = {
      {{"--genomes", "0"}, "burdensim: option --genomes '0' is out of range (1 to 1073741823)\n"},
      {{"--genomes", "-3"}, "burdensim: option --genomes '-3' is out of range (1 to 1073741823)\n"},
      {{"--genomes", "x"}, "burdensim: option --genomes 'x' is not a whole number\n"},
      {{"--genomes", "14475"},
       "burdensim: --genomes 14475 needs 28950 chromosomes, more than the 28948 of population 0 ('pop0') at "
       "generation 5921 (its size divided by the speed-up factor 1)\n"},
  };
  for (const auto &c : cases) {
    const std::string dir = bt::scratch_dir();
    const bt::RunResult r = bt::run_burdensim(with(c.options), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
    EXPECT_FALSE(bt::file_exists(dir + "/out.tsv"));
  }
  // 2N is checked at the present only: 300 individuals of population 1 are drawn after its
  // bottleneck of 500 chromosomes, which a sample of 600 chromosomes at every report would not pass.
  const std::string dir = bt::scratch_dir();
  const Args bottleneck = {"1e-7", "0", "0.5", "100", "200", "100", "1", "1", "out.tsv"};
  EXPECT_EQ(bt::run_burdensim(with({"--genomes", "300"}, bottleneck), dir).status, 0);
  EXPECT_EQ(bt::run_burdensim(with({"--sample", "600"}, bottleneck), dir).status, 2);
}

TEST(Genomes, BesideAFileThatIsNotRegularThereAreNone) {
  const std::string dir = bt::scratch_dir();
  Args args = with({"--seed", "1", "--genomes", "5"});
  args.back() = "/dev/null";
  const bt::RunResult r = bt::run_burdensim(args, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "burdensim: warning: '/dev/null' is not a regular file, so the genomes of --genomes are not "
                   "written beside it\n");
  EXPECT_FALSE(bt::file_exists("/dev/null.vcf.gz"));
}

TEST(Genomes, AFullDiskFailsTheRunAndLeavesNoVcfThatLooksComplete) {
  const std::string dir = bt::scratch_dir();
  // An earlier run's files of the same names go, so that none stands for this run's.
  for (const char *name : {"out.tsv.vcf.gz", "out.tsv.vcf.gz.csi", "out.tsv.individuals.tsv"})
    std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
  // Files of at most 30 kB (the main table is some 15 kB, the VCF some 70 kB); the write past
  // the limit fails with EFBIG instead of a signal.
  std::string command = "cd " + bt::shell_quote(dir) + " && trap '' XFSZ && ulimit -f 30 && exec " +
                        bt::shell_quote(BURDENSIM_BINARY);
  for (const std::string &a : with({"--seed", "5", "--genomes", "2000"}))
    command += " " + bt::shell_quote(a);
  std::string err;
  int status = -1;
  shell(command + " >/dev/null", &err, &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(err, ::testing::HasSubstr("burdensim: cannot write 'out.tsv.vcf.gz': File too large\n"));
  const nlohmann::json record = nlohmann::json::parse(bt::read_file(dir + "/out.tsv.json"));
  EXPECT_EQ(record["status"], "failed: cannot write 'out.tsv.vcf.gz': File too large");
  // Nothing under the genomes' final names, and no temporary file left behind.
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"out.tsv", "out.tsv.burden.tsv", "out.tsv.json"}));
}

}  // namespace

TEST(Genomes, ARunStoppedBySignalLeavesNoneOfThem) {
  const std::string dir = bt::scratch_dir();
  // A long run (its genomes at generation 5921): stopped once its first rows are out.
  const Args args = with({"--seed", "3", "--genomes", "10"},
                         {"1.5e-8", "0", "0.5", "200000", "100000", "10000", "10", "1", "out.tsv"});
  const pid_t pid = bt::start_burdensim(args, dir);
  for (int tries = 0; tries < 1000 && bt::split_lines(bt::read_file(dir + "/out.tsv")).size() < 2; ++tries)
    usleep(10000);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const nlohmann::json record = nlohmann::json::parse(bt::read_file(dir + "/out.tsv.json"));
  EXPECT_EQ(record["status"], "interrupted by signal " + std::to_string(SIGTERM));
  // The tables hold the rows written so far; of the genomes nothing is left, temporary or final.
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"out.tsv", "out.tsv.burden.tsv", "out.tsv.json"}));
}
