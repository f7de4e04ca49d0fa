// Element-wise vector operations, fills, clipping, conversion and recoding.
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "testing.h"
#include "vsubs.h"

namespace {

using V = std::vector<double>;
using IV = std::vector<int>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Exact comparison that also accepts NaN against NaN and tells the signed zeros apart.
void expect_same(const V &got, const V &want) {
  // A failed ASSERT returns from this helper alone, not from the calling test. That is enough to
  // keep the loop from indexing past the shorter vector.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "index " << i;
    } else {
      EXPECT_EQ(got[i], want[i]) << "index " << i;
      // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit needs its own comparison.
      EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << "sign at index " << i;
    }
  }
}

// One row of the vector-vector table. The arguments of op are the output, the two inputs and the
// count, in that order.
struct BinaryCase {
  const char *name;
  std::function<void(double *, double *, double *, int)> op;
  V b, c, want;
};

// Each operation runs three times: into a separate array, over its first input and over its
// second. The special values follow IEEE rules, so inf * 0 gives NaN in the vvt row and NaN / 1
// stays NaN in the vvd row.
TEST(VsubsElementwise, VectorVectorArithmetic) {
  const BinaryCase cases[] = {
      {"vvp", vvp, {1, 2, 3}, {0.5, -2, kInf}, {1.5, 0, kInf}},
      {"vvm", vvm, {1, 2, 3}, {0.5, -2, 3}, {0.5, 4, 0}},
      {"vvt", vvt, {1, 2, kInf}, {0.5, -2, 0}, {0.5, -4, kNaN}},
      {"vvd", vvd, {1, 3, kNaN}, {4, -2, 1}, {0.25, -1.5, kNaN}},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    // Fresh copies are made for each run because the in-place calls overwrite their inputs. The
    // 99.0 filler matches no expected value, so a skipped element shows up.
    V b = t.b, c = t.c, a(3, 99.0);
    t.op(a.data(), b.data(), c.data(), 3);
    expect_same(a, t.want);
    // The output may be either input.
    V b1 = t.b, c1 = t.c;
    t.op(b1.data(), b1.data(), c1.data(), 3);
    expect_same(b1, t.want);
    V b2 = t.b, c2 = t.c;
    // With the output on the second input, both operands of an element must be read before its
    // slot is written. This matters most for vvm and vvd, where the operands cannot be exchanged.
    t.op(c2.data(), b2.data(), c2.data(), 3);
    expect_same(c2, t.want);
  }
}

TEST(VsubsElementwise, VectorScalarArithmeticInPlace) {
  V a = {1, -2, 0.5};
  vsp(a.data(), a.data(), 1.0, 3);
  expect_same(a, {2, -1, 1.5});
  vst(a.data(), a.data(), -2.0, 3);
  expect_same(a, {-4, 2, -3});
}

// The count must be tested before any element is looked at or written. For vvd the divisor array
// even contains a 0, which must not matter when the count is 0.
TEST(VsubsElementwise, CountOfZeroOrLessWritesNothing) {
  V a = {7, 7}, b = {1, 2}, c = {1, 0};
  vsp(a.data(), b.data(), 1.0, 0);
  vvd(a.data(), b.data(), c.data(), 0);
  vsqrt(a.data(), b.data(), -3);
  vclear(a.data(), 5.0, -1);
  expect_same(a, {7, 7});
  IV ia = {7, 7}, ib = {1, 2};
  ivsp(ia.data(), ib.data(), 1, 0);
  ivclear(ia.data(), 3, 0L);
  EXPECT_EQ(ia, (IV{7, 7}));
}

struct UnaryCase {
  const char *name;
  std::function<void(double *, double *, int)> op;
  V b, want;
};

