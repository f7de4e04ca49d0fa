// DFE files: the reader's good and bad files, the shipped DFEs as published and built in byte for byte,
// the command line's checks of H and --dfe list, and the record of a run with a file.
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli.h"
#include "model/dfe.h"
#include "model/dfe_file.h"
#include "model/digest.h"
#include "run_binary.h"
#include "testing.h"

namespace {

using Args = std::vector<std::string>;
using D = DfeComponent::Distribution;
using H = DfeComponent::Dominance;

const std::string kHead = "description: a test\ncitations: [https://doi.org/10.1000/x]\n";

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// caller gets the path and reads the file.
std::string write(const std::string &dir, const std::string &name, const std::string &text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// Good files: each resolves to its components, cumulative proportions and dominance.
TEST(DfeFile, GoodFilesAreRead) {
  const std::string dir = bt::scratch_dir();
  {
    // One component of each distribution, with each kind of dominance among them. The proportions
    // are exact binary fractions, so their running sums can be compared with == below.
    const std::string text = kHead +
                             "components:\n"
                             "  - proportion: 0.25\n    distribution: {type: fixed, value: 0}\n    dominance: 0.5\n"
                             "  - proportion: 0.25\n    distribution: {type: gamma, mean: 0.02, shape: 0.3}\n"
                             "    dominance: {breaks: [0.001, 0.01], values: [0.4, 0.2, 0.0]}\n"
                             "  - proportion: 0.25\n    distribution: {type: lognormal, meanlog: -5, sdlog: 2, sign: -1}\n"
                             "    dominance: {h_s: {intercept: 0.4, rate: 1000}}\n"
                             "  - proportion: 0.125\n    distribution: {type: exponential, mean: -0.01}\n    dominance: 0.3\n"
                             "  - proportion: 0.125\n    distribution: {type: uniform, low: -0.1, high: 0.05}\n    dominance: 1\n";
    const std::string path = write(dir, "mixture.yaml", text);
    Dfe d;
    std::string m;
    ASSERT_TRUE(parse_dfe(path, &d, &m)) << m;
    EXPECT_TRUE(d.per_site && d.from_file && d.per_site_h);
    EXPECT_EQ(d.file_name, path);
    // The digest is taken over the text of the file as written, not over the values read from it.
    EXPECT_EQ(d.sha256, sha256_hex(text));
    EXPECT_EQ(d.description, "a test");
    EXPECT_EQ(d.citations, Args{"https://doi.org/10.1000/x"});
    ASSERT_EQ(d.components.size(), 5u);
    EXPECT_EQ(d.cumulative, (std::vector<double>{0.25, 0.5, 0.75, 0.875, 1.0}));
    // Component 0, the fixed one, is left out here; its part shows in the cumulative proportions
    // and the count.
    const DfeComponent &g = d.components[1], &l = d.components[2], &e = d.components[3], &u = d.components[4];
    EXPECT_EQ(g.distribution, D::kGamma);
    // The sign is split from the size: mean 0.02 gives sign 1 and scale 0.02 / 0.3, while the
    // exponential's mean of -0.01 gives sign -1. The lognormal has no signed mean, so its sign
    // comes from a key of its own.
    EXPECT_EQ(g.sign, 1.0);
    EXPECT_EQ(g.scale, 0.02 / 0.3);
    EXPECT_EQ(l.distribution, D::kLognormal);
    EXPECT_EQ(l.meanlog, -5.0);
    EXPECT_EQ(l.sdlog, 2.0);
    EXPECT_EQ(l.sign, -1.0);
    EXPECT_EQ(e.distribution, D::kExponential);
    EXPECT_EQ(e.sign, -1.0);
    EXPECT_EQ(u.low, -0.1);
    EXPECT_EQ(u.high, 0.05);
    // The dominances: breaks[i-1] <= |s| < breaks[i] takes values[i]; h(s) = 1/(1/I - R s).
    EXPECT_EQ(component_dominance(g, 0.0), 0.4);
    // Just under the first break still takes the first value; the next two lines sit exactly on a
    // break and so take the value after it. Only the size of s counts, hence the mixed signs.
    EXPECT_EQ(component_dominance(g, -0.000999), 0.4);
    EXPECT_EQ(component_dominance(g, 0.001), 0.2);
    EXPECT_EQ(component_dominance(g, -0.01), 0.0);
    // 1 / (2.5 + 1) is about 0.286: dominance falls as s becomes more harmful. At s = 0 the
    // intercept 0.4 itself comes back.
    EXPECT_EQ(component_dominance(l, -0.001), 1.0 / (1.0 / 0.4 - 1000 * -0.001));
    EXPECT_EQ(component_dominance(l, 0.0), 0.4);
    // A constant dominance ignores s, even one far outside the usual range.
    EXPECT_EQ(component_dominance(e, -5.0), 0.3);
  }
  {
    // One dominance for every component: no per-site h, and that h serves the run.
    const std::string path =
        write(dir, "one_h.yml",
              kHead + "components:\n  - proportion: 1\n    distribution: {type: gamma, mean: -0.01, shape: 2}\n"
                      "    dominance: 0.25\n");
    Dfe d;
    std::string m;
    ASSERT_TRUE(parse_dfe(path, &d, &m)) << m;
    EXPECT_FALSE(d.per_site_h);
    EXPECT_EQ(d.h, 0.25);
    // The second argument is the run's own H; given as 0, it yields to the file's 0.25.
    EXPECT_EQ(run_dominance(d, 0.0), 0.25);
    EXPECT_EQ(d.cumulative, std::vector<double>{1.0});
  }
}

// Bad files are refused with the file, the component (from 0) and the key.
TEST(DfeFile, BadFilesAreRefusedNamingTheComponentAndKey) {
  const std::string dir = bt::scratch_dir();
  // The rest of a valid component, indented to follow a "- proportion:" line.
  const std::string ok = "    distribution: {type: fixed, value: 0}\n    dominance: 0.5\n";
  // Puts the faulty part in the second component, behind a valid one, so a message must say
  // component 1 and a reader that always reported 0 would fail. The two halves sum to 1, which
  // keeps the proportion check from being the reason for refusal.
  const auto one = [&](const std::string &distribution, const std::string &dominance = "0.5") {
    return kHead + "components:\n  - proportion: 0.5\n" + ok + "  - proportion: 0.5\n    distribution: " +
           distribution + "\n    dominance: " + dominance + "\n";
  };
  // reason is the message after the option and path; it is empty only for the syntax error, which
  // is compared differently. In the "sum" case 0.5 + 0.4999999999 misses 1 by 1e-10, well beyond
  // the tolerance of 1e-12.
  const struct {
    std::string name, text, reason;
  } cases[] = {
      {"unknown_top", kHead + "component: []\n", "key 'component': unknown key (the keys of a DFE file are description, citations, components)"},
      {"no_components", kHead, "key 'components': missing (a DFE file needs it)"},
      {"no_doi", "description: x\ncitations: [Kim 2017]\ncomponents: []\n",
       "key 'citations': 'Kim 2017' is not a DOI (https://doi.org/10.NNNN/...)"},
      {"unknown_key", kHead + "components:\n  - proportion: 1\n    propotion: 1\n" + ok,
       "component 0, key 'propotion': unknown key (the keys of a component are proportion, distribution, dominance)"},
      {"unknown_distribution", one("{type: beta, a: 1}"),
       "component 1, key 'type': unknown distribution 'beta' (the distributions are fixed, gamma, lognormal, "
       "exponential, uniform)"},
      {"unknown_parameter", one("{type: gamma, mean: -0.01, shape: 0.2, scale: 3}"),
       "component 1, key 'scale': unknown key (the keys of a gamma distribution are type, mean, shape)"},
      {"missing_parameter", one("{type: gamma, mean: -0.01}"), "component 1, key 'shape': missing (a gamma distribution needs it)"},
      {"sum", kHead + "components:\n  - proportion: 0.5\n" + ok + "  - proportion: 0.4999999999\n" + ok,
       "key 'proportion': the proportions of the components sum to 0.99999999989999999, not 1 (within 1e-12)"},
      {"breaks", one("{type: gamma, mean: -0.01, shape: 0.2}", "{breaks: [0.01, 0.001], values: [1, 2, 3]}"),
       "component 1, key 'breaks': must be increasing"},
      {"values", one("{type: gamma, mean: -0.01, shape: 0.2}", "{breaks: [0.01], values: [1, 2, 3]}"),
       "component 1, key 'values': must hold one value more than breaks (2), not 3"},
      {"infinite", one("{type: lognormal, meanlog: .inf, sdlog: 1, sign: -1}"),
       "component 1, key 'meanlog': '.inf' is not a finite number"},
      {"overflow", one("{type: exponential, mean: 1e999}"), "component 1, key 'mean': '1e999' is not a finite number"},
      {"nan_h", one("{type: fixed, value: -0.1}", ".nan"), "component 1, key 'dominance': '.nan' is not a finite number"},
      {"shape_0", one("{type: gamma, mean: -0.01, shape: 0}"), "component 1, key 'shape': must be positive, not 0"},
      {"shape_negative", one("{type: gamma, mean: -0.01, shape: -2}"), "component 1, key 'shape': must be positive, not -2"},
      {"sign", one("{type: lognormal, meanlog: -5, sdlog: 1, sign: 2}"), "component 1, key 'sign': must be -1 or 1"},
      {"text_number", one("{type: fixed, value: small}"), "component 1, key 'value': 'small' is not a number"},
      {"h_s_key", one("{type: fixed, value: -0.1}", "{h_s: {intercept: 0.5, slope: 1}}"),
       "component 1, key 'slope': unknown key (the keys of an h-s relationship are intercept, rate)"},
      {"uniform", one("{type: uniform, low: 0.1, high: -0.1}"), "component 1, key 'high': must be above low"},
      {"not_yaml", kHead + "components: [\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name becomes the file's name, so each case needs a name of its own.
    const std::string path = write(dir, c.name + ".yaml", c.text);
    Dfe d;
    std::string m;
    // Stops the test if a bad file is accepted, since the message compared next would then mean
    // nothing.
    ASSERT_FALSE(parse_dfe(path, &d, &m));
    if (c.reason.empty()) {
      const std::string prefix = "option --dfe '" + path + "': not valid YAML (line 4): ";
      EXPECT_EQ(m.compare(0, prefix.size(), prefix), 0) << m;
    } else {
      EXPECT_EQ(m, "option --dfe '" + path + "': " + c.reason + "\n");
    }
  }
  Dfe d;
  std::string m;
  // A path that looks like a file but cannot be opened reports the system's reason.
  EXPECT_FALSE(parse_dfe(dir + "/absent.yaml", &d, &m));
  EXPECT_EQ(m, "option --dfe '" + dir + "/absent.yaml': cannot be read: No such file or directory\n");
  // A near miss of a shipped name is an unknown form, not an unreadable file.
  EXPECT_FALSE(parse_dfe("Gamma_K18", &d, &m));
  EXPECT_EQ(m, "option --dfe 'Gamma_K18': unknown form (the forms are " + std::string(kDfeForms) + ")\n");
}

// Every shipped DFE is built in byte for byte from models/dfe/ and resolves to its published
// parameters (homozygote fitness 1 + s).
TEST(DfeFile, ShippedDfesAreThePublishedOnes) {
  // The whole list is compared in alphabetical order, so adding or renaming a shipped DFE means
  // changing this line and the table below.
  EXPECT_EQ(shipped_dfe_names(), (Args{"Gamma_H17", "Gamma_K17", "LogNormal_H17", "Mixed_K23", "PosNeg_R24"}));
  // The expected values of one component; a and b change meaning with the distribution, and an
  // unused one is 0.
  struct Want {
    double proportion;
    D distribution;
    double a, b;  // value; mean, shape; meanlog, sdlog; mean
    double h;     // a constant h, or NAN for Mixed_K23's breaks
  };
  // Selected and neutral sites stand at 2.31 to 1, so about 0.698 are selected and 0.302 neutral.
  // Mixed_K23 then splits the selected part into 0.3% with s = -1 and 99.7% gamma.
  const double kept = 2.31 / 3.31;
  // Adding log(2) to LogNormal_H17's meanlog doubles each deviate, since exp(x + log 2) = 2
  // exp(x). PosNeg_R24's proportions are rates over a total of 2e-8: 1.2e-8 gives 0.6, 1e-12 gives
  // 0.00005, and the neutral rest is 0.39995.
  const struct {
    std::string name;
    std::vector<Want> components;
  } cases[] = {
      {"Gamma_K17", {{0.3, D::kFixed, 0, 0, 0.5}, {0.7, D::kGamma, -0.01314833, 0.186, 0.5}}},
      {"Gamma_H17", {{0.3, D::kFixed, 0, 0, 0.5}, {0.7, D::kGamma, -0.028, 0.19, 0.5}}},
      {"LogNormal_H17", {{0.3, D::kFixed, 0, 0, 0.5}, {0.7, D::kLognormal, -7.37 + std::log(2.0), 4.58, 0.5}}},
      {"Mixed_K23",
       {{1 - kept, D::kFixed, 0, 0, 0.5}, {kept * 0.003, D::kFixed, -1, 0, 0.0}, {kept * 0.997, D::kGamma, -0.0131, 0.186, NAN}}},
      {"PosNeg_R24",
       {{1 - (1.2e-8 + 1e-12) / 2e-8, D::kFixed, 0, 0, 0.5},
        {1.2e-8 / 2e-8, D::kGamma, -0.03, 0.16, 0.5},
        {1e-12 / 2e-8, D::kExponential, 0.01, 0, 0.5}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Dfe d;
    std::string m;
    ASSERT_TRUE(parse_dfe(c.name, &d, &m)) << m;
    EXPECT_EQ(d.file_name, "models/dfe/" + c.name + ".yaml");
    // Equal digests show that the built-in text matches the file in the source tree; a single
    // changed byte in either would fail here.
    EXPECT_EQ(d.sha256, sha256_hex(bt::read_file(std::string(BURDENSIM_SOURCE_DIR) + "/models/dfe/" + c.name + ".yaml")));
    EXPECT_FALSE(d.citations.empty());
    // Must hold before the loop, which indexes both lists by the same i.
    ASSERT_EQ(d.components.size(), c.components.size());
    for (std::size_t i = 0; i < c.components.size(); ++i) {
      const Want &w = c.components[i];
      const DfeComponent &k = d.components[i];
      // The expected proportions are computed here from ratios, so the last digit may differ from
      // the number read. Parameters that are plain decimals on both sides are compared exactly.
      EXPECT_NEAR(k.proportion, w.proportion, 1e-15) << i;
      EXPECT_EQ(k.distribution, w.distribution) << i;
      switch (w.distribution) {
        case D::kFixed:
          EXPECT_EQ(k.value, w.a) << i;
          break;
        case D::kGamma:
          EXPECT_EQ(k.mean, w.a) << i;
          EXPECT_EQ(k.shape, w.b) << i;
          EXPECT_EQ(k.sign, -1.0) << i;
          break;
        case D::kLognormal:
          EXPECT_NEAR(k.meanlog, w.a, 1e-15) << i;
          EXPECT_EQ(k.sdlog, w.b) << i;
          EXPECT_EQ(k.sign, -1.0) << i;
          break;
        // Only the exponential reaches this branch in the table; its positive mean makes these
        // sites beneficial, so the sign is 1.
        default:
          EXPECT_EQ(k.mean, w.a) << i;
          EXPECT_EQ(k.sign, 1.0) << i;
      }
      // NAN equals nothing, itself included, so the marker has to be found with isnan. Three
      // breaks need four values, the last one for |s| of 0.1 and above.
      if (std::isnan(w.h)) {
        EXPECT_EQ(k.dominance, H::kBreaks);
        EXPECT_EQ(k.breaks, (std::vector<double>{0.001, 0.01, 0.1}));
        EXPECT_EQ(k.values, (std::vector<double>{0.45, 0.2, 0.05, 0.0}));
      } else {
        EXPECT_EQ(k.dominance, H::kConstant);
        EXPECT_EQ(k.h, w.h) << i;
      }
    }
    // In the other four every component has dominance 0.5, so one value serves the whole run.
    EXPECT_EQ(d.per_site_h, c.name == "Mixed_K23");
  }
}

// --dfe list names every shipped DFE with its description; with a file H must be 0 or the
// file's one dominance, and S 0.
TEST(DfeFile, CommandLine) {
  const std::string dir = bt::scratch_dir();
  // The list needs none of the positional arguments and exits with status 0.
  const bt::RunResult list = bt::run_burdensim({"--dfe", "list"}, dir);
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, shipped_dfe_list());
  const std::vector<std::string> lines = bt::split_lines(list.out);
  ASSERT_EQ(lines.size(), 5u);
  // Gamma_H17 sorts first, so Gamma_K17 is on the second line; ten characters are its nine and the
  // tab.
  EXPECT_EQ(lines[1].substr(0, 10), "Gamma_K17\t");

  // An empty message means the arguments are accepted. H = 0 passes with either file. The last row
  // shows that a gamma form typed on the command line carries no dominance, so there any H such as
  // 0.3 stands.
  const struct {
    std::string dfe, h, message;
  } cases[] = {
      {"Gamma_K17", "0", ""},
      {"Gamma_K17", "0.5", ""},
      {"Gamma_K17", "0.3",
       "H (argument 3) '0.3' must be 0 or 0.5 with --dfe 'Gamma_K17': the distribution gives every site its one "
       "dominance\n"},
      {"Mixed_K23", "0", ""},
      {"Mixed_K23", "0.5",
       "H (argument 3) '0.5' must be 0 with --dfe 'Mixed_K23': each site's dominance is given by the distribution\n"},
      {"gamma:-0.01,0.2", "0.3", ""},
  };
  for (const auto &c : cases) {
    RunParameters p;
    std::string m;
    // S is 0 throughout, so that H alone decides whether a row is refused.
    const ParseResult r = bt::parse_args({"--dfe", c.dfe, "1e-8", "0", c.h, "1000", "100", "10", "1", "1", "o.tsv"}, p, m);
    EXPECT_EQ(r, c.message.empty() ? ParseResult::Run : ParseResult::Error) << c.dfe << " " << c.h;
    // Also checks that an accepted command line leaves the message empty.
    EXPECT_EQ(m, c.message);
  }
}

// A run with a shipped file records the file's name, digest and components.
TEST(DfeFile, RecordKeepsTheFile) {
  const std::string dir = bt::scratch_dir();
  // H is 0 because Mixed_K23 sets dominance per site and any other value would be refused.
  const bt::RunResult r =
      bt::run_burdensim({"--seed", "3", "--dfe", "Mixed_K23", "1.5e-8", "0", "0", "2000", "200", "10", "1", "1", "out.tsv"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json record = nlohmann::json::parse(bt::read_file(dir + "/out.tsv.json"));
  // The parameter keeps the name as typed, while the dfe_file entry below holds the path and
  // digest it resolved to.
  EXPECT_EQ(record["parameters"]["dfe"], "Mixed_K23");
  const nlohmann::json &f = record["dfe_file"];
  EXPECT_EQ(f["name"], "models/dfe/Mixed_K23.yaml");
  EXPECT_EQ(f["sha256"], sha256_hex(bt::read_file(std::string(BURDENSIM_SOURCE_DIR) + "/models/dfe/Mixed_K23.yaml")));
  ASSERT_EQ(f["components"].size(), 3u);
  // The whole object is compared, so a parameter of another distribution written beside these two
  // would fail.
  EXPECT_EQ(f["components"][1]["distribution"], (nlohmann::json{{"type", "fixed"}, {"value", -1.0}}));
  // A constant dominance is recorded as a plain number, one with breaks as an object holding its
  // values.
  EXPECT_EQ(f["components"][1]["dominance"], 0.0);
  EXPECT_EQ(f["components"][2]["dominance"]["values"], (nlohmann::json{0.45, 0.2, 0.05, 0.0}));
  EXPECT_EQ(f["components"][2]["distribution"]["shape"], 0.186);
}

}  // namespace
