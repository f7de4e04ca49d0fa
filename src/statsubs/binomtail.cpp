// Exact binomial probabilities and tails, as probabilities and as logs.
#include <cmath>
#include <climits>
#include <cstdlib>

#include "internal/alloc.h"
#include "statsubs.h"
#include "statsubs/detail.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

namespace sd = burden::stats_detail;

// Up to this many trials the tails are summed term by term from the log factorials, whose
// running sums stay accurate to about 1e-14 there; beyond, the tails come from the
// incomplete beta function, P(X >= t) = I_p(t, n - t + 1).
constexpr int kSumMax = 50;

// The natural logs of P(X >= t) and P(X < t), 1 <= t <= n, 0 < p < 1.
sd::Tails log_binomial_tails(int n, int t, double p) {
  const double a = t;
  const double b = static_cast<double>(n) - t + 1.0;
  const sd::Tails beta = sd::log_incbeta_tails(a, b, sd::beta_point(a, b, p));
  return {beta.lower, beta.upper};  // lower: P(X >= t); upper: P(X < t)
}

// A tail bound outside 0..n+1 describes the same tail as the nearest bound inside it
// (formed in 64 bits: n + 1 may not fit an int).
long long clamp_bound(int n, int t) {
  if (t < 0) return 0;
  if (t > static_cast<long long>(n) + 1) return static_cast<long long>(n) + 1;
  return t;
}

// n + 1 entries must be a count an int holds.
void check_trials(const char *name, int n, double p) {
  if (n < 0 || n == INT_MAX) fatalx("(%s) bad parameters: n %d p %g\n", name, n, p);
}

// A probability outside [0, 1] (NaN is answered by the caller).
void check_probability(const char *name, int n, double p) {
  if (p < 0.0 || p > 1.0) fatalx("(%s) bad parameters: n %d p %g\n", name, n, p);
}

// P(X >= t) (upper) or P(X < t) when X is certain: X = 0 for p = 0, X = n for p = 1.
double certain_tail(int n, long long t, double p, bool upper) {
  const long long x = (p == 0.0) ? 0 : n;
  return ((x >= t) == upper) ? 1.0 : 0.0;
}

}  // namespace

extern "C" {

void genlogbin(double *a, int n, double p) {
  check_trials("genlogbin", n, p);
  check_probability("genlogbin", n, p);
  const double q = 1.0 - p;
  const double plog = std::log(p);
  const double qlog = std::log(q);
  // Log factorials as running sums of logs; lf[0] = 0 from the zero-filled allocation.
  double *lf = burden::zalloc<double>(n + 1);
  for (int i = 1; i <= n; ++i) lf[i] = std::log(static_cast<double>(i)) + lf[i - 1];
  for (int r = 0; r <= n; ++r) {
    const int s = n - r;
    double x = lf[n] - lf[r] - lf[s];
    // A count of zero adds nothing, also where its log probability is -inf (p = 0 or 1).
    if (r != 0) x = r * plog + x;
    if (s != 0) x = s * qlog + x;
    a[r] = x;
  }
  std::free(lf);
}

void genbin(double *a, int n, double p) {
  check_trials("genbin", n, p);
  vzero(a, n + 1);
  if (std::isnan(p)) {
    vclear(a, p, n + 1);
    return;
  }
  if (p <= 0.0) {
    a[0] = 1.0;
    return;
  }
  if (p >= 1.0) {
    a[n] = 1.0;
    return;
  }
  genlogbin(a, n, p);
  vexp(a, a, n + 1);
  bal1(a, n + 1);
}

double binomtail(int n, int tt, double p, char c) {
  check_trials("binomtail", n, p);
  if (std::isnan(p)) return p;
  check_probability("binomtail", n, p);
  const long long t = clamp_bound(n, tt);
  if (p == 0.0 || p == 1.0) return certain_tail(n, t, p, c == '+');
  if (n > kSumMax) {
    // A bound at either end takes all the trials or none.
    if (t == 0 || t == n + 1) return ((t == 0) == (c == '+')) ? 1.0 : 0.0;
    const sd::Tails tails = log_binomial_tails(n, t, p);
    return std::exp(c == '+' ? tails.lower : tails.upper);
  }
  double *a = burden::zalloc<double>(n + 1);
  genlogbin(a, n, p);
  vexp(a, a, n + 1);
  const double y = (c == '+') ? asum(a + t, n - t + 1) : asum(a, t);
  std::free(a);
  return y;
}

double binlogtail(int n, int tt, double p, char c) {
  check_trials("binlogtail", n, p);
  if (std::isnan(p)) return p;
  check_probability("binlogtail", n, p);
  const long long t = clamp_bound(n, tt);
  if (p == 0.0 || p == 1.0) return std::log(certain_tail(n, t, p, c == '+'));
  if (n > kSumMax) {
    if (t == 0 || t == n + 1) return ((t == 0) == (c == '+')) ? 0.0 : -INFINITY;
    const sd::Tails tails = log_binomial_tails(n, t, p);
    return c == '+' ? tails.lower : tails.upper;
  }
  double *a = burden::zalloc<double>(n + 1);
  genlogbin(a, n, p);
  // Work relative to the t-th term (the last one when the bound is n + 1) so that
  // nothing underflows; an empty tail sums to 0 and gives -infinity.
  const double base = a[t <= n ? t : n];
  vsp(a, a, -base, n + 1);
  double y;
  if (c == '+') {
    vexp(a + t, a + t, n - t + 1);
    y = asum(a + t, n - t + 1);
  } else {
    vexp(a, a, t);
    y = asum(a, t);
  }
  double result = std::log(y) + base;
  // Near 0 the log of a sum near 1 keeps only its absolute accuracy; there the complement,
  // at most 0.4 and made of terms no larger than the base term, gives it in full.
  if (result > -0.5) {
    double other;
    if (c == '+') {
      vexp(a, a, t);
      other = asum(a, t);
    } else {
      vexp(a + t, a + t, n - t + 1);
      other = asum(a + t, n - t + 1);
    }
    result = std::log1p(-other * std::exp(base));
  }
  std::free(a);
  return result;
}

}  // extern "C"
