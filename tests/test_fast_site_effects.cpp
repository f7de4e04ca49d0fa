// The fast mode's new sites drawn many at once against draw_site on each site's own stream,
// value for value (the bits of s and h), over every distribution, dominance and mixture.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fast/dfe.h"
#include "engine/fast/lanes.h"
#include "engine/fast/site_effects.h"
#include "engine/fast/stream.h"
#include "model/dfe.h"
#include "model/dfe_file.h"
#include "testing.h"

namespace {

std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

const std::string kHead = "description: a test\ncitations: [https://doi.org/10.1000/x]\ncomponents:\n";

// The command line's forms and files that reach every branch: gamma shapes below 1, at 1 and
// above (one component, whose draws start the stream, and in mixtures, whose start one
// uniform in), lognormal, exponential, uniform and fixed components, and every dominance.
struct Case {
  const char *name;
  std::string dist;  // a command-line form, or a file's components
  bool file;
};
const Case kCases[] = {
    {"gamma below 1", "gamma:-0.01314833,0.186", false},
    {"neutral and gamma", "neutral:0.3,gamma:-0.0131,0.186", false},
    {"gamma of shape 1, h by breaks",
     "  - proportion: 1\n    distribution: {type: gamma, mean: 0.02, shape: 1}\n"
     "    dominance: {breaks: [0.001, 0.01, 0.1], values: [0.45, 0.2, 0.05, 0.0]}\n",
     true},
    {"gamma above 1", "  - proportion: 1\n    distribution: {type: gamma, mean: -0.05, shape: 3.7}\n    dominance: 0.3\n",
     true},
    {"lognormal, h by s",
     "  - proportion: 1\n    distribution: {type: lognormal, meanlog: -5, sdlog: 2, sign: -1}\n"
     "    dominance: {h_s: {intercept: 0.4, rate: 1000}}\n",
     true},
    {"exponential", "  - proportion: 1\n    distribution: {type: exponential, mean: -0.01}\n    dominance: 0.3\n", true},
    {"uniform", "  - proportion: 1\n    distribution: {type: uniform, low: -0.1, high: 0.05}\n    dominance: 1\n", true},
    {"mixture of every kind",
     "  - proportion: 0.25\n    distribution: {type: fixed, value: 0}\n    dominance: 0.5\n"
     "  - proportion: 0.25\n    distribution: {type: gamma, mean: 0.02, shape: 0.3}\n"
     "    dominance: {breaks: [0.001, 0.01], values: [0.4, 0.2, 0.0]}\n"
     "  - proportion: 0.25\n    distribution: {type: lognormal, meanlog: -5, sdlog: 2, sign: -1}\n"
     "    dominance: {h_s: {intercept: 0.4, rate: 1000}}\n"
     "  - proportion: 0.125\n    distribution: {type: exponential, mean: -0.01}\n    dominance: 0.3\n"
     "  - proportion: 0.125\n    distribution: {type: uniform, low: -0.1, high: 0.05}\n    dominance: 1\n",
     true},
    {"gammas of two shapes and a fixed value",
     "  - proportion: 0.4\n    distribution: {type: gamma, mean: -0.01, shape: 0.186}\n"
     "    dominance: {breaks: [0.001, 0.01, 0.1], values: [0.45, 0.2, 0.05, 0.0]}\n"
     "  - proportion: 0.4\n    distribution: {type: gamma, mean: -0.1, shape: 2.5}\n"
     "    dominance: {breaks: [0.001, 0.01, 0.1], values: [0.45, 0.2, 0.05, 0.0]}\n"
     "  - proportion: 0.2\n    distribution: {type: fixed, value: -0.001}\n"
     "    dominance: {breaks: [0.001, 0.01, 0.1], values: [0.45, 0.2, 0.05, 0.0]}\n",
     true},
};

Dfe dfe_of(const Case &c) {
  Dfe d;
  std::string problem;
  const bool read = c.file ? parse_dfe_text(kHead + c.dist, &d, &problem) : parse_dfe(c.dist, &d, &problem);
  EXPECT_TRUE(read) << problem;
  return d;
}

// Runs of every length from 0 up past a batch (so that short last groups of lanes, empty
// runs and runs of several batches are met), each site against a fresh stream: about 4
// million sites in all, many of them past a first attempt of the polar method or a first
// gamma trial (which draws a normal deviate again, a uniform later than the first ones).
TEST(FastSiteEffects, BatchedSitesMatchDrawSite) {
  if (!fast::lanes_enabled()) GTEST_SKIP() << "no AVX2 here, or BURDENSIM_NO_AVX2 is set";
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const Dfe dfe = dfe_of(c);
    ASSERT_TRUE(dfe.per_site);
    const std::uint32_t step = 41, purpose = fast::kDfePurpose | 1;
    constexpr int kSites = 450000, kLongest = 600;
    std::vector<SiteEffect> out(kLongest + 1);
    long long deep = 0;
    for (std::uint32_t first = 0, n = 0; first < kSites; first += n, n = (n * 7 + 13) % (kLongest + 1)) {
      // A site past the run is left alone.
      out[n] = SiteEffect(-7.0, -7.0);
      fast::draw_sites(dfe, fast::SiteStreams{19, first, step, purpose}, static_cast<int>(n), out.data(), true);
      ASSERT_EQ(bits_of(out[n].s), bits_of(-7.0));
      for (std::uint32_t i = 0; i < n; ++i) {
        fast::FastStream fresh(19, first + i, step, purpose);
        const SiteEffect want = draw_site(dfe, fresh);
        ASSERT_EQ(bits_of(out[i].s), bits_of(want.s)) << "site " << first + i;
        ASSERT_EQ(bits_of(out[i].h), bits_of(want.h)) << "site " << first + i;
        deep += fresh.blocks_used() >= 4;
      }
    }
    // Sites whose draws ran on past their first blocks: later rounds of the polar method and
    // rejected gamma trials were met.
    const bool normal_based = c.dist.find("gamma") != std::string::npos || c.dist.find("lognormal") != std::string::npos;
    if (normal_based) {
      EXPECT_GT(deep, 1000);
    }
  }
}

// Without the batch, every site is draw_site's on its own stream.
TEST(FastSiteEffects, PlainSitesAreDrawSites) {
  const Dfe dfe = dfe_of(kCases[7]);
  std::vector<SiteEffect> out(1000);
  fast::draw_sites(dfe, fast::SiteStreams{5, 300, 2, fast::kDfePurpose}, 1000, out.data(), false);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    fast::FastStream fresh(5, 300 + i, 2, fast::kDfePurpose);
    const SiteEffect want = draw_site(dfe, fresh);
    ASSERT_EQ(bits_of(out[i].s), bits_of(want.s)) << "site " << i;
    ASSERT_EQ(bits_of(out[i].h), bits_of(want.h)) << "site " << i;
  }
}

}  // namespace