// Each function runs into a separate array and then in place. vsqrt must turn -0.0 into +0.0,
// although the IEEE square root of -0.0 is -0.0, and expect_same would notice the sign. vlog10
// passes on the library results for 0 and -1, namely -inf and NaN, whereas vlog ends the process
// for such input.
TEST(VsubsElementwise, FunctionsOfOneVector) {
  const UnaryCase cases[] = {
      {"vsqrt", vsqrt, {4, 0, -0.0, kNaN}, {2, 0, 0, kNaN}},
      {"vinvert", vinvert, {4, -0.5, kInf, kNaN}, {0.25, -2, 0, kNaN}},
      {"vabs", vabs, {-0.0, -3, 2, -kInf}, {0, 3, 2, kInf}},
      {"vlog", vlog, {1, std::exp(2.0), kInf, kNaN}, {0, 2, kInf, kNaN}},
      {"vlog2", vlog2, {8, 0.5, 1, kNaN}, {3, -1, 0, kNaN}},
      {"vexp", vexp, {0, 1, -kInf, kNaN}, {1, std::exp(1.0), 0, kNaN}},
      {"vlog10", vlog10, {1000, 0.01, 0, -1}, {3, -2, -kInf, kNaN}},
      {"vcompl", vcompl, {0.25, 1, 2, kNaN}, {0.75, 0, -1, kNaN}},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    V b = t.b, a(b.size(), 99.0);
    t.op(a.data(), b.data(), static_cast<int>(b.size()));
    expect_same(a, t.want);
    t.op(b.data(), b.data(), static_cast<int>(b.size()));
    expect_same(b, t.want);
  }
}

// Computing 10^x as exp(x * ln 10) rounds differently from a direct power: 10^1 lands one
// representable double above 10 and 10^2 three above 100. An exponent of 0 is exact because exp(0)
// is 1. The exact comparisons fix these last digits, so moving to a more accurate power function
// would fail here.
TEST(VsubsElementwise, Pow10GoesThroughTheNaturalExponential) {
  V b = {1.0, 2.0, 0.0}, a(3);
  vpow10(a.data(), b.data(), 3);
  EXPECT_NE(a[0], 10.0);
  EXPECT_EQ(a[0], 10.000000000000002);
  EXPECT_NE(a[1], 100.0);
  EXPECT_EQ(a[1], 100.00000000000004);
  EXPECT_EQ(a[2], 1.0);
}

TEST(VsubsElementwise, ChecksEndTheProcessWithTheirMessages) {
  V zero3 = {1, 1, 1, 0, 1};
  V negzero3 = {1, 1, 1, -0.0, 1};
  V b(5, 1.0), a(5);
  EXPECT_FATAL(vvd(a.data(), b.data(), zero3.data(), 5), "(vvd): zero value in denominator\n");
  EXPECT_FATAL(vvd(a.data(), b.data(), negzero3.data(), 5), "(vvd): zero value in denominator\n");
  // Zero is the dividing case: vsqrt accepts it and rejects only values below it, while vinvert,
  // vlog and vlog2 reject it, and vinvert does so for -0.0 as well. The small value shows that the
  // message switches to exponent form.
  V neg = {-1}, zero = {0}, negzero = {-0.0}, small = {-2.5e-10};
  EXPECT_FATAL(vsqrt(a.data(), neg.data(), 1), "(vsqrt): negative value -1\n");
  EXPECT_FATAL(vsqrt(a.data(), small.data(), 1), "(vsqrt): negative value -2.5e-10\n");
  EXPECT_FATAL(vinvert(a.data(), negzero.data(), 1), "(vinvert): zero value\n");
  EXPECT_FATAL(vlog(a.data(), zero.data(), 1), "(vlog): negative or zero value 0\n");
  EXPECT_FATAL(vlog(a.data(), neg.data(), 1), "(vlog): negative or zero value -1\n");
  EXPECT_FATAL(vlog2(a.data(), zero.data(), 1), "(vlog2): negative or zero value 0\n");
  EXPECT_FATAL(vlog2(a.data(), neg.data(), 1), "(vlog2): negative or zero value -1\n");
}

