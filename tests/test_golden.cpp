// Fixed-seed runs compared byte for byte with committed outputs: any change of results shows here.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "testing.h"

namespace {

struct GoldenCase {
  std::string name;
  std::vector<std::string> args;
};

std::vector<GoldenCase> read_cases() {
  std::ifstream in(std::string(BURDENSIM_SOURCE_DIR) + "/tests/fixtures/golden/cases.txt");
  std::vector<GoldenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    GoldenCase c;
    words >> c.name;
    for (std::string w; words >> w;) c.args.push_back(w);
    cases.push_back(c);
  }
  return cases;
}

TEST(Golden, FixedSeedRunsReproduceTheirOutputs) {
  const std::vector<GoldenCase> cases = read_cases();
  ASSERT_FALSE(cases.empty());
  const std::string fixtures = std::string(BURDENSIM_SOURCE_DIR) + "/tests/fixtures/golden/";
  for (const GoldenCase &c : cases) {
    const std::string dir = bt::scratch_dir();
    std::vector<std::string> args = c.args;
    args.push_back("out.tsv");
    const bt::RunResult r = bt::run_burdensim(args, dir);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(bt::read_file(dir + "/out.tsv") == bt::read_file(fixtures + c.name + ".tsv"))
        << c.name << ": output table differs from " << c.name << ".tsv";
    EXPECT_TRUE(r.out == bt::read_file(fixtures + c.name + ".stdout"))
        << c.name << ": standard output differs from " << c.name << ".stdout";
  }
}

}  // namespace
