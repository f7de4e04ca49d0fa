#include <string>

#include "internal/alloc.h"
#include "strsubs.h"
#include "testing.h"

TEST(Fatalx, WritesHeaderAndMessageThenAborts) {
  EXPECT_FATAL(fatalx("overflow\n"), "overflow\n");
  EXPECT_FATAL(fatalx("(numlines)  no name"), "(numlines)  no name");
  EXPECT_FATAL(fatalx("bad p %12.6f\n", 1.5), "bad p     1.500000\n");
}

TEST(Fatalx, TruncatesAMessageLongerThanItsBuffer) {
  const std::string longtext(12000, 'x');
  EXPECT_FATAL(fatalx("%s", longtext.c_str()), std::string(9999, 'x'));
}

TEST(CheckedAllocation, ZeroFilledAndZeroCountIsFine) {
  int *p = burden::zalloc<int>(1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
  std::free(p);
  std::free(burden::zalloc<double>(0));
}

TEST(CheckedAllocation, NegativeCountReportsTheCount) {
  volatile int count = -5;  // not a constant, so the compiler does not flag the size
  EXPECT_FATAL(burden::zalloc<double>(count), "Unable to allocate -5 unit(s) for item \n");
}
