/*
 * Checks UTF-8 strictly: the lead byte sets a sequence's length, the bytes after it add six bits
 * each, the result is range-checked, and is_utf8 steps by the lengths returned.
 */
#include "demes/utf8.h"

int utf8_sequence(const std::string &s, std::size_t i, char32_t *cp) {
  if (i >= s.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[i]);
  int extra;
  char32_t v;
  if (c < 0x80) {
    extra = 0;
    v = c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    v = c & 0x07;
  } else {
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could begin only overlong forms, and
    // 0xF5 up would pass U+10FFFF.
    return 0;
  }
  if (s.size() - i <= static_cast<std::size_t>(extra)) return 0;  // cut short
  for (int k = 1; k <= extra; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((d & 0xC0) != 0x80) return 0;
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    v = (v << 6) | (d & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};  // below these a form is overlong
  if (v < kLeast[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  if (cp != nullptr) *cp = v;
  return extra + 1;
}

bool is_utf8(const std::string &s) {
  for (std::size_t i = 0; i < s.size();) {
    const int n = utf8_sequence(s, i);
    // Without this return a length of 0 would leave i in place and the loop would never end.
    if (n == 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}
