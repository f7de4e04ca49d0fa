// The regularised incomplete beta function, beta moments and parameters, and the
// Dirichlet-multinomial log-probability.
#include <cmath>

#include "statsubs.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

constexpr int kMaxIt = 100;
constexpr double kEps = 3e-7;     // converged when a step changes the fraction by a factor within this of 1
constexpr double kFpMin = 1e-30;  // smaller terms are replaced by it, so that no step divides by zero

double floored(double v) { return (std::fabs(v) < kFpMin) ? kFpMin : v; }

// The continued fraction of the incomplete beta function (modified Lentz method).
double betacf(double a, double b, double x) {
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = floored(1.0 - qab * x / qap);
  d = 1.0 / d;
  double h = d;
  int m = 1;
  for (; m <= kMaxIt; ++m) {
    const int m2 = 2 * m;
    double aa = ((b - m) * m * x) / ((m2 + a) * (m2 + qam));
    d = floored(1.0 + aa * d);
    c = floored(1.0 + aa / c);
    d = 1.0 / d;
    h = h * (d * c);
    aa = (-(a + m) * (qab + m) * x) / ((m2 + a) * (m2 + qap));
    d = floored(1.0 + aa * d);
    c = floored(1.0 + aa / c);
    d = 1.0 / d;
    const double del = d * c;
    h = h * del;
    if (std::fabs(del - 1.0) < kEps) break;
  }
  if (m > kMaxIt) fatalx("a or b too big, or MAXIT too small in betacf\n");
  return h;
}

}  // namespace

extern "C" {

double betai(double a, double b, double x) {
  if (x < 0.0 || x > 1.0) fatalx("Bad x in routine betai\n");
  if (x == 0.0) return 0.0;
  if (x == 1.0) return 1.0;
  const double bt =
      std::exp(((std::lgamma(a + b) - std::lgamma(a)) - std::lgamma(b)) + a * std::log(x) +
               b * std::log(1.0 - x));
  // Use the fraction where it converges fast, by symmetry on the far side of the mean.
  if (x < (a + 1.0) / (a + b + 2.0)) return bt * betacf(a, b, x) / a;
  return 1.0 - bt * betacf(b, a, 1.0 - x) / b;
}

double betaix(double a, double b, double lo, double hi) {
  const double y1 = betai(a, b, lo);
  const double y2 = betai(a, b, hi);
  if (!std::isfinite(y1)) fatalx("bad y1\n");
  if (!std::isfinite(y2)) fatalx("bad y2\n");
  return y2 - y1;
}

void bmoments(double a, double b, double *mean, double *var) {
  const double x = a + b;
  *mean = a / x;
  *var = (a * b) / ((x + 1.0) * (x * x));
}

void bpars(double *a, double *b, double mean, double var) {
  const double x = ((1.0 - mean) * mean - var) / var;
  *a = x * mean;
  *b = (1.0 - mean) * x;
}

double dirmult(double *pp, int *aa, int len) {
  const int t = intsum(aa, len);
  if (t <= 0) return 0.0;
  const double ysum = asum(pp, len);
  double top = 0.0;
  for (int i = 0; i < len; ++i) top += std::lgamma(pp[i] + aa[i]);
  top += std::lgamma(ysum);
  double bot = 0.0;
  for (int i = 0; i < len; ++i) bot += std::lgamma(pp[i]);
  bot += std::lgamma(t + ysum);
  // y1 is the log-probability of one ordered sequence of the t draws with these counts.
  const double y1 = top - bot;
  // The log multinomial coefficient counts the orderings: ln t! - sum ln aa[i]!.
  double coef = std::lgamma(t + 1.0);
  for (int i = 0; i < len; ++i) coef -= std::lgamma(aa[i] + 1.0);
  return y1 + coef;
}

}  // extern "C"