TEST(VsubsElementwise, CheckStopsAtTheFirstBadElement) {
  // The output lives in memory shared with the death-test child, so the parent sees what
  // was written before the process ended: the elements before the bad one, and no others.
  void *mem = mmap(nullptr, 5 * sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure with MAP_FAILED rather than a null pointer.
  ASSERT_NE(mem, MAP_FAILED);
  double *a = static_cast<double *>(mem);
  for (int i = 0; i < 5; ++i) a[i] = 99.0;
  V b = {2, 6, 8, 1, 1}, c = {1, 2, 4, 0, 1};
  EXPECT_FATAL(vvd(a, b.data(), c.data(), 5), "(vvd): zero value in denominator\n");
  // The first three quotients are 2/1, 6/2 and 8/4. The zero divisor at index 3 ends the loop, so
  // slots 3 and 4 keep the 99.0 written by the parent.
  expect_same(V(a, a + 5), {2, 3, 2, 99, 99});
  munmap(mem, 5 * sizeof(double));
}

TEST(VsubsElementwise, Fills) {
  V a(4, 1.0);
  vclear(a.data(), -2.5, 3);
  expect_same(a, {-2.5, -2.5, -2.5, 1});
  vzero(a.data(), 4);
  expect_same(a, {0, 0, 0, 0});

  IV ia(3, 5);
  ivclear(ia.data(), -1, 2L);
  EXPECT_EQ(ia, (IV{-1, -1, 5}));
  ivzero(ia.data(), 3);
  EXPECT_EQ(ia, (IV{0, 0, 0}));

  std::vector<long> la(3, 5);
  // 2^40 does not fit in 32 bits, so a fill that passed through int would lose the value.
  lvclear(la.data(), 1L << 40, 3L);
  EXPECT_EQ(la, (std::vector<long>(3, 1L << 40)));

  unsigned char buf[5] = {'x', 'x', 'x', 'x', 'x'};
  cclear(buf, 'a', 3L);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 5), "aaaxx");  // no terminator

  char s1[] = "p", s2[] = "q";
  char *ptrs[3] = {s1, s2, s1};
  cpzero(ptrs, 2);
  EXPECT_EQ(ptrs[0], nullptr);
  EXPECT_EQ(ptrs[1], nullptr);
  EXPECT_EQ(ptrs[2], s1);
  EXPECT_STREQ(s2, "q");  // the strings themselves are left alone
}

// Results are taken modulo 2^32: INT_MAX + 1 becomes INT_MIN, and 2^30 * 4 = 2^32 becomes 0.
// Signed overflow is undefined in C++, so rewriting these operations with plain int arithmetic
// need not keep these results.
TEST(VsubsElementwise, IntegerArithmeticWrapsOnOverflow) {
  IV b = {1, INT_MAX, -5}, c = {2, 1, 5}, a(3);
  ivvp(a.data(), b.data(), c.data(), 3);
  EXPECT_EQ(a, (IV{3, INT_MIN, 0}));
  ivvm(a.data(), b.data(), c.data(), 3);
  EXPECT_EQ(a, (IV{-1, INT_MAX - 1, -10}));
  ivvm(c.data(), b.data(), c.data(), 3);  // in place on the second input
  EXPECT_EQ(c, (IV{-1, INT_MAX - 1, -10}));
  ivsp(b.data(), b.data(), 1, 3);
  EXPECT_EQ(b, (IV{2, INT_MIN, -4}));
  IV d = {3, -4, 1 << 30};
  ivst(d.data(), d.data(), 4, 3);
  EXPECT_EQ(d, (IV{12, -16, 0}));
}

