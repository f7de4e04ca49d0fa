// Flat matrices, 2-D arrays and the text printers.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "testing.h"
#include "vsubs.h"

// Under AddressSanitizer, let an impossible allocation return null, as the plain library
// sees it, so that the checked allocation reports it.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using V = std::vector<double>;
using IV = std::vector<int>;

// An n by n matrix is stored row after row, so diagonal entry i sits at i * (n + 1): indices 0 and
// 3 here. An empty matrix has trace 0, and none of these calls may change the input.
TEST(VsubsMatrices, SquareMatrixDiagonalsAndSums) {
  V a = {1, 2, 3, 4}, d(2), r(2), c(2);
  getdiag(d.data(), a.data(), 2);
  EXPECT_EQ(d, (V{1, 4}));
  EXPECT_EQ(trace(a.data(), 2), 5.0);
  EXPECT_EQ(trace(a.data(), 0), 0.0);
  rowsum(a.data(), r.data(), 2);
  EXPECT_EQ(r, (V{3, 7}));
  colsum(a.data(), c.data(), 2);
  EXPECT_EQ(c, (V{4, 6}));
  EXPECT_EQ(a, (V{1, 2, 3, 4}));
}

TEST(VsubsMatrices, SetDiagonalAndIdentityOverwriteEveryEntry) {
  V a(9, 7.5);
  setidmat(a.data(), 3);
  EXPECT_EQ(a, (V{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  V b(4, -1.0), diag = {2, 3};
  setdiag(b.data(), diag.data(), 2);
  EXPECT_EQ(b, (V{2, 0, 0, 3}));
}

TEST(VsubsMatrices, RectangularRowAndColumnSums) {
  // m is the length of a row and n the number of rows.
  V a = {1, 2, 3, 4, 5, 6}, rr(2, 9.0), cc(3, 9.0);
  // The row length comes before the row count, the opposite of transpose below. The sums are 1+2+3
  // and 4+5+6; swapping the two arguments would add up pairs instead.
  rrsum(a.data(), rr.data(), 3, 2);
  EXPECT_EQ(rr, (V{6, 15}));
  ccsum(a.data(), cc.data(), 3, 2);
  EXPECT_EQ(cc, (V{5, 7, 9}));
  // The sums start from 0.0 whatever the output held.
  V one = {1e-16, 1e-16, 1.0}, s(1, 1.0);
  rrsum(one.data(), s.data(), 3, 1);
  // Adding from the left matters: the two small terms together are large enough to move 1.0 to the
  // next double, while adding 1e-16 to 1.0 twice leaves exactly 1.0.
  EXPECT_EQ(s[0], (1e-16 + 1e-16) + 1.0);
}

// The dimensions describe the input, so entry (i, j) moves from i * 3 + j to j * 2 + i. In place,
// the 4 from index 3 lands on index 1, where the 2 still has to be read, so direct copying over
// the input would lose it. The second in-place call passes the swapped shape to get back to the
// start.
TEST(VsubsMatrices, TransposeIntoAnotherArrayAndInPlace) {
  V a = {1, 2, 3, 4, 5, 6}, t(6, 0.0);
  transpose(t.data(), a.data(), 2, 3);
  EXPECT_EQ(t, (V{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(a, (V{1, 2, 3, 4, 5, 6}));
  transpose(a.data(), a.data(), 2, 3);
  EXPECT_EQ(a, (V{1, 4, 2, 5, 3, 6}));
  transpose(a.data(), a.data(), 3, 2);
  EXPECT_EQ(a, (V{1, 2, 3, 4, 5, 6}));
}

// Each update adds or subtracts a[i] * a[j] on top of what the matrix already holds. It therefore
// has to be zeroed before the first addition, and two subtractions undo two additions.
TEST(VsubsMatrices, OuterProductUpdates) {
  V out(4, 0.0), a = {1, 2};
  addouter(out.data(), a.data(), 2);
  EXPECT_EQ(out, (V{1, 2, 2, 4}));
  addouter(out.data(), a.data(), 2);
  EXPECT_EQ(out, (V{2, 4, 4, 8}));
  subouter(out.data(), a.data(), 2);
  subouter(out.data(), a.data(), 2);
  EXPECT_EQ(out, (V{0, 0, 0, 0}));
}

// The caller owns each array and releases it with the function for its element type, passing the
// same row count. The release functions take the address of the pointer so that they can set it to
// null, which makes a repeated free2D harmless.
TEST(VsubsArrays2D, CreationFillsAndRelease) {
  double **x = initarray_2Ddouble(2, 3, -1.0);
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(x[r][j], -1.0);
  free2D(&x, 2);
  EXPECT_EQ(x, nullptr);
  free2D(&x, 2);  // already released: nothing to do

  double **z = initarray_2Ddouble(2, 2, -0.0);  // -0.0 equals 0.0: no fill, rows stay +0.0
  for (int r = 0; r < 2; ++r)
    for (int j = 0; j < 2; ++j) EXPECT_FALSE(std::signbit(z[r][j]));
  free2D(&z, 2);

  int **ia = initarray_2Dint(3, 2, 4);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(ia[r][0] + ia[r][1], 8);
  // The bounds may be smaller than the array. One column is cleared here, so the second keeps its
  // 4.
  iclear2D(&ia, 3, 1, -2);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(ia[r][0], -2);
    EXPECT_EQ(ia[r][1], 4);
  }
  free2Dint(&ia, 3);
  EXPECT_EQ(ia, nullptr);

  long **la = initarray_2Dlong(2, 2, -7);
  EXPECT_EQ(la[1][1], -7L);
  free2Dlong(&la, 2);
  EXPECT_EQ(la, nullptr);

  double **c = initarray_2Ddouble(2, 3, 0.0);
  clear2D(&c, 2, 2, 5.0);
  EXPECT_EQ(c[0][1], 5.0);
  EXPECT_EQ(c[1][1], 5.0);
  EXPECT_EQ(c[1][2], 0.0);
  free2D(&c, 2);

  double *d = static_cast<double *>(std::calloc(3, sizeof(double)));
  free_darray(&d);
  EXPECT_EQ(d, nullptr);
  int *i = static_cast<int *>(std::calloc(3, sizeof(int)));
  free_iarray(&i);
  EXPECT_EQ(i, nullptr);
}

TEST(VsubsArrays2D, AllocationFailureNamesTheCount) {
  volatile int rows = -3;
  EXPECT_FATAL(initarray_2Dint(rows, 2, 0), "Unable to allocate -3 unit(s) for item \n");
  // Here the row count is valid and the column count is -3, so the failure comes from allocating a
  // row. The message still shows the signed count that was asked for.
  EXPECT_FATAL(initarray_2Ddouble(2, rows, 0.0), "Unable to allocate -3 unit(s) for item \n");
}

TEST(VsubsArrays2D, RowwiseCopiesSumsAndDifferences) {
  double **a = initarray_2Ddouble(2, 2, 0.0);
  double **b = initarray_2Ddouble(2, 2, 0.0);
  a[0][0] = 1, a[0][1] = 2, a[1][0] = 3, a[1][1] = 4;
  // copyarr2D takes its source first, whereas the sum and difference functions take their output
  // first.
  copyarr2D(a, b, 2, 2);
  EXPECT_EQ(b[1][0], 3.0);
  // The output is also the first operand, so b becomes twice a. The subtraction after it then
  // writes over its second operand and must restore a.
  plus2D(b, b, a, 2, 2);
  EXPECT_EQ(b[0][1], 4.0);
  EXPECT_EQ(b[1][1], 8.0);
  minus2D(a, b, a, 2, 2);  // a = b - a = the original a
  EXPECT_EQ(a[1][0], 3.0);
  V s(2, 9.0);
  // The sums run down the columns, 1 + 3 and 2 + 4, and replace the 9.0 filler.
  sum2D(s.data(), a, 2, 2);
  EXPECT_EQ(s, (V{4, 6}));
  free2D(&a, 2);
  free2D(&b, 2);

  int **p = initarray_2Dint(1, 2, 5);
  int **q = initarray_2Dint(1, 2, 2);
  plus2Dint(p, p, q, 1, 2);
  EXPECT_EQ(p[0][0], 7);
  minus2Dint(q, q, p, 1, 2);
  EXPECT_EQ(q[0][1], -5);
  free2Dint(&p, 1);
  free2Dint(&q, 1);
}

// Runs f with standard output redirected and returns the text it printed. GoogleTest allows one
// stdout capture at a time, so calls must not be nested.
std::string captured(const std::function<void()> &f) {
  ::testing::internal::CaptureStdout();
  f();
  // printf text may still sit in the stdio buffer, so it is pushed out before the capture is read.
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Each value takes nine characters with three decimals and then a space, so five values fill 50
// characters. A row that continues adds two spaces and three dots before the newline. printmat
// behaves like printmatw with a width of 5.
TEST(VsubsPrinting, MatrixLayout) {
  V seven = {1, 2, 3, 4, 5, 6, 7};
  const std::string first = "    1.000     2.000     3.000     4.000     5.000   ...\n";
  const std::string second = "    6.000     7.000 \n";
  EXPECT_EQ(captured([&] { printmatw(seven.data(), 1, 7, 5); }), first + second);
  EXPECT_EQ(captured([&] { printmat(seven.data(), 1, 7); }), first + second);
  // Five values fit exactly, so the expected line is the first 50 characters without the
  // continuation mark.
  EXPECT_EQ(captured([&] { printmat(seven.data(), 1, 5); }), first.substr(0, 50) + "\n");

  V twelve(12);
  for (int i = 0; i < 12; ++i) twelve[i] = i + 1;
  EXPECT_EQ(captured([&] { printmat(twelve.data(), 2, 6); }),
            first + "    6.000 \n" +
                "    7.000     8.000     9.000    10.000    11.000   ...\n" + "   12.000 \n");
  // A row that fills its last line exactly gets no continuation.
  EXPECT_EQ(captured([&] { printmatw(twelve.data(), 2, 6, 3); }),
            "    1.000     2.000     3.000   ...\n    4.000     5.000     6.000 \n"
            "    7.000     8.000     9.000   ...\n   10.000    11.000    12.000 \n");
  // A width below 1 keeps each row on one line.
  EXPECT_EQ(captured([&] { printmatw(seven.data(), 1, 3, 0); }), "    1.000     2.000     3.000 \n");
}

// The l variants print nine decimals in 15 columns. printmatwf uses the caller's format as it
// stands, so "[%g]" prints no space after a value, and a null format falls back to the default
// layout.
TEST(VsubsPrinting, MatrixFormats) {
  V a = {1.5, -2};
  EXPECT_EQ(captured([&] { printmatl(a.data(), 1, 2); }), "    1.500000000    -2.000000000 \n");
  EXPECT_EQ(captured([&] { printmatwl(a.data(), 1, 2, 1); }), "    1.500000000   ...\n   -2.000000000 \n");
  char fmt[] = "[%g]";
  EXPECT_EQ(captured([&] { printmatwf(a.data(), 2, 1, 1, fmt); }), "[1.5]\n[-2]\n");
  EXPECT_EQ(captured([&] { printmatwf(a.data(), 1, 2, 5, nullptr); }), "    1.500    -2.000 \n");

  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  printmatwfile(a.data(), 1, 2, 1, f);
  printmatfile(a.data(), 2, 1, f);
  // C requires a repositioning call between writing and reading on the same stream. This one also
  // returns to the start so that both matrices are read back.
  std::rewind(f);
  char buf[256] = {0};
  const std::size_t got = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, got), "    1.500   ...\n   -2.000 \n    1.500 \n   -2.000 \n");
}

// Integers take five columns and a space, ten to a line by default, with the same continuation
// rule as the double printers. printimatl widens the field to ten columns, which -123456789 fills
// exactly.
TEST(VsubsPrinting, IntegerMatrices) {
  IV ten(11);
  for (int i = 0; i < 11; ++i) ten[i] = i * 11;
  std::string line;
  for (int i = 0; i < 10; ++i) {
    char field[16];
    std::snprintf(field, sizeof field, "%5d ", i * 11);
    line += field;
  }
  EXPECT_EQ(captured([&] { printimat(ten.data(), 1, 10); }), line + "\n");
  EXPECT_EQ(captured([&] { printimat(ten.data(), 1, 11); }), line + "  ...\n  110 \n");
  EXPECT_EQ(captured([&] { printimatw(ten.data(), 1, 3, 2); }), "    0    11   ...\n   22 \n");
  IV big = {-123456789, 7};
  EXPECT_EQ(captured([&] { printimatl(big.data(), 1, 2); }), "-123456789          7 \n");
}

// A length that is a multiple of the width ends after its last full piece, with no blank line. An
// empty string prints nothing, not even a newline, and a width of 0 prints the whole string on one
// line.
TEST(VsubsPrinting, LongStringsInPieces) {
  char twelve[] = "abcdefghijkl", ten[] = "abcdefghij", empty[] = "";
  EXPECT_EQ(captured([&] { printstring(twelve, 5); }), "abcde\nfghij\nkl\n");
  EXPECT_EQ(captured([&] { printstring(ten, 5); }), "abcde\nfghij\n");
  EXPECT_EQ(captured([&] { printstring(empty, 5); }), "");
  EXPECT_EQ(captured([&] { printstring(ten, 0); }), "abcdefghij\n");
}

}  // namespace
