// Exact binomial probabilities and tails, as probabilities and as logs.
#include <cmath>
#include <cstdlib>

#include "internal/alloc.h"
#include "statsubs.h"
#include "vsubs.h"

namespace {

// A tail bound outside 0..n+1 describes the same tail as the nearest bound inside it.
int clamp_bound(int n, int t) {
  if (t < 0) return 0;
  if (t > n + 1) return n + 1;
  return t;
}

}  // namespace

extern "C" {

void genlogbin(double *a, int n, double p) {
  const double q = 1.0 - p;
  const double plog = std::log(p);
  const double qlog = std::log(q);
  // Log factorials as running sums of logs; lf[0] = 0 from the zero-filled allocation.
  double *lf = burden::zalloc<double>(n + 1);
  for (int i = 1; i <= n; ++i) lf[i] = std::log(static_cast<double>(i)) + lf[i - 1];
  for (int r = 0; r <= n; ++r) {
    const int s = n - r;
    double x = lf[n] - lf[r] - lf[s];
    x = r * plog + x;
    x = s * qlog + x;
    a[r] = x;
  }
  std::free(lf);
}

void genbin(double *a, int n, double p) {
  vzero(a, n + 1);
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

double binomtail(int n, int t, double p, char c) {
  t = clamp_bound(n, t);
  double *a = burden::zalloc<double>(n + 1);
  genlogbin(a, n, p);
  vexp(a, a, n + 1);
  const double y = (c == '+') ? asum(a + t, n - t + 1) : asum(a, t);
  std::free(a);
  return y;
}

double binlogtail(int n, int t, double p, char c) {
  t = clamp_bound(n, t);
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
  std::free(a);
  return std::log(y) + base;
}

}  // extern "C"
