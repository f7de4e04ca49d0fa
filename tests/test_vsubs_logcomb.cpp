// Log-combinatorics, powers, rounding, primes, digit codes and packed reverse complements.
#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "testing.h"
#include "vsubs.h"

namespace {

using V = std::vector<double>;
using IV = std::vector<int>;
const double kInf = std::numeric_limits<double>::infinity();

// Zero ends the process with the same message as a negative argument, but NaN has to pass through
// the check and come out as NaN.
TEST(VsubsLogcomb, Log2) {
  EXPECT_EQ(KVlog2(8.0), 3.0);
  EXPECT_EQ(KVlog2(0.5), -1.0);
  EXPECT_TRUE(std::isnan(KVlog2(std::nan(""))));
  EXPECT_FATAL(KVlog2(0.0), "(KVlog2) negative argument\n");
  EXPECT_FATAL(KVlog2(-3.0), "(KVlog2) negative argument\n");
  // vlog2 checks first with its own message.
  double neg = -1.0, out;
  EXPECT_FATAL(vlog2(&out, &neg, 1), "(vlog2): negative or zero value -1\n");
}

TEST(VsubsLogcomb, LogFactorialsAndBinomials) {
  EXPECT_EQ(logfac(0), 0.0);
  EXPECT_EQ(logfac(1), 0.0);
  EXPECT_DOUBLE_EQ(logfac(5), std::log(120.0));
  EXPECT_EQ(logfac(5), std::lgamma(6.0));
  EXPECT_DOUBLE_EQ(log2fac(3), std::log2(6.0));
  EXPECT_EQ(log2fac(3), std::lgamma(4.0) / 0.6931471805599453);
  EXPECT_DOUBLE_EQ(logbino(5, 2), std::log(10.0));
  // The exact comparison fixes the grouping as well as the formula. Subtracting the two log
  // factorials one at a time could round differently.
  EXPECT_EQ(logbino(5, 2), logfac(5) - (logfac(3) + logfac(2)));
  // lgamma is +inf at the pole, and subtracting that gives -inf, the logarithm of a zero count.
  EXPECT_EQ(logbino(3, 5), -kInf);  // logfac(-2) is at a pole of lgamma
}

// The arguments are the population n, the marked items a, the draws m and the marked items drawn
// k. Impossible outcomes return -1e30 rather than -inf. In the last such row, 9 draws from 10
// items with only 7 unmarked must take at least 2 marked ones, so k = 1 cannot happen.
TEST(VsubsLogcomb, HypergeometricLogProbability) {
  struct {
    int n, a, m, k;
  } impossible[] = {{10, 3, 4, 4}, {10, 3, 4, -1}, {10, 5, 2, 3}, {10, 3, 9, 1}};
  for (const auto &t : impossible) EXPECT_EQ(loghprob(t.n, t.a, t.m, t.k), -1e30) << t.a << " " << t.m << " " << t.k;
  // C(7,4) = 35 ways draw no marked item, out of C(10,4) = 210.
  EXPECT_NEAR(loghprob(10, 3, 4, 0), std::log(35.0 / 210.0), 1e-12);
  EXPECT_EQ(loghprob(10, 3, 4, 1), logbino(3, 1) + logbino(7, 3) - logbino(10, 4));
  // The probabilities of all possible k sum to 1.
  double total = 0.0;
  // For k = 0 to 3 the counts are 35, 105, 63 and 7, which add up to 210.
  for (int k = 0; k <= 3; ++k) total += std::exp(loghprob(10, 3, 4, k));
  EXPECT_NEAR(total, 1.0, 1e-12);
}

// For {2, 1, 1} the coefficient is 4!/(2! 1! 1!) = 12, built as C(4,2) * C(2,1) = 6 * 2. Counts
// that are all zero, or no counts at all, give ln 1 = 0.
TEST(VsubsLogcomb, LogMultinomial) {
  IV c = {2, 1, 1};
  EXPECT_DOUBLE_EQ(logmultinom(c.data(), 3), std::log(12.0));
  EXPECT_EQ(logmultinom(c.data(), 3), logbino(4, 2) + logbino(2, 1));
  IV single = {7}, zeros = {0, 0, 0};
  EXPECT_EQ(logmultinom(single.data(), 1), 0.0);
  EXPECT_EQ(logmultinom(zeros.data(), 3), 0.0);
  EXPECT_EQ(logmultinom(c.data(), 0), 0.0);
}

// Returns ln(e^x + e^y) by factoring out the larger term, so only the difference of the arguments
// is exponentiated. For 0 and -60, e^-60 is too small to change 1.0 and the result is exactly 0.
// Equal infinities need care, because their difference is NaN.
TEST(VsubsLogcomb, AddLog) {
  EXPECT_EQ(addlog(0, 0), std::log(2.0));
  EXPECT_EQ(addlog(0, -60), 0.0);
  EXPECT_EQ(addlog(-60, 0), 0.0);
  EXPECT_EQ(addlog(std::log(3.0), std::log(5.0)), std::log(std::exp(std::log(3.0) - std::log(5.0)) + 1.0) + std::log(5.0));
  EXPECT_DOUBLE_EQ(addlog(std::log(3.0), std::log(5.0)), std::log(8.0));
  EXPECT_EQ(addlog(1000, 1000), std::log(2.0) + 1000);  // no overflow
  EXPECT_EQ(addlog(-kInf, -kInf), -kInf);  // ln(0 + 0), where -inf - -inf is NaN
  EXPECT_EQ(addlog(kInf, kInf), kInf);
  EXPECT_EQ(addlog(-kInf, 2.0), 2.0);
}

TEST(VsubsLogcomb, LogWeightedDot) {
  V x = {0, 0.5}, y = {0, 1};
  EXPECT_EQ(vldot(x.data(), y.data(), 2), 0.0);
  V w = {2, 1e-19, 3}, z = {std::exp(1.0), 0.5, 1};
  // Each y value has 1e-20 added before its logarithm is taken. The middle term, about -7e-20, is
  // too small to change a sum near 2, so the expected value leaves it out.
  EXPECT_EQ(vldot(w.data(), z.data(), 3), 2 * std::log(std::exp(1.0) + 1e-20) + 3 * std::log(1.0 + 1e-20));
  EXPECT_EQ(vldot(w.data(), z.data(), 0), 0.0);
  V bad = {-1, 1};
  // The weight paired with -1 is 0, yet the call still ends the process, so a zero weight does not
  // excuse a bad value.
  EXPECT_FATAL(vldot(x.data(), bad.data(), 2), "(vlog): negative or zero value -1\n");
  V tiny = {-1e-20, 1};
  // Here the added 1e-20 cancels the input exactly, which is why the message reports 0 rather than
  // a tiny negative number.
  EXPECT_FATAL(vldot(x.data(), tiny.data(), 2), "(vlog): negative or zero value 0\n");
}

TEST(VsubsLogcomb, PowersOfTenAndHalfLives) {
  EXPECT_NE(pow10(2), 100.0);
  EXPECT_EQ(pow10(2), 100.00000000000004);
  EXPECT_EQ(pow10(1.0), 10.000000000000002);
  EXPECT_EQ(pow10(0), 1.0);
  // The library's definition runs for a variable argument too.
  volatile double two = 2.0;
  EXPECT_EQ(pow10(two), 100.00000000000004);
  // The results match ln(0.5) / ln(x), the number of steps after which repeated multiplication by
  // x halves a quantity. For x = 1 the divisor is 0, giving -inf.
  EXPECT_EQ(hlife(0.5), 1.0);
  EXPECT_EQ(hlife(0.25), 0.5);
  EXPECT_EQ(hlife(1.0), -kInf);
}

TEST(VsubsLogcomb, RoundingToNearestEven) {
  struct {
    double x;
    int want;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-0.7, -1}, {1e9, 1000000000}};
  for (const auto &t : cases) EXPECT_EQ(nnint(t.x), t.want) << t.x;
  V b = {2.5, 3.5, -2.5};
  IV a(4, 9);
  fixit(a.data(), b.data(), 3);
  EXPECT_EQ(a, (IV{2, 4, -2, 9}));
  // The current rounding mode decides.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  // The result is stored before the mode is restored, so the assertion itself runs under normal
  // rounding. Leaving FE_UPWARD set would disturb later floating-point tests on this thread.
  const int up = nnint(2.1);
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(up, 3);
}

