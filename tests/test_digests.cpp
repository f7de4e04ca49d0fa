// Fixed-seed runs of every model, distribution and table in both modes, compared by the SHA-256
// digests of everything they write (but the provenance record, which holds times).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "testing.h"

namespace {

// Each line of cases.txt becomes one run of the program in its own scratch directory, and its
// standard output is saved there as one more file to digest. The digests of all runs gather in one
// map keyed by CASE/FILE, which is then checked against outputs.sha256 in both directions, so a
// missing, changed or unexpected file each fails.
const std::string kFixtures = std::string(BURDENSIM_SOURCE_DIR) + "/tests/fixtures/digests/";

struct DigestCase {
  std::string name;
  std::vector<std::string> args;
};

std::vector<DigestCase> read_cases() {
  std::ifstream in(kFixtures + "cases.txt");
  std::vector<DigestCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    // Words split at whitespace with no quoting, so "a --x 1" gives the name "a" and the arguments
    // "--x" and "1"; an argument cannot hold a space.
    DigestCase c;
    words >> c.name;
    for (std::string w; words >> w;) c.args.push_back(w);
    cases.push_back(c);
  }
  return cases;
}

// "DIGEST  CASE/FILE" lines of the fixture, keyed by CASE/FILE.
std::map<std::string, std::string> read_digests() {
  std::ifstream in(kFixtures + "outputs.sha256");
  std::map<std::string, std::string> digests;
  std::string digest, file;
  while (in >> digest >> file) digests[file] = digest;
  return digests;
}

// The digests of the regular files of dir (its dot files, symbolic links and .json files left
// out), keyed by name/FILE.
std::map<std::string, std::string> digests_of(const std::string &dir, const std::string &name) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
    const std::string f = e.path().filename().string();
    // is_regular_file follows symbolic links, so links need their own test.
    if (e.is_symlink() || !e.is_regular_file() || f[0] == '.') continue;
    if (f.size() >= 5 && f.compare(f.size() - 5, 5, ".json") == 0) continue;
    files.push_back(f);
  }
  std::sort(files.begin(), files.end());
  // Running inside dir makes sha256sum print bare file names, which become the FILE part of the
  // key.
  std::string cmd = "cd " + bt::shell_quote(dir) + " && sha256sum --";
  for (const std::string &f : files) cmd += " " + bt::shell_quote(f);
  std::map<std::string, std::string> digests;
  FILE *p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return digests;
  // 64 hex digits and the terminating null; the widths in the fscanf format must stay one below
  // these sizes.
  char digest[65], file[4096];
  while (std::fscanf(p, "%64s %4095s", digest, file) == 2) digests[name + "/" + file] = digest;
  ::pclose(p);
  return digests;
}

TEST(Digests, FixedSeedRunsWriteTheirRecordedBytes) {
  const std::vector<DigestCase> cases = read_cases();
  ASSERT_FALSE(cases.empty());
  const std::map<std::string, std::string> expected = read_digests();
  std::map<std::string, std::string> got;
  for (const DigestCase &c : cases) {
    const std::string dir = bt::scratch_dir();
    std::filesystem::create_directory_symlink(std::string(BURDENSIM_SOURCE_DIR) + "/models", dir + "/models");
    const bt::RunResult r = bt::run_burdensim(c.args, dir);
    // A failed run ends the whole test here, before any digest is compared.
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // sha256sum reads them.
    std::ofstream(dir + "/stdout", std::ios::binary) << r.out;
    const std::map<std::string, std::string> d = digests_of(dir, c.name);
    ASSERT_FALSE(d.empty()) << c.name;
    got.insert(d.begin(), d.end());
  }
  for (const auto &[file, digest] : expected) {
    const auto it = got.find(file);
    if (it == got.end()) {
      ADD_FAILURE() << file << " was not written";
    } else {
      EXPECT_EQ(it->second, digest) << file << " differs from its recorded digest";
    }
  }
  // The loop above walks only recorded files, so extra output shows up only here.
  for (const auto &[file, digest] : got)
    EXPECT_TRUE(expected.count(file) == 1) << file << " is written but has no recorded digest";
}

}  // namespace
