// The decision of a trial of Best's gamma method, made without the library logarithm
// where that is safe.
//
// A trial with proposal x = e + f > 0 and d = 64 r2^2 g^3 accepts when
//     d < 1 + ((-2 f) f) / x                  (the squeeze), or else when
//     log(d) < 2 (e log(x / e) - f)           (the exact test),
// each evaluated in double precision exactly as written. Only the boolean matters: the
// accepted x never depends on the logarithms. So each test is first decided from a cheap
// approximation whose error has a proven bound; only when the approximate margin lies
// inside that bound (about one trial in 10^7) are the expressions evaluated as written.
// Every decision is therefore the one the written expressions give.
#ifndef BURDEN_BEST_DECISION_H
#define BURDEN_BEST_DECISION_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace burden {

// ---- A logarithm with a stated error bound ----

// For m in [1, 2): m is split by its top 7 fraction bits into intervals of width 1/128;
// inv_c[i] is the double nearest 1 / c for the centre c of interval i, and ln_c[i] is
// -log(inv_c[i]) from the library logarithm (within 4 units in the last place, so
// within 2^-51, as |ln_c| < 1).
// The two values of an interval sit side by side, so that one load fetches both.
struct LogTable {
  static constexpr int kBits = 7;
  static constexpr int kSize = 1 << kBits;
  struct alignas(16) Entry {
    double inv_c, ln_c;
  };
  Entry entry[kSize];
};

inline LogTable make_log_table() {
  LogTable t{};
  for (int i = 0; i < LogTable::kSize; ++i) {
    const double c = 1.0 + (i + 0.5) / LogTable::kSize;
    t.entry[i].inv_c = 1.0 / c;
    t.entry[i].ln_c = -std::log(t.entry[i].inv_c);
  }
  return t;
}

inline const LogTable log_table = make_log_table();

// ln y for a positive, normal, finite y, in three parts: y = 2^k m with m in [1, 2), and
// ln y = k ln 2 + ln_c[i] + ln(1 + r) with r = m inv_c[i] - 1.
//
// |m / c - 1| <= 2^-8, so |r| <= 2^-8 + 2^-52, and the series of ln(1 + r) cut after r^5
// errs by at most |r|^6 / 6 / (1 - |r|) < 2^-50; the rounding of m inv_c moves ln(1 + r)
// by at most 2^-52, and the polynomial's own roundings stay below 2^-60. So the series
// part is within 2^-49.5 of its exact value, and ln_c within 2^-51 of its own.
struct LogParts {
  double k;       // the power of two
  double ln_c;    // ln_c[i]
  double series;  // ln(1 + r)
};

inline LogParts log_parts(double y) {
  std::uint64_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  const int k = static_cast<int>(bits >> 52) - 1023;
  const int i = static_cast<int>(bits >> (52 - LogTable::kBits)) & (LogTable::kSize - 1);
  const std::uint64_t m_bits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
  double m;
  std::memcpy(&m, &m_bits, sizeof m);
  const LogTable::Entry &entry = log_table.entry[i];
  const double r = m * entry.inv_c - 1.0;
  // The polynomial in two halves, for a shorter chain of dependent operations.
  const double r2 = r * r;
  const double series = r + r2 * ((-0.5 + r * (1.0 / 3.0)) + r2 * (-0.25 + r * 0.2));
  return {static_cast<double>(k), entry.ln_c, series};
}

constexpr double kLn2 = 0.6931471805599453;

// ln y within 2^-47 (1 + |ln y|). Beside the parts' errors, k ln 2 (ln 2 rounded, the
// product rounded) errs by |k| 2^-52 and the two sums by 2^-52 (1 + |k|): in all below
// 2^-49 (1 + |k|), and |k| <= 1 + 1.45 |ln y|.
inline double bounded_log(double y) {
  const LogParts p = log_parts(y);
  return (p.k * kLn2 + p.ln_c) + p.series;
}

// ln(x / y) from the parts of x and y, within 2^-47 (1 + |ln(x / y)|): the large parts
// cancel before anything is rounded at their size, so the error does not grow with ln y.
// The two series parts err by 2^-48.5, the two ln_c by 2^-50, (k_x - k_y) ln 2 by
// |k_x - k_y| 2^-51.4 and the sums by 2^-53 (1 + |k_x - k_y|) + 2^-53 |ln(x / y)|.
inline double bounded_log_ratio(const LogParts &x, const LogParts &y) {
  return ((x.k - y.k) * kLn2 + (x.ln_c - y.ln_c)) + (x.series - y.series);
}

// ---- Best's rejection method (1978) for a > 1 ----

// A trial draws a uniform r1 and, unless the proposal is rejected at once, a second
// uniform r2. The arithmetic of a trial is split in two: the proposal, which has no
// branches, and the decision. These are the constants of a shape.
struct BestShape {
  double e;          // a - 1
  double c;          // 3 a - 0.75
  LogParts e_parts;  // ln e in parts, for the decisions
  BestShape() = default;
  explicit BestShape(double a) : e(a - 1.0), c(3.0 * a - 0.75), e_parts(log_parts(a - 1.0)) {}
};

