#include "engine/fast/samplers.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "internal/best_decision.h"

namespace fast {

namespace {

constexpr int kTableSize = 256;

// ln(k!) for k < kTableSize, filled once before main (lgamma is not called from the threads).
const std::array<double, kTableSize> kLogFactorials = [] {
  std::array<double, kTableSize> t{};
  for (int k = 0; k < kTableSize; ++k) t[k] = std::lgamma(static_cast<double>(k) + 1.0);
  return t;
}();

// P(X = k) from P(X = k - 1) = f.
inline double next_probability(const BinomialPlan &plan, double f, int k) {
  return f * (plan.ratio * static_cast<double>(plan.n - k + 1) / static_cast<double>(k));
}

// Binomial by inversion, p <= 1/2 and n*p small: one search per uniform; a uniform left over
// by rounding past k = n is discarded and the search starts again.
int binomial_inversion(FastStream &stream, const BinomialPlan &plan) {
  for (;;) {
    const int k = inversion_search(plan, stream.uniform());
    if (k >= 0) return k;
  }
}

// The uniform of FastStream::uniform whose top 52 bits are i.
inline double uniform_of(std::uint64_t i) { return (static_cast<double>(i) + 0.5) * 0x1.0p-52; }

// Whether the search of uniform i goes past step j (k > j, or past n).
inline bool passes(const BinomialPlan &plan, std::uint64_t i, int j) {
  const int k = inversion_search(plan, uniform_of(i));
  return k < 0 || k > j;
}

// The least i < 2^52 whose search passes step j (2^52 if none), from a guess near it: the
// searches that pass a step are those of the uniforms from some i on.
std::uint64_t least_passing(const BinomialPlan &plan, int j, std::uint64_t guess) {
  constexpr std::uint64_t kEnd = std::uint64_t{1} << 52;
  if (guess >= kEnd) guess = kEnd - 1;
  // lo fails (or is -1), hi passes (or is 2^52): widen by doubling, then halve.
  std::int64_t lo, hi;
  std::int64_t step = 1;
  if (passes(plan, guess, j)) {
    hi = static_cast<std::int64_t>(guess);
    for (;;) {
      lo = hi - step;
      if (lo < 0) {
        lo = -1;
        break;
      }
      if (!passes(plan, static_cast<std::uint64_t>(lo), j)) break;
      hi = lo;
      step *= 2;
    }
  } else {
    lo = static_cast<std::int64_t>(guess);
    for (;;) {
      hi = lo + step;
      if (hi >= static_cast<std::int64_t>(kEnd)) {
        hi = static_cast<std::int64_t>(kEnd);
        break;
      }
      if (passes(plan, static_cast<std::uint64_t>(hi), j)) break;
      lo = hi;
      step *= 2;
    }
  }
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (passes(plan, static_cast<std::uint64_t>(mid), j))
      hi = mid;
    else
      lo = mid;
  }
  return static_cast<std::uint64_t>(hi);
}

// Binomial by transformed rejection with squeeze (Hormann's BTRS), p <= 1/2 and n*p >= 10.
// The terms of the exact test are formed only when a trial falls outside the squeeze.
// std::log(x) <= bound, decided from a logarithm with a proven error bound (within
// 2^-47 (1 + |ln x|) of ln x, and std::log within an ulp of it) unless the two lie within
// eight times that of each other; only then is std::log itself formed.
inline bool log_at_most(double x, double bound) {
  if (x >= DBL_MIN && x <= DBL_MAX) {
    const double approx = burden::bounded_log(x);
    const double margin = 0x1p-44 * (1.0 + std::fabs(approx));
    if (approx < bound - margin) return true;
    if (approx > bound + margin) return false;
  }
  return std::log(x) <= bound;
}

// The exact test's terms of a rejection plan; ln(k!) read from log_fact where given (it holds
// log_factorial(k) itself for k = 0 .. plan.n).
struct ExactTerms {
  double alpha, lpq, m, h;
};

// With log_fact (log_factorial(k) for k = 0 .. n), ln(k!) is read from it: the same values.
inline ExactTerms exact_terms_of(const BinomialPlan &plan, const double *log_fact = nullptr) {
  const double dn = plan.n, p = plan.p;
  ExactTerms t;
  t.alpha = (2.83 + 5.1 / plan.b) * plan.spq;
  t.lpq = std::log(p / (1.0 - p));
  t.m = std::floor((dn + 1.0) * p);
  t.h = log_fact ? log_fact[static_cast<int>(t.m)] + log_fact[plan.n - static_cast<int>(t.m)]
                 : log_factorial(t.m) + log_factorial(dn - t.m);
  return t;
}

int binomial_btrs(FastStream &stream, const BinomialPlan &plan) {
  const double dn = plan.n, a = plan.a, b = plan.b, c = plan.c, v_r = plan.v_r;
  bool exact_terms = plan.exact_ready;
  double alpha = plan.alpha, lpq = plan.lpq, m = plan.mode, h = plan.h;
  const double *log_fact = plan.log_fact;
  for (;;) {
    const double u = stream.uniform() - 0.5;
    double v = stream.uniform();
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2.0 * a / us + b) * u + c);
    if (k < 0.0 || k > dn) continue;
    if (us >= 0.07 && v <= v_r) return static_cast<int>(k);
    if (!exact_terms) {
      const ExactTerms t = exact_terms_of(plan);
      alpha = t.alpha;
      lpq = t.lpq;
      m = t.m;
      h = t.h;
      exact_terms = true;
    }
    const double x = v * alpha / (a / (us * us) + b);
    const double lk = log_fact ? log_fact[static_cast<int>(k)] : log_factorial(k);
    const double lnk = log_fact ? log_fact[static_cast<int>(dn - k)] : log_factorial(dn - k);
    const double bound = h - lk - lnk + (k - m) * lpq;
    if (log_at_most(x, bound)) return static_cast<int>(k);
  }
}

