/*
 * Formats the message into a static buffer, flushes stdout so that earlier output is written out
 * first, then reports on stderr and aborts.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "strsubs.h"

namespace {
constexpr int kMessageSize = 10000;
char Estr[kMessageSize];
}  // namespace

extern "C" void fatalx(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(Estr, sizeof Estr, fmt, args);  // truncates a message that does not fit
  va_end(args);
  std::fflush(stdout);
  std::fprintf(stderr, "fatalx:\n%s", Estr);
  std::fflush(stderr);
  std::abort();
}
