#include "gds.h"

namespace {

// Sizes up to this are counted trial by trial.
constexpr int kDirect = 50;

// Binomial deviate by counting n Bernoulli trials; a uniform equal to p is a success.
int ranb1(int n, double p) {
  int cnt = 0;
  for (int i = 0; i < n; ++i) {
    if (drand2() <= p) ++cnt;
  }
  return cnt;
}

}  // namespace

extern "C" int ranbinom(int n, double p) {
  if (p >= 1.0) return n;
  if (p <= 0.0) return 0;
  if (n <= 0) return 0;
  if (n <= kDirect) return ranb1(n, p);
  // Split on the a-th smallest of n uniforms, drawn as a beta deviate.
  const int a = n / 2 + 1;
  const int b = n + 1 - a;
  const double x = ranbeta(static_cast<double>(a), static_cast<double>(b));
  if (x >= p) return ranbinom(a - 1, p / x);
  return a + ranbinom(b - 1, (p - x) / (1.0 - x));
}
