// Tracy-Widom statistics: table lookup and interpolation, asymptotic tails, twnorm,
// dotwcalc, the searches, and the shipped table against the known distribution.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "statsubs.h"
#include "strsubs.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string &name) {
  return std::string(BURDENSIM_SOURCE_DIR) + "/tests/fixtures/tw/" + name;
}

std::string shipped_table() { return std::string(BURDENSIM_SOURCE_DIR) + "/data/twtable"; }

char *cstr(const std::string &s) { return const_cast<char *>(s.c_str()); }

const std::string &scratch_path() {
  static const std::string path =
      (fs::temp_directory_path() / ("burdensim_twtable_" + std::to_string(getpid()))).string();
  return path;
}

// The table path and the loaded table are process-wide and the path is chosen once.
// Death tests therefore run in a freshly started copy of this program (no path chosen,
// nothing loaded), and the tests in the main process all use one scratch path whose
// contents they replace, followed by twfree, to switch tables.
class TableEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove(scratch_path(), ec);
  }
};
::testing::Environment *const kTableEnvironment =
    ::testing::AddGlobalTestEnvironment(new TableEnvironment);

// Makes the table at the scratch path a copy of source and drops the loaded table, so
// that the next lookup reads source.
void use_table(const std::string &source) {
  fs::copy_file(source, scratch_path(), fs::copy_options::overwrite_existing);
  ASSERT_EQ(settwxtable(cstr(scratch_path())), 1);
  twfree();
}

// Ends a child process with status 0 without exit handlers (the loaded table stays).
void end_child() {
  std::fflush(stderr);
  std::_Exit(0);
}

// The cubic Hermite interpolant in its basis-function form, independent of cinterp.
void hermite(double x, double x0, double x1, double f0, double d0, double f1, double d1,
             double *f, double *fp) {
  const double h = x1 - x0, t = (x - x0) / h;
  const double t2 = t * t, t3 = t2 * t;
  *f = (2 * t3 - 3 * t2 + 1) * f0 + (t3 - 2 * t2 + t) * h * d0 + (-2 * t3 + 3 * t2) * f1 +
       (t3 - t2) * h * d1;
  *fp = ((6 * t2 - 6 * t) * f0 + (3 * t2 - 4 * t + 1) * h * d0 + (-6 * t2 + 6 * t) * f1 +
         (3 * t2 - 2 * t) * h * d1) / h;
}

struct Row {
  double x, tail, dens;
};
const Row kSmall[] = {{-1.0, 0.95, 0.10}, {0.0, 0.80, 0.25}, {1.0, 0.40, 0.30},
                      {2.0, 0.10, 0.15}, {3.0, 0.02, 0.04}};

// ---- Searches and counts ----

TEST(Firstgtx, FirstEntryStrictlyGreater) {
  double tab[] = {1, 2, 2, 3};
  EXPECT_EQ(firstgtx(2.0, tab, 4), 3);
  EXPECT_EQ(firstgtx(0.5, tab, 4), 0);
  EXPECT_EQ(firstgtx(3.0, tab, 4), 4);
  EXPECT_EQ(firstgtx(1.0, tab, 4), 1);
  EXPECT_EQ(firstgtx(2.5, tab, 4), 3);
  double same[] = {2, 2, 2, 2, 2};
  EXPECT_EQ(firstgtx(2.0, same, 5), 5);
  EXPECT_EQ(firstgtx(1.9, same, 5), 0);
  double one[] = {4};
  EXPECT_EQ(firstgtx(4.0, one, 1), 1);
  EXPECT_EQ(firstgtx(3.0, one, 1), 0);
}