// ifall multiplies n by n-1, n-2 and so on for the given number of factors: 5 * 4 = 20, and -2 *
// -3 = 6. No factors gives 1, and a run that passes through 0, as for (3, 5), gives 0.
TEST(VsubsLogcomb, IntegerPowersAndFallingFactorials) {
  EXPECT_EQ(ipow2(10), 1024);
  EXPECT_EQ(ipow2(0), 1);
  EXPECT_EQ(ipow2(-1), 0);  // 0.5 goes to the even neighbour
  EXPECT_EQ(ipow2(-2), 0);
  EXPECT_EQ(ipow2(30), 1 << 30);
  EXPECT_EQ(ifall(5, 2), 20);
  EXPECT_EQ(ifall(5, 0), 1);
  EXPECT_EQ(ifall(5, -3), 1);
  EXPECT_EQ(ifall(3, 5), 0);
  EXPECT_EQ(ifall(-2, 2), 6);
  EXPECT_EQ(ifall(1 << 16, 2), -65536);  // 65536 * 65535 wraps
}

TEST(VsubsLogcomb, Primes) {
  for (long n : {-7L, 0L, 1L, 4L, 9L, 25L, 49L, 91L, 1000000L}) EXPECT_EQ(isprime(n), 0) << n;
  for (long n : {2L, 3L, 5L, 7L, 97L, 7919L, 2147483647L}) EXPECT_EQ(isprime(n), 1) << n;
  // The root is rounded, not truncated, and the divisor at the root itself is tried.
  EXPECT_EQ(isprime(1000003L * 1000003L), 0);
  EXPECT_EQ(isprime(1000003L * 1000033L), 0);
  // The search includes its starting point, so 29 returns 29, and any start below 2 gives 2.
  EXPECT_EQ(nextprime(24), 29);
  EXPECT_EQ(nextprime(29), 29);
  EXPECT_EQ(nextprime(-5), 2);
  EXPECT_EQ(nextprime(90), 97);
}

