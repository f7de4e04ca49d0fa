/*
 * Checks chi-square statistics of count tables, goodness of fit to given proportions, and two
 * statistics, medchi and ks2, that measure how the labels 0 and 1 are spread along an ordered
 * list. Expected values come from hand arithmetic or from a related function, as conchi for
 * conchiv and probks for the tail of ks2. Printed output is captured inside the process when the
 * call returns, and through a file when the call ends the process.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "statsubs.h"
#include "testing.h"

namespace {

// Runs f in a death-test child with standard output sent to a file, checks the fatal
// message, and returns what the child printed before it ended.
std::string stdout_of_fatal(const std::function<void()> &f, const std::string &message) {
  // Named by the process, so that two runs of the suite at once keep apart.
  const std::string path =
      ::testing::TempDir() + "contingency_stdout." + std::to_string(::getpid()) + ".txt";
  // A file left under the same name by an earlier process must not be taken for this child's
  // output if the child fails to open its own.
  std::remove(path.c_str());
  auto child = [&] {
    // Redirection happens inside the child, so the parent's standard output is untouched. If it
    // fails, the abort comes without the expected message and the check below fails.
    if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::abort();
    f();
  };
  // The child has ended when this statement is done, so the file can be read after it and not
  // before.
  EXPECT_FATAL(child(), message);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::remove(path.c_str());
  return ss.str();
}

TEST(Conchi, WorkedTwoByTwo) {
  double a[] = {10, 20, 30, 40};
  // Expectations 12, 18, 28, 42 and every deviation 2 in size.
  EXPECT_NEAR(conchi(a, 2, 2), 4.0 / 12 + 4.0 / 18 + 4.0 / 28 + 4.0 / 42, 1e-12);
  EXPECT_NEAR(conchi(a, 2, 2), 0.7937, 1e-4);
  // The size is the root of 0.7937. The sign follows the first cell: 10 lies below its expectation
  // of 12. Swapping the columns, as in b, puts 20 above 18 and turns the sign.
  EXPECT_NEAR(z2x2(a), -0.8909, 1e-4);
  // The table must come back unchanged, as later calls use it again.
  EXPECT_EQ(a[0], 10.0);
  EXPECT_EQ(a[3], 40.0);
  double b[] = {20, 10, 40, 30};
  EXPECT_NEAR(z2x2(b), 0.8909, 1e-4);
  // z2x2 adds 1e-12 under the root. For the even table, where chi-square is 0, that leaves 1e-6.
  EXPECT_NEAR(z2x2(b) * z2x2(b), conchi(b, 2, 2) + 1e-12, 1e-12);
  double even[] = {5, 5, 5, 5};
  EXPECT_NEAR(z2x2(even), 1e-6, 1e-12);  // the offset keeps the root defined
}

TEST(Conchi, RectangularTable) {
  double a[] = {5, 1, 4, 2, 6, 3};  // 2 x 3
  const double rs[] = {10, 11}, cs[] = {7, 7, 7};
  double chi = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      // The margins of a are 10 and 11 by row and 7 for each column, so the first cell has 7 * 10
      // / 21 = 3.333.
      const double e = cs[j] * rs[i] / 21.0;
      chi += (a[i * 3 + j] - e) * (a[i * 3 + j] - e) / e;
    }
  EXPECT_NEAR(conchi(a, 2, 3), chi, 1e-12);
  ::testing::internal::CaptureStdout();
  const double v = conchiv(a, 2, 3);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(v, conchi(a, 2, 3));
}

TEST(Conchiv, PrintsOneLinePerCell) {
  double a[] = {10, 20, 30, 40};
  ::testing::internal::CaptureStdout();
  const double v = conchiv(a, 2, 2);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(v, conchi(a, 2, 2));
  // The last column is the deviation over the root of the expectation: -2 / sqrt(12) = -0.577. The
  // squares of that column add up to the statistic.
  EXPECT_EQ(out,
            "conchiv:    0    0    10.000    12.000      -2.000    -0.577 \n"
            "conchiv:    0    1    20.000    18.000       2.000     0.471 \n"
            "conchiv:    1    0    30.000    28.000       2.000     0.378 \n"
            "conchiv:    1    1    40.000    42.000      -2.000    -0.309 \n");
}

TEST(Conchi, NoDataIsFatal) {
  double zero[] = {0, 0, 0, 0};
  EXPECT_FATAL(conchi(zero, 2, 2), "(conchi) no data\n");
  EXPECT_FATAL(conchiv(zero, 2, 2), "(conchiv) no data\n");
  EXPECT_FATAL(z2x2(zero), "(z2x2) no data\n");
  double tiny[] = {0.0002, 0.0002, 0.0002, 0.0002};  // total below 0.001
  EXPECT_FATAL(conchi(tiny, 2, 2), "(conchi) no data\n");
}

TEST(Conchi, ZeroRowOrColumnPrintsTheTableThenEnds) {
  double zerorow[] = {0, 0, 3, 4};
  const std::string table = "    0.000     0.000 \n    3.000     4.000 \n";
  EXPECT_EQ(stdout_of_fatal([&] { conchi(zerorow, 2, 2); }, "(conchi) zero row or column sum\n"),
            "bad conchi\n" + table);
  // z2x2 is expected to fail with the message and printout of conchi, not with its own name.
  EXPECT_EQ(stdout_of_fatal([&] { z2x2(zerorow); }, "(conchi) zero row or column sum\n"), "bad conchi\n" + table);
  // conchiv has printed the cells before the failing one.
  double zerocol[] = {3, 0, 4, 0};
  EXPECT_EQ(stdout_of_fatal([&] { conchiv(zerocol, 2, 2); }, "(conchiv) zero row or column sum\n"),
            "conchiv:    0    0     3.000     3.000       0.000     0.000 \n"
            "bad conchi\n    3.000     0.000 \n    4.000     0.000 \n");
}

TEST(Chitest, UniformAndGivenProportions) {
  double a[] = {10, 10, 10};
  // Only the 0.0001 offsets contribute.
  EXPECT_NEAR(chitest(a, nullptr, 3), 3 * 1e-8 / 10.0001, 1e-15);
  // Scaled to the total of 30, the expectations are 30, 0 and 0, each plus 0.0001. The offset
  // avoids a division by zero, but each empty class then adds about 999980.
  double p[] = {1, 0, 0};
  const double first = (10 - 30.0001) * (10 - 30.0001) / 30.0001;
  const double empty = (10 - 0.0001) * (10 - 0.0001) / 0.0001;
  EXPECT_NEAR(chitest(a, p, 3), first + 2 * empty, 1e-6);
  EXPECT_NEAR(first, 13.33, 0.01);
  EXPECT_EQ(p[0], 1.0);  // the caller's proportions are not normalised in place

  double b[] = {3, 7};
  double q[] = {1, 3};  // unnormalised: scaled to the observed total
  const double e0 = 2.5 + 0.0001, e1 = 7.5 + 0.0001;
  EXPECT_NEAR(chitest(b, q, 2), (3 - e0) * (3 - e0) / e0 + (7 - e1) * (7 - e1) / e1, 1e-12);
}

TEST(Chitest, EmptyTotalsGiveZero) {
  double a[] = {0, 0, 0};
  double b[] = {1, 2, 3};
  double p[] = {0, 0, 0};
  // Here the observed total is 0; in the next call it is the sum of the proportions.
  EXPECT_EQ(chitest(a, nullptr, 3), 0.0);
  EXPECT_EQ(chitest(b, p, 3), 0.0);
}

TEST(Medchi, WorkedValues) {
  int n0 = -1, n1 = -1;
  double tail = -1.0;
  // Halves (0, 0) and (1, 1) give the table 2 0 / 0 2, with chi-square 4. The tail is the normal
  // one at its root, 2.
  int cls[] = {0, 0, 1, 1};
  EXPECT_NEAR(medchi(cls, 4, &n0, &n1, &tail), 4.0, 1e-12);
  EXPECT_EQ(n0, 2);
  EXPECT_EQ(n1, 2);
  EXPECT_NEAR(tail, ntail(2.0), 1e-9);
  EXPECT_NEAR(tail, 0.02275, 1e-5);

  int skip[] = {0, 2, 1, 0, 1};  // the 2 is skipped: first half (0, 1), table all ones
  EXPECT_NEAR(medchi(skip, 5, &n0, &n1, &tail), 0.0, 1e-12);
  EXPECT_EQ(n0, 2);
  EXPECT_EQ(n1, 2);
  EXPECT_NEAR(tail, 0.5, 1e-6);

  // Without the -1 the second half is (0, 1, 1), so the rows of t are 2 1 and 1 2.
  int odd[] = {0, -1, 1, 0, 0, 1, 1};  // m = 3: first half (0, 1, 0)
  double t[] = {2, 1, 1, 2};
  EXPECT_NEAR(medchi(odd, 7, &n0, &n1, &tail), conchi(t, 2, 2), 1e-12);
  EXPECT_EQ(n0, 3);
  EXPECT_EQ(n1, 3);
}

TEST(Medchi, MissingClassIsNeutral) {
  int n0 = -1, n1 = -1;
  double tail = -1.0;
  // Dropping the 5 leaves only class 1. A table with an empty class is fatal in conchi, yet the
  // answer here must be a neutral 0 with tail 1.
  int cls[] = {1, 1, 5, 1};
  EXPECT_EQ(medchi(cls, 4, &n0, &n1, &tail), 0.0);
  EXPECT_EQ(tail, 1.0);
  EXPECT_EQ(n0, 0);
  EXPECT_EQ(n1, 3);
}

TEST(Ks2, WorkedValues) {
  int n0 = -1, n1 = -1;
  double tail = -1.0;
  int cls[] = {0, 0, 1, 1};
  // D is 1 and en = sqrt(2 * 2 / 4) = 1, so the result is (1 + 0.12 + 0.11 / 1) * 1 = 1.23.
  EXPECT_NEAR(ks2(cls, 4, &n0, &n1, &tail), 1.23, 1e-12);
  EXPECT_EQ(n0, 2);
  EXPECT_EQ(n1, 2);
  EXPECT_NEAR(tail, probks(1.23), 1e-15);
  EXPECT_NEAR(tail, 0.09703, 1e-5);

  int skip[] = {0, 3, 0, -1, 1, 1};
  EXPECT_NEAR(ks2(skip, 6, &n0, &n1, &tail), 1.23, 1e-12);

  // Interleaved: D = 1/2 with n0 = n1 = 2.
  int mixed[] = {0, 1, 1, 0};
  EXPECT_NEAR(ks2(mixed, 4, &n0, &n1, &tail), 0.5 * 1.23, 1e-12);
  // Unequal classes: D = 2/3 after the first two zeros; en = sqrt(6/5).
  int uneq[] = {0, 0, 1, 0, 1};
  const double en = std::sqrt(6.0 / 5.0);
  EXPECT_NEAR(ks2(uneq, 5, &n0, &n1, &tail), (en + 0.12 + 0.11 / en) * (2.0 / 3.0), 1e-12);
}

TEST(Ks2, ShortOrOneClassIsNeutral) {
  int n0 = -7, n1 = -7;
  double tail = -1.0;
  int one[] = {0};
  EXPECT_EQ(ks2(one, 1, &n0, &n1, &tail), 0.0);
  EXPECT_EQ(tail, 1.0);
  EXPECT_EQ(n0, -7);  // left as the caller had them
  EXPECT_EQ(n1, -7);
  int same[] = {0, 0, 0};
  tail = -1.0;
  EXPECT_EQ(ks2(same, 3, &n0, &n1, &tail), 0.0);
  EXPECT_EQ(tail, 1.0);
  EXPECT_EQ(n0, 3);
  EXPECT_EQ(n1, 0);
}

TEST(Probks, Values) {
  EXPECT_EQ(probks(0.0), 1.0);
  EXPECT_EQ(probks(0.02), 1.0);  // the series does not settle within 100 terms
  EXPECT_NEAR(probks(1.0), 0.26999967, 1e-8);
  // The next term of the series is 2 exp(-72), far below the tolerance. At 30 even the first, 2
  // exp(-1800), underflows to 0.
  EXPECT_NEAR(probks(2.0), 2 * std::exp(-8.0) - 2 * std::exp(-32.0), 1e-15);
  EXPECT_EQ(probks(30.0), 0.0);
}

}  // namespace
