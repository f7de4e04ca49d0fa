// Statistics by class of effect: the classes' bounds, a worked example printed in full, and the
// classes against "all" and "all" against the main table over random tables.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "output/classes.h"
#include "output/main_table.h"
#include "run_fixture.h"
#include "testing.h"

namespace {

// What f(out) writes.
template <class F>
std::string written(F &&f) {
  char *text = nullptr;
  std::size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  f(out);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(EffectClasses, BoundsAndNames) {
  const struct {
    double scaled;
    int c;
  } cases[] = {{0, 0}, {0.999999, 0}, {1, 1}, {9.999999, 1}, {10, 2}, {99.99999, 2}, {100, 3}, {1e12, 3}, {INFINITY, 3}};
  for (const auto &c : cases) EXPECT_EQ(effect_class(c.scaled), c.c) << c.scaled;
  const std::vector<std::string> names = {"<1", "1-10", "10-100", ">=100", "neutral", "beneficial", "all"};
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kAllSites + 1));
  for (int c = 0; c <= kAllSites; ++c) EXPECT_EQ(effect_class_name(c), names[c]);

  // A deleterious site's class is that of 2N|s| with N the ancestral chromosomes; a neutral
  // site (s = 0, of either sign) and a beneficial one have a class each, however small s is.
  bt::HandRun h({10, 10});
  for (const double s : {-0.3 / 28948, 0.75 / 28948, -0.75 / 28948, -6.0 / 28948, 60.0 / 28948, -0.01, 0.0, -0.0,
                         1e-300})
    h.add(1, 1, s);
  std::vector<unsigned char> classes;
  classify_rows(h.run.table, 0.0, h.history.ancestral(), &classes);
  EXPECT_EQ(classes, (std::vector<unsigned char>{0, 5, 1, 2, 5, 3, 4, 4, 5}));
  // Without coefficients of their own, every row has the run's S.
  free(h.run.table.coef);
  h.run.table.coef = nullptr;
  classify_rows(h.run.table, -1e-6, h.history.ancestral(), &classes);
  EXPECT_EQ(classes, (std::vector<unsigned char>(9, 0)));
  classify_rows(h.run.table, 0.0, h.history.ancestral(), &classes);
  EXPECT_EQ(classes, (std::vector<unsigned char>(9, kNeutralSites)));
}

// Sizes 10 and 10, LEN 100, H 0.5; the rows (counts in deme 0 and 1, s) fall in one class each:
// (2, 0, -0.5) >= 100, (10, 3, -1e-6) < 1, (5, 5, -1e-4) 1 to 10 and (0, 4, +0.001) beneficial.
// The values are the exact ones rounded to 10 digits; the beneficial site's load is negative.
TEST(ClassTable, WorkedExample) {
  bt::HandRun h({10, 10});
  h.add(2, 0, -0.5);
  h.add(10, 3, -1e-6);
  h.add(5, 5, -1e-4);
  h.add(0, 4, 0.001);
  RunParameters params;
  params.len = 100;
  params.dom = 0.5;
  params.s = -0.001;  // not used: every row has its own
  std::vector<unsigned char> classes;
  classify_rows(h.run.table, params.s, h.history.ancestral(), &classes);
  EXPECT_EQ(written(write_class_header),
            "generation\tpopulation\tclass\tsegregating_sites\tpi\tmean_frequency\tadditive_burden\t"
            "recessive_burden\tload\n");
  EXPECT_EQ(written([&](FILE *out) { write_class_rows(out, params, h.run, classes.data()); }),
            "5000\tpop0\t<1\t0\t0\tnan\t0.007\t0.009333333333\t1e-08\n"
            "5000\tpop0\t1-10\t0.01\t0.005555555556\t0.5\t0.0025\t0.001728395062\t5e-07\n"
            "5000\tpop0\t10-100\t0\t0\tnan\t0\t0\t0\n"
            "5000\tpop0\t>=100\t0.01\t0.003555555556\t0.2\t0.002\t0.0002222222222\t0.001\n"
            "5000\tpop0\tneutral\t0\t0\tnan\t0\t0\t0\n"
            "5000\tpop0\tbeneficial\t0\t0\tnan\t0\t0\t0\n"
            "5000\tpop0\tall\t0.02\t0.009111111111\t0.35\t0.0115\t0.01128395062\t0.00100051\n"
            "5000\tpop1\t<1\t0.01\t0.004666666667\t0.3\t0\t0\t3e-09\n"
            "5000\tpop1\t1-10\t0.01\t0.005555555556\t0.5\t0.0025\t0.001728395062\t5e-07\n"
            "5000\tpop1\t10-100\t0\t0\tnan\t0\t0\t0\n"
            "5000\tpop1\t>=100\t0\t0\tnan\t0\t0\t0\n"
            "5000\tpop1\tneutral\t0\t0\tnan\t0\t0\t0\n"
            "5000\tpop1\tbeneficial\t0.01\t0.005333333333\t0.4\t0.004\t0.001333333333\t-4e-06\n"
            "5000\tpop1\tall\t0.03\t0.01555555556\t0.4\t0.0065\t0.003061728395\t-3.497e-06\n");
}