TEST(Firstgtx, AgreesWithALinearScanOnTablesWithRepeats) {
  std::mt19937 gen(7);
  for (int n = 1; n <= 40; ++n) {
    std::vector<double> tab(n);
    std::vector<int> itab(n);
    int v = 0;
    for (int i = 0; i < n; ++i) {
      v += static_cast<int>(gen() % 3);  // steps of 0, 1 or 2: runs of equal entries
      tab[i] = v;
      itab[i] = v;
    }
    for (int q = -1; q <= v + 1; ++q) {
      int expect = 0;
      while (expect < n && tab[expect] <= q) ++expect;
      EXPECT_EQ(firstgtx(q, tab.data(), n), expect) << "n " << n << " val " << q;
      EXPECT_EQ(jfirstgtx(q, itab.data(), n), expect) << "n " << n << " val " << q;
      int expect_half = 0;
      while (expect_half < n && tab[expect_half] <= q + 0.5) ++expect_half;
      EXPECT_EQ(firstgtx(q + 0.5, tab.data(), n), expect_half);
    }
  }
}

TEST(Firstgtx, EmptyTableAndNaNStayInsideTheTable) {
  // An empty table has no entry greater than val; a NaN compares false with every entry.
  EXPECT_EQ(firstgtx(1.0, nullptr, 0), 0);
  EXPECT_EQ(jfirstgtx(1, nullptr, 0), 0);
  std::vector<double> tab = {1, 2, 3, 4, 5, 6, 7};
  for (int n = 1; n <= 7; ++n) {
    const int k = firstgtx(std::numeric_limits<double>::quiet_NaN(), tab.data(), n);
    EXPECT_GE(k, 0);
    EXPECT_LE(k, n);
  }
}

TEST(Numgtz, CountsEntriesAboveOneMillionth) {
  double a[] = {0.0, 1e-6, 2e-6, -1.0, 5.0, 1e-7};
  EXPECT_EQ(numgtz(a, 6), 2);
  EXPECT_EQ(numgtz(a, 0), 0);
}

// ---- Interpolation, asymptotics and normalisation ----

TEST(Cinterp, EndsReturnTheGivenValuesAndSlopes) {
  double f, fp;
  cinterp(0.5, 0.5, 2.0, 1.25, -3.0, 0.75, 2.5, &f, &fp);
  EXPECT_EQ(f, 1.25);
  EXPECT_DOUBLE_EQ(fp, -3.0);
  cinterp(2.0, 0.5, 2.0, 1.25, -3.0, 0.75, 2.5, &f, &fp);
  EXPECT_NEAR(f, 0.75, 1e-15);
  EXPECT_NEAR(fp, 2.5, 1e-14);
}

TEST(Cinterp, ReproducesACubicAndMatchesTheHermiteBasis) {
  auto g = [](double x) { return 2 * x * x * x - x + 1; };
  auto gp = [](double x) { return 6 * x * x - 1; };
  for (double v : {0.5, 0.8, 1.25, 1.9, 2.0}) {
    double f, fp;
    cinterp(v, 0.5, 2.0, g(0.5), gp(0.5), g(2.0), gp(2.0), &f, &fp);
    EXPECT_NEAR(f, g(v), 1e-13) << v;
    EXPECT_NEAR(fp, gp(v), 1e-12) << v;
  }
  double f, fp, hf, hfp;
  cinterp(0.3, -0.2, 0.7, 0.9, -0.4, 0.2, -1.1, &f, &fp);
  hermite(0.3, -0.2, 0.7, 0.9, -0.4, 0.2, -1.1, &hf, &hfp);
  EXPECT_NEAR(f, hf, 1e-15);
  EXPECT_NEAR(fp, hfp, 1e-14);
}

TEST(TwAsymptotics, ClosedFormsAndNonPositiveArguments) {
  for (double tw : {0.0, -0.5, -100.0}) {
    EXPECT_EQ(twtailx(tw), 1.0);
    EXPECT_EQ(twdensx(tw), 0.0);
  }
  const double c = 4.0 * std::sqrt(M_PI);
  for (double tw : {0.5, 3.0, 12.0}) {
    const double e = std::exp(-2.0 / 3.0 * std::pow(tw, 1.5)) / c;
    EXPECT_NEAR(twtailx(tw) / (std::pow(tw, -0.75) * e), 1.0, 1e-13) << tw;
    EXPECT_NEAR(twdensx(tw) / (std::pow(tw, -0.25) * e), 1.0, 1e-13) << tw;
  }
}

