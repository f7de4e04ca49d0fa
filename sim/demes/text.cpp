// The texts of the demes reader's messages and the test of a deme's name.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demes/internal.h"
#include "demes/utf8.h"

namespace demes_detail {

[[noreturn]] void fail(const std::string &context, const std::string &rule) {
  throw ModelError{context.empty() ? rule : context + ": " + rule};
}

// The shortest decimal form that reads back as v; infinity as "Infinity".
std::string num(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char text[40];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

// A text from the file, quoted for a one-line message: control characters escaped, and a
// long text cut short (at a character boundary).
std::string in_quotes(const std::string &s) {
  constexpr std::size_t kShown = 60;
  std::size_t n = s.size();
  if (n > kShown) {
    n = kShown;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  }
  std::string q = "'";
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      q += hex;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + (n < s.size() ? "...'" : "'");
}

// Decodes UTF-8; false for malformed text (stray or missing continuation bytes, overlong
// forms, surrogates, code points above U+10FFFF).
bool decode_utf8(const std::string &s, std::vector<char32_t> *out) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const int n = utf8_sequence(s, i, &cp);
    if (n == 0) return false;
    if (out) out->push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

struct CodePointRange {
  char32_t lo, hi;
};

#include "demes/identifiers.inc"

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c) {
  const CodePointRange *r = std::upper_bound(
      ranges, ranges + N, c, [](char32_t x, const CodePointRange &range) { return x < range.lo; });
  return r != ranges && c <= (r - 1)->hi;
}

}  // namespace

// A Python identifier: a letter-like character or '_' first, then letters, digits, '_' and
// combining marks (Python's own test, without its keyword list).
bool is_identifier(const std::string &s) {
  std::vector<char32_t> cps;
  if (!decode_utf8(s, &cps) || cps.empty()) return false;
  if (!in_ranges(kIdentifierStart, cps[0])) return false;
  for (std::size_t i = 1; i < cps.size(); ++i)
    if (!in_ranges(kIdentifierContinue, cps[i])) return false;
  return true;
}

}  // namespace demes_detail