// Poisson by inversion, small mean; a search that rounding carries past any real mass restarts.
double poisson_inversion(FastStream &stream, double mean) {
  constexpr int kGiveUp = 1000;
  const double f0 = std::exp(-mean);
  for (;;) {
    double u = stream.uniform();
    double f = f0;
    int k = 0;
    while (u > f && k <= kGiveUp) {
      u -= f;
      ++k;
      f *= mean / static_cast<double>(k);
    }
    if (k <= kGiveUp) return k;
  }
}

// Poisson by transformed rejection (Hormann's PTRS), mean >= 10.
double poisson_ptrs(FastStream &stream, double mean) {
  const double smu = std::sqrt(mean);
  const double b = 0.931 + 2.53 * smu;
  const double a = -0.059 + 0.02483 * b;
  const double log_inv_alpha = std::log(1.1239 + 1.1328 / (b - 3.4));
  const double v_r = 0.9277 - 3.6224 / (b - 2.0);
  const double lmu = std::log(mean);
  for (;;) {
    const double u = stream.uniform() - 0.5;
    const double v = stream.uniform();
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
    if (k < 0.0) continue;
    if (us >= 0.07 && v <= v_r) return k;
    if (us < 0.013 && v > us) continue;
    if (std::log(v) + log_inv_alpha - std::log(a / (us * us) + b) <= -mean + k * lmu - log_factorial(k))
      return k;
  }
}

// Marsaglia and Tsang's gamma deviate, a >= 1.
double gamma_marsaglia_tsang(FastStream &stream, double a) {
  const double d = a - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    double x, v;
    do {
      x = normal(stream);
      v = 1.0 + c * x;
    } while (v <= 0.0);
    v = v * v * v;
    const double u = stream.uniform();
    const double x2 = x * x;
    if (u < 1.0 - 0.0331 * (x2 * x2)) return d * v;
    if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) return d * v;
  }
}

}  // namespace

double normal(FastStream &stream) {
  for (;;) {
    const double u1 = 2.0 * stream.uniform() - 1.0;
    const double u2 = 2.0 * stream.uniform() - 1.0;
    const double s = u1 * u1 + u2 * u2;
    if (s >= 1.0 || s == 0.0) continue;
    return u1 * std::sqrt(-2.0 * std::log(s) / s);
  }
}

double exponential(FastStream &stream) { return -std::log(1.0 - stream.uniform()); }

double gamma(FastStream &stream, double a) {
  if (a >= 1.0) return gamma_marsaglia_tsang(stream, a);
  const double g = gamma_marsaglia_tsang(stream, a + 1.0);
  const double u = stream.uniform();
  return std::exp(std::log(g) + std::log(u) / a);
}

double log_factorial(double k) {
  if (k < kTableSize) return kLogFactorials[static_cast<int>(k)];
  // ln Gamma(x) for x = k + 1 >= 257: the series' first omitted term is below 1e-18.
  constexpr double kHalfLog2Pi = 0.91893853320467274178;
  const double x = k + 1.0;
  const double x2 = x * x;
  return (x - 0.5) * std::log(x) - x + kHalfLog2Pi +
         (1.0 / 12.0 - (1.0 / 360.0 - 1.0 / (1260.0 * x2)) / x2) / x;
}

void extend_log_factorials(std::vector<double> &table, int most) {
  if (static_cast<int>(table.size()) >= most + 1) return;
  const std::size_t from = table.size();
  table.resize(std::max(static_cast<std::size_t>(most) + 1, 2 * from));
  for (std::size_t k = from; k < table.size(); ++k) table[k] = log_factorial(static_cast<double>(k));
}