TEST(Twnorm, CentresAndScalesAndExchangesSizes) {
  // p = 4, n = 10: mu = (3 + 2)^2 = 25 and phi = 5 (1/3 + 1/2)^(1/3).
  EXPECT_NEAR(twnorm(30.0, 4.0, 10.0), std::cbrt(6.0 / 5.0), 1e-14);
  EXPECT_EQ(twnorm(25.0, 4.0, 10.0), 0.0);
  for (double lam : {0.0, 7.5, 40.0}) EXPECT_EQ(twnorm(lam, 5.0, 3.0), twnorm(lam, 3.0, 5.0));
  EXPECT_EQ(twnorm(1.0, -1.0, 3.0), -10.0);
  EXPECT_EQ(twnorm(1.0, 3.0, -1.0), -10.0);
}

// ---- Table lookup ----

TEST(Gettw, BelowRowsOnRowsBetweenRowsAndBeyond) {
  use_table(fixture("small.tab"));
  double tail, dens;
  gettw(-1.5, &tail, &dens);
  EXPECT_EQ(tail, 1.0);
  EXPECT_EQ(dens, 0.0);
  // On a row's abscissa the interval starting there is used: that row's values.
  for (int r = 0; r < 4; ++r) {
    gettw(kSmall[r].x, &tail, &dens);
    EXPECT_EQ(tail, kSmall[r].tail) << r;
    EXPECT_EQ(dens, kSmall[r].dens) << r;
  }
  // The last row and beyond: the asymptotic expressions.
  for (double x : {3.0, 3.5, 8.0}) {
    gettw(x, &tail, &dens);
    EXPECT_EQ(tail, twtailx(x)) << x;
    EXPECT_EQ(dens, twdensx(x)) << x;
  }
  for (double x : {-0.75, 0.2, 1.5, 2.9}) {
    int r = static_cast<int>(std::floor(x)) + 1;
    double hf, hfp;
    hermite(x, kSmall[r].x, kSmall[r + 1].x, kSmall[r].tail, -kSmall[r].dens, kSmall[r + 1].tail,
            -kSmall[r + 1].dens, &hf, &hfp);
    gettw(x, &tail, &dens);
    EXPECT_NEAR(tail, hf, 1e-15) << x;
    EXPECT_NEAR(dens, -hfp, 1e-14) << x;
    EXPECT_EQ(twtail(x), tail);
    EXPECT_EQ(twdens(x), dens);
  }
  // The ends of the line, and NaN whatever the search makes of it.
  const double inf = std::numeric_limits<double>::infinity();
  gettw(-inf, &tail, &dens);
  EXPECT_EQ(tail, 1.0);
  EXPECT_EQ(dens, 0.0);
  gettw(inf, &tail, &dens);
  EXPECT_EQ(tail, 0.0);
  EXPECT_EQ(dens, 0.0);
  gettw(std::numeric_limits<double>::quiet_NaN(), &tail, &dens);
  EXPECT_TRUE(std::isnan(tail));
  EXPECT_TRUE(std::isnan(dens));
}

TEST(Gettw, SkipsShortRowsAndIgnoresExtraFields) {
  use_table(fixture("shortline.tab"));
  ::testing::internal::CaptureStdout();
  const double tail = twtail(1.0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, ::testing::HasSubstr("+++ bad line: nsplit: 2 numcol: 3\n1.0 0.40\n"));
  double hf, hfp;
  hermite(1.0, 0.0, 2.0, 0.80, -0.25, 0.10, -0.15, &hf, &hfp);
  EXPECT_NEAR(tail, hf, 1e-15);
  EXPECT_EQ(twtail(2.0), twtailx(2.0));  // the last stored row
}

