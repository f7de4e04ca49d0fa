#include <cstdio>
#include <string>
#include <vector>

#include "plain/histogram.h"
#include "plain/state.h"
#include "plain/statistics.h"
#include "testing.h"

namespace {

// Points fout at a temporary file for one test and reads back what was written.
class OutputTable : public ::testing::Test {
 protected:
  void SetUp() override { fout = std::tmpfile(); }
  void TearDown() override { std::fclose(fout); }
  std::string written() {
    std::fflush(fout);
    std::rewind(fout);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fout)) > 0) text.append(buf, n);
    return text;
  }
  static std::vector<std::string> lines(const std::string &text) { return bt::split_lines(text); }
};

const int kTwoRows[] = {2, 0, 0, 10, 3, 0};

TEST_F(OutputTable, CalcstatsWorkedExample) {
  const int pop[2] = {10, 10};
  totmuts = 5;
  fixedmuts = 1;
  ::testing::internal::CaptureStdout();
  calcstats(7, 0, 10, 1, 100000, 10000, 5921, 1.5e-8, -0.001, 0.5,
            reinterpret_cast<const MutationRow *>(kTwoRows), pop, 2, 100, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "0\t10\t10\t0.003556\t0.004667\t0.009000\t0.000000\n");
  EXPECT_EQ(written(),
            "7\t0\t-5921\t10\t1\t-100000\t-10000\t5921\t100\t1.50\t-0.001000000\t0.500\t5\t1\t2\t10\t10\t"
            "0.003555556\t0.004666667\t0.003472723\t0.003472723\t0.200000000\t0.300000000\t"
            "0.009555556\t0.000000000\t0.009000000\t0.000000000\n");
}

TEST_F(OutputTable, CalcstatsScalesSizesBackAndShowsEmptyMeansAsNotANumber) {
  const int pop[2] = {50, 50};
  const int fixed_in_zero[] = {50, 0, 0};  // fixed in 0, absent from 1
  ::testing::internal::CaptureStdout();
  calcstats(1, -5000, 10, 1, 100000, 10000, 5921, 2e-8, 0.0, 0.0,
            reinterpret_cast<const MutationRow *>(fixed_in_zero), pop, 1, 1000, 10);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().substr(0, 14), "-5000\t500\t500\t");
  std::vector<std::string> f;
  std::string row = written();
  std::size_t start = 0, tab;
  while ((tab = row.find_first_of("\t\n", start)) != std::string::npos) {
    f.push_back(row.substr(start, tab - start));
    start = tab + 1;
  }
  ASSERT_EQ(f.size(), 27u);
  EXPECT_EQ(f[15], "500");
  EXPECT_EQ(f[16], "500");
  EXPECT_EQ(f[17], "0.000000000");                // pi0
  EXPECT_EQ(f[19], "0.000000000");                // theta0
  EXPECT_NE(f[21].find("nan"), std::string::npos);  // mean0 over no site
  EXPECT_NE(f[22].find("nan"), std::string::npos);
  EXPECT_EQ(f[23], "0.001000000");  // recburd0: 1/len
  EXPECT_EQ(f[25], "0.001000000");  // addburd0: 1/len
  EXPECT_EQ(f[24], "0.000000000");
}

TEST_F(OutputTable, CountAboveItsSizeIsReportedThenFatal) {
  const int pop[2] = {10, 10};
  const int bad[] = {5, 12, 0};
  EXPECT_FATAL(calcstats(1, 300, 1, 1, 10, 10, 5921, 1e-8, 0.0, 0.5,
                         reinterpret_cast<const MutationRow *>(bad), pop, 1, 100, 1),
               "ERROR\n");
  // The diagnostic line alone, with its empty field, comes out when the burden stays valid.
  const int above[] = {1, 12, 0};
  ::testing::internal::CaptureStdout();
  calcstats(1, 300, 1, 1, 10, 10, 5921, 1e-8, 0.0, 0.5, reinterpret_cast<const MutationRow *>(above),
            pop, 1, 100, 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "300\t0\t0\t\t1\t10\t12\t10\n");
}

TEST_F(OutputTable, HistogramWorkedExample) {
  const int pop[2] = {10, 10};
  const int three[] = {2, 0, 0, 10, 3, 0, 5, 5, 0};
  printhist(3, reinterpret_cast<const MutationRow *>(three), pop);
  const std::vector<std::string> l = lines(written());
  ASSERT_EQ(l.size(), 102u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "lower\tupper\tpop0\tpop1");
  for (int b = 0; b < 100; ++b) {
    char want[64];
    const double p0 = (b == 20 || b == 50) ? 0.5 : 0.0, p1 = (b == 30 || b == 50) ? 0.5 : 0.0;
    std::snprintf(want, sizeof want, "%3.2f\t%3.2f\t%6.5f\t%6.5f", b / 100.0, (b + 1) / 100.0, p0, p1);
    EXPECT_EQ(l[2 + b], want);
  }
  EXPECT_EQ(l[22], "0.20\t0.21\t0.50000\t0.00000");
  EXPECT_EQ(l[101], "0.99\t1.00\t0.00000\t0.00000");
}

TEST_F(OutputTable, HistogramBinsAndEmptyPopulation) {
  const int pop[2] = {100, 100};
  const int one[] = {1, 0, 0};
  printhist(1, reinterpret_cast<const MutationRow *>(one), pop);
  const std::vector<std::string> l = lines(written());
  EXPECT_EQ(l[3].substr(0, 18), "0.01\t0.02\t1.00000\t");  // a count of 1 in 100 is bin 1
  for (int b = 0; b < 100; ++b) EXPECT_NE(l[2 + b].find("nan"), std::string::npos) << b;
}

}  // namespace