BinomialPlan plan_binomial(int n, double p) {
  // Not value-initialised: the table is written only by tabulate_binomial.
  BinomialPlan plan;
  plan.method = BinomialPlan::kConstant;
  plan.n = n;
  plan.flip = false;
  plan.value = 0;
  plan.p = plan.f0 = plan.ratio = 0.0;
  plan.spq = plan.a = plan.b = plan.c = plan.v_r = 0.0;
  plan.exact_ready = false;
  plan.alpha = plan.lpq = plan.mode = plan.h = 0.0;
  plan.log_fact = nullptr;
  plan.tabulated = 0;
  plan.pmf = nullptr;
  plan.thresholds = 0;
  plan.threshold = nullptr;
  plan.guide = nullptr;
  if (n <= 0 || !(p > 0.0)) return plan;
  if (p >= 1.0) {
    plan.value = n;
    return plan;
  }
  plan.flip = p > 0.5;
  plan.p = plan.flip ? 1.0 - p : p;
  const double dn = n, q = 1.0 - plan.p;
  if (dn * plan.p < kBinomialInversionBelow) {
    plan.method = BinomialPlan::kInversion;
    plan.f0 = std::exp(dn * std::log1p(-plan.p));
    plan.ratio = plan.p / q;
    return plan;
  }
  plan.method = BinomialPlan::kRejection;
  plan.spq = std::sqrt(dn * plan.p * q);
  plan.b = 1.15 + 2.53 * plan.spq;
  plan.a = -0.0873 + 0.0248 * plan.b + 0.01 * plan.p;
  plan.c = dn * plan.p + 0.5;
  plan.v_r = 0.92 - 4.2 / plan.b;
  return plan;
}

void tabulate_binomial(BinomialPlan &plan, double *table) {
  if (plan.method != BinomialPlan::kInversion) return;
  const int size = plan.n + 1 < BinomialPlan::kTable ? plan.n + 1 : BinomialPlan::kTable;
  table[0] = plan.f0;
  for (int k = 1; k < size; ++k) table[k] = next_probability(plan, table[k - 1], k);
  plan.pmf = table;
  plan.tabulated = size;
}

void complete_binomial(BinomialPlan &plan, const double *log_fact) {
  if (plan.method != BinomialPlan::kRejection) return;
  const ExactTerms t = exact_terms_of(plan, log_fact);
  plan.alpha = t.alpha;
  plan.lpq = t.lpq;
  plan.mode = t.m;
  plan.h = t.h;
  plan.exact_ready = true;
  plan.log_fact = log_fact;
}

int inversion_search(const BinomialPlan &plan, double u) {
  const int n = plan.n;
  double f = plan.f0;
  int k = 0;
  while (u > f) {
    u -= f;
    if (++k > n) return -1;
    f = k < plan.tabulated ? plan.pmf[k] : next_probability(plan, f, k);
  }
  return k;
}

void threshold_binomial(BinomialPlan &plan, std::uint64_t *table, std::uint8_t *guide) {
  if (plan.method != BinomialPlan::kInversion || plan.tabulated == 0) return;
  // Steps up to the one whose tail beyond is below 2^-24 (or the table's end): past them the
  // search decides, which a draw then needs about once in 2^24.
  double sum = 0.0;
  int held = 0;
  for (int j = 0; j < plan.tabulated; ++j) {
    sum += plan.pmf[j];
    table[j] = least_passing(plan, j, static_cast<std::uint64_t>(sum * 0x1.0p52));
    held = j + 1;
    if (1.0 - sum < 0x1.0p-24) break;
  }
  for (int j = held; j < BinomialPlan::kThresholds; ++j) table[j] = ~std::uint64_t{0};
  for (int g = 0, below = 0; g < BinomialPlan::kGuide; ++g) {
    while (table[below] <= static_cast<std::uint64_t>(g) << 44) ++below;
    guide[g] = static_cast<std::uint8_t>(below);
  }
  plan.thresholds = held;
  plan.threshold = table;
  plan.guide = guide;
}

int binomial(FastStream &stream, const BinomialPlan &plan) {
  int x;
  switch (plan.method) {
    case BinomialPlan::kInversion:
      x = binomial_inversion(stream, plan);
      break;
    case BinomialPlan::kRejection:
      x = binomial_btrs(stream, plan);
      break;
    default:
      return plan.value;
  }
  return plan.flip ? plan.n - x : x;
}

int binomial(FastStream &stream, int n, double p) { return binomial(stream, plan_binomial(n, p)); }

double poisson(FastStream &stream, double mean) {
  if (!(mean > 0.0)) return 0.0;
  if (std::isinf(mean)) return mean;
  if (mean < kPoissonInversionBelow) return poisson_inversion(stream, mean);
  return poisson_ptrs(stream, mean);
}

}  // namespace fast