// ---- Decisions of the two tests ----

enum class Verdict { kAccept, kReject, kUnsure };

// A test's margin (negative: accept) and the bound on its error: sure when beyond it.
struct Margin {
  double value, bound;
  bool sure_accept() const { return value < -bound; }
  bool sure_reject() const { return value > bound; }
  Verdict verdict() const {
    return sure_accept() ? Verdict::kAccept : sure_reject() ? Verdict::kReject : Verdict::kUnsure;
  }
};

// The squeeze d < 1 + ((-2 f) f) / x for x > 0, decided without the division.
//
// With N = (-2 f) f as rounded, the written test is d < Q, Q = fl(1 + fl(N / x)), and
// |Q - (1 + N / x)| <= 2^-52 (1 + 2 |N| / x). Multiplied by x > 0, d < Q holds when
// Z = (d - 1) x - N < -2^-52 (x + 2 |N|) and fails when Z > 2^-52 (x + 2 |N|).
// P = fl(fl(d - 1) x) is within 2^-52 x of (d - 1) x (0 <= d <= 1 + 2^-52), and
// fl(P - N) within 2^-53 |P - N| of P - N; so a margin of 2^-48 (x + |N| + |P|) is safe.
inline Margin squeeze_margin(double d, double f, double x) {
  const double n = (-2.0 * f) * f;
  const double p = (d - 1.0) * x;
  return {p - n, 0x1p-48 * (x + std::fabs(n) + std::fabs(p))};
}

inline Verdict squeeze_verdict(double d, double f, double x) {
  return squeeze_margin(d, f, x).verdict();
}

// The exact test log(d) < 2 (e log(x / e) - f) for x > 0, from bounded logarithms;
// e_parts is log_parts(e).
//
// Let M = ln d - 2 (e ln(x / e) - f) in exact arithmetic on these doubles, and
// S = 1 + |ln d| + e (2 + 2 |ln(x / e)|) + 2 |f|. The written test accepts when
// log(d) - R < 0, R its right side. With the library logarithm within 4 units in the
// last place, the rounded quotient x / e and the rounded product and difference put
// log(d) - R within 2^-49 S of M; the two bounded logarithms and the roundings here put
// the computed margin within 2^-46 S of M. Computed logarithms in place of exact ones
// change S by a factor below 1 + 2^-46. A margin beyond 2^-43 S (a safety factor of
// seven) therefore has the sign of log(d) - R.
// The logarithms need d and x positive, normal and finite; otherwise the verdict is unsure.
inline Margin exact_test_margin(double d, double f, double x, double e, const LogParts &e_parts) {
  const bool in_range = d >= DBL_MIN && x >= DBL_MIN && x <= DBL_MAX;
  const double log_d = bounded_log(d);
  const double log_q = bounded_log_ratio(log_parts(x), e_parts);
  // 2 e and 2 f are exact, so the margin is 2 (e log_q - f) from log_d in one product and
  // two differences; the size groups its terms so that the one with log_q comes last.
  const double e2 = 2.0 * e, f2 = 2.0 * f;
  const double margin = log_d - (e2 * log_q - f2);
  const double size = (((1.0 + std::fabs(log_d)) + std::fabs(f2)) + e2) + e2 * std::fabs(log_q);
  // Out of range the logarithms mean nothing, and no margin is sure (NaN compares false).
  return {in_range ? margin : NAN, 0x1p-43 * size};
}

inline Verdict exact_test_verdict(double d, double f, double x, double e, const LogParts &e_parts) {
  return exact_test_margin(d, f, x, e, e_parts).verdict();
}

// The two tests as written: the squeeze, then the exact test.
inline bool best_accepts_as_written(double d, double f, double x, double e) {
  if (d < 1.0 + ((-2.0 * f) * f) / x) return true;
  return std::log(d) < 2.0 * (e * std::log(x / e) - f);
}

// The decision of a trial (x > 0): the same boolean as best_accepts_as_written.
inline bool best_accepts_decided(double d, double f, double x, double e, const LogParts &e_parts) {
  // Both margins are worked out in full and combined without branches, so that the only
  // branch left to predict is the outcome itself.
  const Margin squeeze = squeeze_margin(d, f, x);
  const Margin exact = exact_test_margin(d, f, x, e, e_parts);
  const int accept = static_cast<int>(squeeze.sure_accept()) | static_cast<int>(exact.sure_accept());
  const int reject = static_cast<int>(squeeze.sure_reject()) & static_cast<int>(exact.sure_reject());
  if (accept | reject) return accept != 0;
  return best_accepts_as_written(d, f, x, e);
}

}  // namespace burden

#endif
