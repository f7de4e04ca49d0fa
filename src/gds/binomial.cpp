#include "gds.h"
#include "internal/stream.h"

namespace {

// Sizes up to this are counted trial by trial.
constexpr int kDirect = 50;

// Binomial deviate by counting n Bernoulli trials; a uniform equal to p is a success.
int ranb1(int n, double p) {
  int cnt = 0;
  for (int i = 0; i < n; ++i) {
    if (burden::uniform_deviate() <= p) ++cnt;
  }
  return cnt;
}

}  // namespace

extern "C" int ranbinom(int n, double p) {
  // Each level splits on the a-th smallest of n uniforms, drawn as a beta deviate, and
  // passes the trials on one side of it to the next level; the successes known so far
  // are carried in found.
  int found = 0;
  for (;;) {
    if (p >= 1.0) return found + n;
    if (p <= 0.0) return found;
    if (n <= 0) return found;
    if (n <= kDirect) return found + ranb1(n, p);
    const int a = n / 2 + 1;
    const int b = n + 1 - a;
    const double x = ranbeta(static_cast<double>(a), static_cast<double>(b));
    if (x >= p) {
      // None of the a-th and higher uniforms is a success; those below x are, each with p / x.
      n = a - 1;
      p = p / x;
    } else {
      // The a lowest are all successes; those above x are, each with (p - x) / (1 - x).
      found += a;
      n = b - 1;
      p = (p - x) / (1.0 - x);
    }
  }
}