TEST(VsubsLogcomb, HeapProbe) {
  void *before = topheap();
  EXPECT_NE(before, nullptr);
  EXPECT_NE(before, reinterpret_cast<void *>(-1));
}

// The first digit is the most significant: (1 * 10 + 2) * 10 + 3 = 123. Decoding fills the digits
// and returns their sum, 6. If the code has more digits than requested, the leading ones are lost,
// so 1234 in three places gives 2, 3, 4 and the sum 9.
TEST(VsubsLogcomb, FixedRadixCodes) {
  IV d = {1, 2, 3};
  EXPECT_EQ(kodeitb(d.data(), 3, 10), 123);
  EXPECT_EQ(kodeitb(d.data(), 0, 10), 0);
  IV out(3, -1);
  EXPECT_EQ(dekodeitb(out.data(), 123, 3, 10), 6);
  EXPECT_EQ(out, (IV{1, 2, 3}));
  EXPECT_EQ(dekodeitb(out.data(), 1234, 3, 10), 9);
  EXPECT_EQ(out, (IV{2, 3, 4}));
  IV bits = {1, 0, 1, 1};
  EXPECT_EQ(kodeitb(bits.data(), 4, 2), 11);
  IV back(4);
  EXPECT_EQ(dekodeitb(back.data(), 11, 4, 2), 3);
  EXPECT_EQ(back, bits);
  // No overflow test in the fixed radix: the code wraps.
  IV big(11, 9);
  // The expected value is the low 32 bits of eleven nines, 1215752191.
  EXPECT_EQ(kodeitb(big.data(), 11, 10), static_cast<int>(99999999999LL & 0xffffffffLL));
}

// Each step multiplies by the base of the digit being added: (1 * 3 + 0) * 2 + 1 = 7. The bases 2,
// 3 and 2 allow 12 codes, which the loop below covers completely.
TEST(VsubsLogcomb, MixedRadixCodes) {
  IV d = {1, 0, 1}, bases = {2, 3, 2};
  EXPECT_EQ(kodeitbb(d.data(), 3, bases.data()), 7);
  IV out(3, -1);
  EXPECT_EQ(dekodeitbb(out.data(), 7, 3, bases.data()), 2);
  EXPECT_EQ(out, d);
  // Every code of the radix round-trips.
  IV digits(3);
  for (int code = 0; code < 12; ++code) {
    dekodeitbb(digits.data(), code, 3, bases.data());
    EXPECT_EQ(kodeitbb(digits.data(), 3, bases.data()), code);
  }
  IV negdigit = {1, -5, 0};
  // The running code becomes 1 * 3 - 5 = -2 at the second digit, and a negative code is reported
  // as overflow.
  EXPECT_FATAL(kodeitbb(negdigit.data(), 3, bases.data()), "(kodeitbb) overflow\n");
  IV huge(10, 99), hugebases(10, 100);
  // Digits of 99 in base 100 pass INT_MAX at the fifth digit, so the check has to work before all
  // ten are used.
  EXPECT_FATAL(kodeitbb(huge.data(), 10, hugebases.data()), "(kodeitbb) overflow\n");
}

TEST(VsubsLogcomb, PackedReverseComplements) {
  // ACG (0, 1, 2) packed as 0b000110 becomes CGT (1, 2, 3), 0b011011.
  EXPECT_EQ(irevcomp(6, 3), 27);
  EXPECT_EQ(lrevcomp(6L, 3), 27L);
  EXPECT_EQ(irevcomp(27, 3), 6);
  // Bits above the used pairs are ignored.
  EXPECT_EQ(irevcomp(6 | (1 << 20), 3), 27);
  EXPECT_EQ(irevcomp(12345, 0), 0);
  // Sixteen A's become sixteen T's: every bit set, a negative int.
  EXPECT_EQ(irevcomp(0, 16), -1);
  EXPECT_EQ(lrevcomp(0L, 32), -1L);
  // A then fifteen T's (0b00 then all ones) becomes fifteen A's then T: the value 3.
  EXPECT_EQ(irevcomp(0x3fffffff, 16), 3);
  // Applying the operation twice restores the value, and a full length of 16 makes every bit take
  // part.
  EXPECT_EQ(irevcomp(irevcomp(0x1234abcd, 16), 16), 0x1234abcd);
  EXPECT_EQ(lrevcomp(lrevcomp(0x1234abcd5678ef01L, 32), 32), 0x1234abcd5678ef01L);
  // The limits follow from two bits per base: 16 bases fill a 32-bit int and 32 fill a 64-bit
  // long.
  EXPECT_FATAL(irevcomp(0, 17), "stringlen > 16\n");
  EXPECT_FATAL(lrevcomp(0L, 33), "stringlen > 32\n");
}

}  // namespace
