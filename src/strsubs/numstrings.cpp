// Integers as fixed-width digit strings, binary strings read back, and numeric tests.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "internal/alloc.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

constexpr int kDigitBufferSize = 100;
constexpr int kMaxDigits = kDigitBufferSize - 1;
// Digit d is written as the character '0' + d: up to base 208 every digit is a byte, and
// none is the terminator.
constexpr int kMaxBase = 256 - '0';
// The binary digits an int holds below its sign bit.
constexpr int kIntBits = 31;

char int_buffer[kDigitBufferSize];
char binary_buffer[kDigitBufferSize];

// The len lowest base-base digits of a into buff, most significant first.
char *digits(char *buff, int a, int len, int base) {
  buff[len] = '\0';
  int t = a;
  for (int i = 0; i < len; ++i) {
    buff[len - 1 - i] = static_cast<char>('0' + t % base);
    t /= base;
  }
  return buff;
}

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

extern "C" char *int_string(int a, int len, int base) {
  if (len < 0 || len > kMaxDigits) fatalx("(int_string) length %d not in 0..%d\n", len, kMaxDigits);
  if (base < 2) fatalx("(int_string) base %d below 2\n", base);
  if (base > kMaxBase) fatalx("(int_string) base %d above %d\n", base, kMaxBase);
  if (a < 0) fatalx("(int_string) negative value: %d\n", a);
  return digits(int_buffer, a, len, base);
}

extern "C" char *binary_string(int a, int len) {
  if (len < 0 || len > kMaxDigits)
    fatalx("(binary_string) length %d not in 0..%d\n", len, kMaxDigits);
  if (a < 0) fatalx("(binary_string) negative value: %d\n", a);
  return digits(binary_buffer, a, len, 2);
}

extern "C" int string_binary(char *sx) {
  const int len = static_cast<int>(std::strlen(sx));
  int *xx = burden::zalloc<int>(len);
  for (int i = 0; i < len; ++i) {
    if (sx[i] != '0' && sx[i] != '1') fatalx("bad string: %s\n", sx);
    xx[i] = sx[i] - '0';
  }
  const int lead = findfirst(xx, len, 1);
  if (lead >= 0 && len - lead > kIntBits) fatalx("(string_binary) value does not fit an int: %s\n", sx);
  const int value = kodeitb(xx, len, 2);
  std::free(xx);
  return value;
}

extern "C" int char2int(char cc) { return cc - '0'; }

// The sum in unsigned arithmetic, so that an x near INT_MAX wraps instead of overflowing.
extern "C" char int2char(int x) { return static_cast<char>(static_cast<unsigned>(x) + '0'); }

extern "C" int KVisnumber(char c) { return is_digit(c) || c == '+' || c == '-' ? 1 : 0; }

extern "C" int isnumword(char *str) {
  bool point_seen = false;
  for (int i = 0; str[i] != '\0'; ++i) {
    const char c = str[i];
    if (c == '.' && !point_seen) {
      point_seen = true;
      continue;
    }
    if (!KVisnumber(c)) return 0;
    if ((c == '+' || c == '-') && i > 0) return 0;
  }
  return 1;
}