TEST(Gettw, ReadsOnceUntilTwfreeThenReloadsTheSamePath) {
  use_table(fixture("small.tab"));
  EXPECT_EQ(twtail(1.0), 0.40);
  // Replacing the file changes nothing while the table is loaded.
  fs::copy_file(fixture("other.tab"), scratch_path(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(twtail(1.0), 0.40);
  EXPECT_EQ(twdens(1.0), 0.30);
  twfree();
  EXPECT_EQ(twtail(1.0), 0.30);
  EXPECT_EQ(twdens(1.0), 0.25);
  EXPECT_EQ(twtail(2.0), twtailx(2.0));
  twfree();
  twfree();  // releasing twice is harmless
  EXPECT_EQ(twtail(0.0), 0.70);
}

// ---- dotwcalc ----

TEST(Dotwcalc, FailuresSetEveryOutputToMinusOne) {
  double lam[] = {3.0, 2.0, 1.0};
  double zero[] = {0.0, 0.0, 0.0};
  struct Case {
    double *lambda;
    int m, minm;
  } cases[] = {{lam, 3, 4}, {zero, 3, 1}, {lam, 0, 0}};
  for (const Case &c : cases) {
    double tw = 5.0, zn = 5.0, zvar = 5.0;
    EXPECT_EQ(dotwcalc(c.lambda, c.m, &tw, &zn, &zvar, c.minm), -1.0);
    EXPECT_EQ(tw, -1.0);
    EXPECT_EQ(zn, -1.0);
    EXPECT_EQ(zvar, -1.0);
  }
}

TEST(Dotwcalc, EstimatesTheEffectiveSizeOrUsesTheCallers) {
  use_table(fixture("small.tab"));
  double lam[] = {4.0, 2.0, 1.0, 1.0};
  // Normalised to mean 1: {2, 1, 0.5, 0.5}; sum of squares 5.5, so zn = 6 * 4 / (5.5 - 4).
  double tw = 0.0, zn = 0.0, zvar = 9.0;
  const double p = dotwcalc(lam, 4, &tw, &zn, &zvar, 2);
  EXPECT_EQ(zn, 16.0);
  EXPECT_EQ(tw, twnorm(2.0 * 16.0, 4.0, 16.0));
  EXPECT_GT(tw, -1.0);
  EXPECT_LT(tw, 0.0);
  EXPECT_EQ(p, twtail(tw));
  EXPECT_EQ(zvar, 9.0);

  zn = 500.0;
  const double p500 = dotwcalc(lam, 4, &tw, &zn, &zvar, 4);
  EXPECT_EQ(zn, 500.0);
  EXPECT_EQ(tw, twnorm(2.0 * 500.0, 4.0, 500.0));
  EXPECT_EQ(p500, twtail(tw));
  EXPECT_EQ(zvar, 9.0);
}

TEST(Dotwcalc, EstimateHoldsForCountsWhoseSquareExceedsAnInt) {
  use_table(fixture("small.tab"));
  const int m = 50000;
  std::vector<double> lam(m, 1.0);
  lam[0] = 2.0;
  double tw = 0.0, zn = 0.0, zvar = 0.0;
  dotwcalc(lam.data(), m, &tw, &zn, &zvar, 1);
  const long double y = static_cast<long double>(m) / (m + 1);
  const long double sumsq = 4 * y * y + (m - 1) * y * y;
  const long double expect = (static_cast<long double>(m) + 2) * m / (sumsq - m);
  EXPECT_GT(zn, 0.0);
  EXPECT_NEAR(zn / static_cast<double>(expect), 1.0, 1e-6);
}

// ---- Path choice and failures, each in a fresh process ----

TEST(Settwxtable, SecondCallKeepsTheFirstPath) {
  EXPECT_EXIT(
      {
        const int a = settwxtable(cstr(fixture("small.tab")));
        const int b = settwxtable(cstr(fixture("other.tab")));
        std::fprintf(stderr, "%d %d %.2f", a, b, twtail(1.0));
        end_child();
      },
      ::testing::ExitedWithCode(0), ::testing::StrEq("1 1 0.40"));
}

TEST(Settwxtable, UnreadablePathGivesMinusOneAndStaysChosen) {
  const std::string missing = fixture("missing.tab");
  EXPECT_EXIT(
      {
        std::fprintf(stderr, "%d ", settwxtable(cstr(missing)));
        std::fprintf(stderr, "%d\n", settwxtable(cstr(fixture("small.tab"))));
        twtail(0.0);
      },
      ::testing::KilledBySignal(SIGABRT),
      ::testing::StrEq("-1 1\nfatalx:\ncan't open file " + missing +
                       " of type r\n error info: No such file or directory\n"));
}

TEST(Settwxtable, DefaultPathComesFromTheEnvironment) {
  EXPECT_EXIT(
      {
        setenv("BURDENSIM_TWTABLE", fixture("other.tab").c_str(), 1);
        const int chosen = settwxtable(nullptr);
        std::fprintf(stderr, "%d %.2f", chosen, twtail(1.0));
        end_child();
      },
      ::testing::ExitedWithCode(0), ::testing::StrEq("1 0.30"));
  // The first lookup takes the default path when none was chosen.
  EXPECT_EXIT(
      {
        setenv("BURDENSIM_TWTABLE", fixture("small.tab").c_str(), 1);
        std::fprintf(stderr, "%.2f", twtail(1.0));
        std::fprintf(stderr, " %d", settwxtable(cstr(fixture("other.tab"))));
        std::fprintf(stderr, " %.2f", twtail(1.0));
        end_child();
      },
      ::testing::ExitedWithCode(0), ::testing::StrEq("0.40 1 0.40"));
}

TEST(Gettw, UnreadableDefaultTableIsFatal) {
  const std::string missing = fixture("missing.tab");
  EXPECT_FATAL(
      {
        setenv("BURDENSIM_TWTABLE", missing.c_str(), 1);
        twtail(0.0);
      },
      "twtable not readable " + missing + "\n");
}

TEST(Gettw, TableWithoutDataRowsIsFatalAtTheFirstLookup) {
  for (const char *name : {"empty.tab", "tooshort.tab"}) {
    const std::string path = fixture(name);
    EXPECT_FATAL(
        {
          settwxtable(cstr(path));
          twtail(0.0);
        },
        "(gettw) no data rows in twtable " + path + "\n");
    auto through_dotwcalc = [&path] {
      settwxtable(cstr(path));
      double lam[] = {2.0, 1.0};
      double tw = 0.0, zn = 0.0, zvar = 0.0;
      dotwcalc(lam, 2, &tw, &zn, &zvar, 1);
    };
    EXPECT_FATAL(through_dotwcalc(), "(gettw) no data rows in twtable " + path + "\n");
  }
}

// ---- The shipped table ----

// The lookup of gettw written out over the columns of the shipped file as getxx reads them.
void lookup_in_file(const std::vector<double> &x, const std::vector<double> &tail,
                    const std::vector<double> &dens, double v, double *t, double *d) {
  const int n = static_cast<int>(x.size());
  const int k = firstgtx(v, const_cast<double *>(x.data()), n);
  if (k <= 0) {
    *t = 1.0;
    *d = 0.0;
  } else if (k >= n) {
    *t = twtailx(v);
    *d = twdensx(v);
  } else {
    cinterp(v, x[k - 1], x[k], tail[k - 1], -dens[k - 1], tail[k], -dens[k], t, d);
    *d = -*d;
  }
}

// The child of the test below: compares the lookups of the table in force with those of the
// shipped file on every row, between rows and beyond both ends, before and after twfree,
// and prints the rows and the count of differing lookups (with the first one).
void compare_with_shipped_file() {
  const std::string file = shipped_table();
  const int k = numlines(cstr(file));
  std::vector<double> x(k), tail(k), dens(k);
  double *cols[3] = {x.data(), tail.data(), dens.data()};
  const int n = getxx(cols, k, 3, cstr(file));
  x.resize(n);
  std::vector<double> points = {x[0] - 1.0, x[n - 1] + 0.5};
  for (int i = 0; i < n; ++i) {
    points.push_back(x[i]);
    if (i + 1 < n) points.push_back(0.5 * (x[i] + x[i + 1]));
  }
  int differ = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (double v : points) {
      double t, d, ft, fd;
      gettw(v, &t, &d);
      lookup_in_file(x, tail, dens, v, &ft, &fd);
      if (std::memcmp(&t, &ft, sizeof t) != 0 || std::memcmp(&d, &fd, sizeof d) != 0) {
        if (differ++ == 0) std::fprintf(stderr, "at %a: %a %a for %a %a ", v, t, d, ft, fd);
      }
    }
    twfree();
  }
  std::fprintf(stderr, "rows %d differ %d", n, differ);
}

// With no table file named anywhere (no variable, no settwxtable or settwxtable(null)), the
// lookups come from the built-in table, and equal those of the shipped file bit for bit.
TEST(BuiltinTable, EqualsTheShippedFileBitForBit) {
  EXPECT_EXIT(
      {
        unsetenv("BURDENSIM_TWTABLE");
        compare_with_shipped_file();
        end_child();
      },
      ::testing::ExitedWithCode(0), ::testing::StrEq("rows 1001 differ 0"));
  EXPECT_EXIT(
      {
        unsetenv("BURDENSIM_TWTABLE");
        std::fprintf(stderr, "%d ", settwxtable(nullptr));
        compare_with_shipped_file();
        end_child();
      },
      ::testing::ExitedWithCode(0), ::testing::StrEq("1 rows 1001 differ 0"));
}

// Simpson's rule for f over [a, b] with n (even) intervals.
template <typename F>
double simpson(F f, double a, double b, int n) {
  const double h = (b - a) / n;
  double s = f(a) + f(b);
  for (int i = 1; i < n; ++i) s += f(a + i * h) * (i % 2 ? 4.0 : 2.0);
  return s * h / 3.0;
}

TEST(ShippedTable, MatchesTheKnownMomentsAndQuantiles) {
  use_table(shipped_table());
  // Moments from the tail alone: E X = int_0^inf S - int_-inf^0 (1 - S), and
  // E X^2 = int_0^inf 2x S + int_-inf^0 2|x| (1 - S).
  const double lo = -12.0, hi = 12.0;
  const int n = 4800;
  const double m1 = simpson([](double x) { return twtail(x); }, 0.0, hi, n) -
                    simpson([](double x) { return 1.0 - twtail(x); }, lo, 0.0, n);
  const double m2 = simpson([](double x) { return 2.0 * x * twtail(x); }, 0.0, hi, n) +
                    simpson([](double x) { return -2.0 * x * (1.0 - twtail(x)); }, lo, 0.0, n);
  EXPECT_NEAR(m1, -1.2065, 1e-3);
  EXPECT_NEAR(std::sqrt(m2 - m1 * m1), 1.2680, 1e-3);
  EXPECT_NEAR(twtail(0.9793), 0.05, 1e-3);
  EXPECT_NEAR(twtail(2.0234), 0.01, 1e-3);
  // The density integrates to one and is the negated slope of the tail.
  EXPECT_NEAR(simpson([](double x) { return twdens(x); }, lo, hi, n), 1.0, 1e-6);
  for (double x : {-3.0, -1.2, 0.0, 1.7, 4.0}) {
    const double h = 1e-4;
    EXPECT_NEAR(-(twtail(x + h) - twtail(x - h)) / (2 * h), twdens(x), 1e-6) << x;
  }
}

}  // namespace