// Over random tables with random coefficients: the four classes add up to "all", and "all" is
// the main table's row (pi, mean and both burdens; its rows are added in the same order).
TEST(ClassTable, ClassesAddUpToAllAndAllIsTheMainTable) {
  std::mt19937_64 rng(42);
  for (int trial = 0; trial < 40; ++trial) {
    const int N0 = std::uniform_int_distribution<int>(2, 3000)(rng), N1 = std::uniform_int_distribution<int>(2, 3000)(rng);
    bt::HandRun h({N0, N1});
    h.fill(rng, std::uniform_int_distribution<int>(0, 400)(rng));
    h.set_coefficients();
    for (int i = 0; i < h.run.table.rows; ++i)
      h.run.table.coef[i] = -std::pow(10.0, std::uniform_real_distribution<double>(-7, 0)(rng));
    RunParameters params;
    params.len = 1;  // the main table's nine decimals then hold many digits
    params.dom = std::uniform_real_distribution<double>(0, 1)(rng);
    std::vector<unsigned char> classes;
    classify_rows(h.run.table, params.s, h.history.ancestral(), &classes);
    const std::string main_row = written([&](FILE *out) {
      h.run.out = out;
      testing::internal::CaptureStdout();  // the summary line
      write_statistics(params, h.run);
      testing::internal::GetCapturedStdout();
    });
    const std::vector<std::string> row = bt::split_tabs(main_row.substr(0, main_row.size() - 1));
    for (int j = 0; j < 2; ++j) {
      ClassStatistics s[kEffectClasses + 1];
      class_statistics(params, h.run, classes.data(), j, s);
      const ClassStatistics &all = s[kAllSites];
      // Columns 18 + j (pi), 22 + j (mean), 24 + j (recessive), 26 + j (additive), from 1.
      const double printed[] = {std::stod(row[17 + j]), std::stod(row[21 + j]), std::stod(row[23 + j]),
                                std::stod(row[25 + j])};
      const double mine[] = {all.pi, all.mean_frequency, all.recessive_burden, all.additive_burden};
      for (int v = 0; v < 4; ++v) {
        if (std::isnan(mine[v])) {
          EXPECT_TRUE(std::isnan(printed[v]));
        } else {
          EXPECT_NEAR(mine[v], printed[v], 5.1e-10) << "trial " << trial << " deme " << j << " value " << v;
        }
      }
      ClassStatistics sum;
      double mean_weighted = 0;
      for (int c = 0; c < kEffectClasses; ++c) {
        sum.segregating_sites += s[c].segregating_sites;
        sum.pi += s[c].pi;
        sum.additive_burden += s[c].additive_burden;
        sum.recessive_burden += s[c].recessive_burden;
        sum.load += s[c].load;
        if (s[c].segregating_sites > 0) mean_weighted += s[c].mean_frequency * s[c].segregating_sites;
      }
      const double tol = 1e-12;
      EXPECT_NEAR(sum.segregating_sites, all.segregating_sites, tol * (1 + all.segregating_sites));
      EXPECT_NEAR(sum.pi, all.pi, tol * (1 + all.pi));
      EXPECT_NEAR(sum.additive_burden, all.additive_burden, tol * (1 + all.additive_burden));
      EXPECT_NEAR(sum.recessive_burden, all.recessive_burden, tol * (1 + all.recessive_burden));
      EXPECT_NEAR(sum.load, all.load, tol * (1 + all.load));
      if (all.segregating_sites > 0) {
        EXPECT_NEAR(mean_weighted / all.segregating_sites, all.mean_frequency, tol);
      }
      EXPECT_GE(all.load, 0);  // deleterious sites only
    }
  }
}

}  // namespace
