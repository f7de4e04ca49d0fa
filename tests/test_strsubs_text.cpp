/*
 * Checks the small text helpers: nucleotide codes, number strings, case conversion, lookup,
 * printing and copying. The tests mostly compare tables of inputs with expected results, and they
 * also settle behaviour at the edges, such as codes out of range, empty strings and lengths past
 * the buffers. Two things matter to callers: several routines edit their argument in place, and
 * the number formatters hand back a buffer that the next call overwrites.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "strsubs.h"
#include "testing.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Writable copy of a text, for the routines that take char *.
struct Text {
  std::vector<char> buf;
  // The added terminator makes even an empty text a valid C string.
  explicit Text(const std::string &s) : buf(s.begin(), s.end()) { buf.push_back('\0'); }
  char *p() { return buf.data(); }
};

}  // namespace

// The codes follow the order ACGT, so the complement of base i is base 3 - i: A (0) pairs with T
// (3), C (1) with G (2). base2num takes lower case as well, but compbase returns a lower-case
// letter unchanged.
TEST(Nucleotides, CodesAndComplements) {
  const char *bases = "ACGT";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(num2base(i), bases[i]);
    EXPECT_EQ(base2num(bases[i]), i);
    EXPECT_EQ(base2num(static_cast<char>(bases[i] + ('a' - 'A'))), i);
    EXPECT_EQ(compbase(bases[i]), bases[3 - i]);
  }
  EXPECT_EQ(num2base(4), '?');
  EXPECT_EQ(num2base(-1), '?');
  EXPECT_EQ(base2num('N'), -1);
  EXPECT_EQ(base2num('-'), -1);
  EXPECT_EQ(compbase('a'), 'a');
  EXPECT_EQ(compbase('N'), 'N');
}

// Lower case is complemented here, unlike in compbase: "aCgT" reversed is "TgCa", whose complement
// is "AcGt". Characters without a complement keep their identity but still change places.
TEST(Crevcomp, ReverseComplementKeepsCaseAndOtherCharacters) {
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"ACGTN", "NACGT"}, {"aCgT", "AcGt"}, {"", ""}, {"A-c\n", "\ng-T"}, {"GATTACA", "TGTAATC"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    Text in(c.in);
    std::vector<char> out(std::strlen(c.in) + 1, 'z');
    crevcomp(out.data(), in.p());
    EXPECT_STREQ(out.data(), c.out);
    // Runs after the two-buffer call because it overwrites the input that call reads.
    crevcomp(in.p(), in.p());  // in place
    EXPECT_STREQ(in.p(), c.out);
  }
}

TEST(Iub, TheSixteenCodes) {
  struct Case {
    char code;
    const char *bases;
  };
  const Case cases[] = {
      {'A', "A"},    {'C', "C"},    {'G', "G"},   {'T', "T"},   {'M', "AC"},  {'R', "AG"},
      {'W', "AT"},   {'S', "CG"},   {'Y', "CT"},  {'K', "GT"},  {'V', "ACG"}, {'H', "ACT"},
      {'D', "AGT"},  {'B', "CGT"},  {'N', "ACGT"}, {'X', "ACGT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    // Five bytes hold the longest answer, four bases and a terminator; the filler would show if
    // the terminator were missing.
    char aa[5] = "zzzz";
    EXPECT_EQ(iubdekode(aa, c.code), static_cast<int>(std::strlen(c.bases)));
    EXPECT_STREQ(aa, c.bases);
    EXPECT_EQ(isiub(c.code), 1);
    // A null output asks for the count alone.
    EXPECT_EQ(iubdekode(nullptr, c.code), static_cast<int>(std::strlen(c.bases)));
  }
  // Only the upper-case codes are known, so 'r', 'b' and 'n' fail. An unknown code still writes an
  // empty string.
  for (char c : {'r', 'U', 'E', 'b', 'n', '-', '\0'}) {
    SCOPED_TRACE(c);
    char aa[5] = "zzzz";
    EXPECT_EQ(iubdekode(aa, c), 0);
    EXPECT_STREQ(aa, "");
    EXPECT_EQ(isiub(c), 0);
  }
}

TEST(NumberStrings, FixedWidthDigits) {
  struct Case {
    int a, len, base;
    const char *out;
  };
  const Case cases[] = {
      {5, 4, 2, "0101"}, {1234, 2, 10, "34"}, {255, 2, 16, "??"}, {10, 1, 11, ":"},
      {0, 3, 10, "000"}, {7, 0, 10, ""},
  };
  for (const Case &c : cases) EXPECT_STREQ(int_string(c.a, c.len, c.base), c.out);
  EXPECT_EQ(std::string(int_string(1, 99, 10)), std::string(98, '0') + "1");

  // The result lives in a buffer the routine reuses, so it must be copied to survive another
  // binary_string call, and it is not the caller's to free.
  char *b = binary_string(6, 5);
  EXPECT_STREQ(b, "00110");
  char *i = int_string(42, 3, 10);
  EXPECT_STREQ(b, "00110");  // int_string has a buffer of its own
  EXPECT_STREQ(binary_string(1, 2), "01");
  EXPECT_STREQ(b, "01");  // the same buffer, overwritten
  EXPECT_STREQ(i, "042");
}

TEST(NumberStrings, LengthsTheBuffersCannotHold) {
  EXPECT_FATAL(int_string(1, 100, 10), "(int_string) length 100 not in 0..99\n");
  EXPECT_FATAL(int_string(1, -1, 10), "(int_string) length -1 not in 0..99\n");
  EXPECT_FATAL(int_string(1, 3, 0), "(int_string) base 0 below 2\n");
  EXPECT_FATAL(binary_string(1, 100), "(binary_string) length 100 not in 0..99\n");
  EXPECT_FATAL(binary_string(1, -2), "(binary_string) length -2 not in 0..99\n");
}

TEST(NumberStrings, BinaryStringsReadBack) {
  // "1011" is 8 + 2 + 1 = 11, and 31 ones give 2147483647, the largest 32-bit int.
  Text a("1011"), empty(""), one("1"), big("1111111111111111111111111111111");
  EXPECT_EQ(string_binary(a.p()), 11);
  EXPECT_EQ(string_binary(empty.p()), 0);
  EXPECT_EQ(string_binary(one.p()), 1);
  EXPECT_EQ(string_binary(big.p()), 2147483647);
  Text bad("10 1"), two("102");
  EXPECT_FATAL(string_binary(bad.p()), "bad string: 10 1\n");
  EXPECT_FATAL(string_binary(two.p()), "bad string: 102\n");
}

TEST(NumberStrings, DigitCharacters) {
  EXPECT_EQ(char2int('7'), 7);
  EXPECT_EQ(char2int('0'), 0);
  EXPECT_EQ(int2char(7), '7');
  EXPECT_EQ(int2char(10), ':');
  for (char c : std::string("0123456789+-")) EXPECT_EQ(KVisnumber(c), 1) << c;
  for (char c : std::string(".e a\n")) EXPECT_EQ(KVisnumber(c), 0) << c;
}

// The rule is an optional sign in front, then digits with at most one period. No digit is
// required, so "", "-" and "." pass, while exponents and surrounding white space fail.
TEST(NumberStrings, NumberWords) {
  struct Case {
    const char *word;
    int result;
  };
  const Case cases[] = {
      {"123", 1},   {"-1.5", 1}, {"+.5", 1}, {".", 1},   {"-", 1},  {"", 1},   {"5.", 1},
      {"1.2.3", 0}, {"1-2", 0},  {"1e5", 0}, {" 1", 0},  {"12\n", 0}, {"..", 0}, {"+-1", 0},
  };
  for (const Case &c : cases) {
    Text t(c.word);
    EXPECT_EQ(isnumword(t.p()), c.result) << "«" << c.word << "»";
  }
}

TEST(TextUtilities, CaseConversion) {
  Text a("Hello, World 42\n");
  mkupper(a.p());
  EXPECT_STREQ(a.p(), "HELLO, WORLD 42\n");
  mklower(a.p());
  EXPECT_STREQ(a.p(), "hello, world 42\n");
}

TEST(TextUtilities, ClocktimeIsProcessorSeconds) {
  const double t0 = clocktime();
  // volatile keeps the compiler from removing the loop, so some processor time really passes.
  volatile double sink = 0.0;
  for (int i = 0; i < 2000000; ++i) sink = sink + 1.0;
  const double t1 = clocktime();
  EXPECT_GE(t0, 0.0);
  EXPECT_GE(t1, t0);
  // The bound tells seconds from raw clock ticks: at the million ticks per second of POSIX, a
  // thousand are used up in a millisecond.
  EXPECT_LT(t1, 1000.0);
}

// The first of two equal entries wins, case matters, and only the given number of entries is
// searched, so "b" is not found in a list cut to one.
TEST(TextUtilities, Indxstring) {
  char a[] = "a", b[] = "b", b2[] = "b";
  char *list[] = {a, b, b2};
  char key[] = "b", upper[] = "B";
  EXPECT_EQ(indxstring(list, 3, key), 1);
  EXPECT_EQ(indxstring(list, 3, upper), -1);
  EXPECT_EQ(indxstring(list, 1, key), -1);
  EXPECT_EQ(indxstring(list, 0, a), -1);
}

TEST(TextUtilities, Printers) {
  char a[] = "first", b[] = "";
  char *ss[] = {a, b};
  CaptureStdout();
  printbl(3);
  printnl();
  printbl(0);
  printbl(-2);
  printstrings(ss, 2);
  printstrings(ss, 0);
  // Three blanks and a newline come from the first two calls, then one line per string, the empty
  // one included. Counts of zero or below print nothing.
  EXPECT_EQ(GetCapturedStdout(), "   \nfirst\n\n");
}

TEST(TextUtilities, CopystringsMakesNewCopies) {
  char a[] = "x", b[] = "yz";
  char *sa[] = {a, b};
  char *sb[2] = {nullptr, nullptr};
  copystrings(sa, sb, 2);
  EXPECT_STREQ(sb[0], "x");
  EXPECT_STREQ(sb[1], "yz");
  // The copy has its own memory, which is why freeup may release sb while a and b remain ordinary
  // arrays.
  EXPECT_NE(sb[1], b);
  freeup(sb, 2);
}
