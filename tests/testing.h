// Shared test helpers: fatal-path checks, stream counting and one goodness-of-fit check.
#ifndef BURDEN_TESTS_TESTING_H
#define BURDEN_TESTS_TESTING_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gds.h"
#include "internal/stream.h"

// The statement must end the process through fatalx with exactly this message.
#define EXPECT_FATAL(statement, message)                                   \
  EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGABRT),               \
              ::testing::StrEq(std::string("fatalx:\n") + (message)))

namespace bt {

// The pieces of text that end at each separator, and with keep_last the piece after the last.
inline std::vector<std::string> split_at(const std::string &text, char separator, bool keep_last) {
  std::vector<std::string> pieces;
  std::size_t start = 0, end;
  while ((end = text.find(separator, start)) != std::string::npos) {
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (keep_last) pieces.push_back(text.substr(start));
  return pieces;
}

// The lines of a text, each without its newline; a last line without one is not counted.
inline std::vector<std::string> split_lines(const std::string &text) { return split_at(text, '\n', false); }

// The tab-separated fields of a line.
inline std::vector<std::string> split_tabs(const std::string &line) { return split_at(line, '\t', true); }

// A double as text that reads back as the same double: "nan", "inf", "-inf" or %.17g.
inline std::string exact_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Seeds the library's stream and reads one raw value of it.
inline void seed_stream(unsigned int seed) { ranseed(seed); }
inline long raw_value() { return burden::raw_random(); }

// Runs f on a stream seeded with seed and returns how many raw stream values it took,
// found by locating the next values of the stream in a fresh copy of it.
inline long raw_values_consumed(unsigned int seed, const std::function<void()> &f,
                                long max_count = 1000000) {
  constexpr int kWindow = 4;
  seed_stream(seed);
  f();
  long after[kWindow];
  for (long &v : after) v = raw_value();
  seed_stream(seed);
  std::vector<long> fresh;
  for (long k = 0; k <= max_count; ++k) {
    while (static_cast<long>(fresh.size()) < k + kWindow) fresh.push_back(raw_value());
    bool same = true;
    for (int j = 0; j < kWindow && same; ++j) same = fresh[k + j] == after[j];
    if (same) return k;
  }
  return -1;
}

// Upper 1e-6 quantile of the chi-square distribution (Wilson-Hilferty), the fixed
// threshold of every distribution check: a correct sampler fails it about once in a million.
inline double chisq_threshold(int df) {
  const double z = 4.753424;
  const double v = 2.0 / (9.0 * df);
  return df * std::pow(1.0 - v + z * std::sqrt(v), 3.0);
}

// Draws n values, each mapped to a bin by draw_bin (0 .. probs.size() - 1), and checks the
// histogram against the probabilities with Pearson's statistic; neighbouring bins are
// pooled until each expects at least 5 draws. Returns the statistic.
inline double expect_fits(const std::function<int()> &draw_bin, const std::vector<double> &probs,
                          int n) {
  std::vector<double> observed(probs.size(), 0.0);
  for (int i = 0; i < n; ++i) {
    const int b = draw_bin();
    EXPECT_GE(b, 0);
    EXPECT_LT(b, static_cast<int>(probs.size()));
    if (b >= 0 && b < static_cast<int>(probs.size())) observed[b] += 1.0;
  }
  std::vector<double> obs, expd;
  double o = 0.0, e = 0.0;
  for (std::size_t b = 0; b < probs.size(); ++b) {
    o += observed[b];
    e += probs[b] * n;
    if (e >= 5.0) {
      obs.push_back(o);
      expd.push_back(e);
      o = e = 0.0;
    }
  }
  if (!expd.empty()) {
    obs.back() += o;
    expd.back() += e;
  }
  double stat = 0.0;
  for (std::size_t b = 0; b < obs.size(); ++b) stat += (obs[b] - expd[b]) * (obs[b] - expd[b]) / expd[b];
  const int df = static_cast<int>(obs.size()) - 1;
  EXPECT_GT(df, 0) << "too few bins with enough expected draws";
  if (df > 0) {
    EXPECT_LT(stat, chisq_threshold(df)) << "chi-square " << stat << " on " << df << " df";
  }
  return stat;
}

}  // namespace bt

#endif