// The order is: below lo gives lo, otherwise at or above hi gives hi, otherwise x itself. With lo
// = 2 and hi = 1, x = 1.5 is below lo and gives 2, while x = 2 is not below lo and gives 1.
TEST(VsubsElementwise, ClipTestsTheLowerBoundFirst) {
  struct {
    double x, lo, hi, want;
  } cases[] = {
      {0.5, 0, 1, 0.5}, {-1, 0, 1, 0}, {2, 0, 1, 1}, {0, 0, 1, 0}, {1, 0, 1, 1},
      // Crossed bounds: lo below lo, hi otherwise.
      {-1, 2, 1, 2}, {1.5, 2, 1, 2}, {2, 2, 1, 1}, {3, 2, 1, 1},
  };
  for (const auto &t : cases) EXPECT_EQ(clip(t.x, t.lo, t.hi), t.want) << t.x << " " << t.lo << " " << t.hi;
  // Both comparisons are false for NaN, so the value falls through unchanged. vclip treats NaN
  // differently.
  EXPECT_TRUE(std::isnan(clip(kNaN, 0, 1)));
}

TEST(VsubsElementwise, VectorClipping) {
  V b = {-1, 0.5, 2, kNaN}, a(4);
  vclip(a.data(), b.data(), 0, 1, 4);
  expect_same(a, {0, 0.5, 1, 1});  // a NaN element becomes hival
  // The result is as if each element were first raised to the lower bound and then lowered to the
  // upper one: -1 goes to 2 and then to 1. For the same element and bounds, clip returns 2.
  vclip(b.data(), b.data(), 2, 1, 4);  // crossed bounds: hival everywhere
  expect_same(b, {1, 1, 1, 1});

  IV ib = {-3, 4, 9}, ia(3);
  ivclip(ia.data(), ib.data(), 0, 5, 3);
  EXPECT_EQ(ia, (IV{0, 4, 5}));
  ivclip(ib.data(), ib.data(), 6, 2, 3);
  EXPECT_EQ(ib, (IV{2, 2, 2}));
}

TEST(VsubsElementwise, ConversionAndRecoding) {
  IV b = {3, -7, INT_MAX};
  V a(3);
  floatit(a.data(), b.data(), 3);
  // A double has 53 bits of precision, so INT_MAX converts exactly.
  expect_same(a, {3, -7, 2147483647.0});

  IV codes = {65, 66, 321};
  // int2c writes a terminator after the converted characters, so the buffer needs one byte more
  // than the count. The code 321 is 256 + 65, which leaves 'A'.
  char cc[4] = {'x', 'x', 'x', 'x'};
  int2c(cc, codes.data(), 3);
  EXPECT_STREQ(cc, "ABA");  // 321 keeps its low 8 bits
  char empty[2] = {'x', 'x'};
  int2c(empty, codes.data(), 0);
  EXPECT_STREQ(empty, "");
  char neg[2] = {'x', 'x'};
  int2c(neg, codes.data(), -4);  // a negative count writes only the terminator, at the start
  EXPECT_EQ(neg[0], '\0');
  EXPECT_EQ(neg[1], 'x');

  IV m = {-1, 2, -1, 0};
  mapit(m.data(), m.data(), 4, -1, 0);
  EXPECT_EQ(m, (IV{0, 2, 0, 0}));
  IV out(4, 7);
  // After the count come the value to replace and its replacement, so both 2s become 9. The
  // temporary input vector lives until the end of the full expression, which covers the call.
  mapit(out.data(), IV{1, 2, 3, 2}.data(), 4, 2, 9);
  EXPECT_EQ(out, (IV{1, 9, 3, 9}));

  IV src = {4, 2, 4, -4}, mk(4, 7);
  ismatch(mk.data(), src.data(), 4, 4);
  EXPECT_EQ(mk, (IV{1, 0, 1, 0}));
  // The output replaces the source, so each comparison must use the old element. Only the second
  // of {4, 2, 4, -4} equals 2 and becomes 1.
  ismatch(src.data(), src.data(), 4, 2);
  EXPECT_EQ(src, (IV{0, 1, 0, 0}));
}

}  // namespace
