// Special functions: log gamma, digamma and trigamma, the dilogarithm, Dawson's integral,
// the maximum-likelihood gamma fit and a signed Hardy-Weinberg statistic.
#include <cmath>
#include <limits>

#include "internal/alloc.h"
#include "statsubs.h"
#include "statsubs/detail.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Bernoulli numbers B_0 .. B_bernmax, built on first use; bernmax = 0 means not built yet.
double *bern = nullptr;
int bernmax = 0;

double pisq6() { return kPi * kPi / 6.0; }

// ln sqrt(2 pi).
constexpr double kLnSqrt2Pi = 0.91893853320467274178;

// B_2j / (2j (2j - 1)), j = 1 .. 9: the Stirling series of ln Gamma* in powers of 1/a.
constexpr double kStirling[] = {1.0 / 12.0,           -1.0 / 360.0,         1.0 / 1260.0,
                                -1.0 / 1680.0,        1.0 / 1188.0,         -691.0 / 360360.0,
                                1.0 / 156.0,          -3617.0 / 122400.0,   43867.0 / 244188.0};

}  // namespace

namespace burden {
namespace stats_detail {

double log1pmx(double x) {
  // With z = x / (2 + x): ln(1 + x) - x = -z x + 2 z^3 (1/3 + z^2/5 + z^4/7 + ...), in which
  // nothing cancels; for -2/3 <= x <= 2, |z| <= 1/2 and the sum settles within 27 terms.
  // Outside, ln(1 + x) and x differ enough for the plain difference.
  if (x < -2.0 / 3.0 || x > 2.0) return std::log1p(x) - x;
  const double z = x / (2.0 + x);
  const double z2 = z * z;
  double sum = 0.0;
  double zp = 1.0;
  for (int k = 1; k <= 40; ++k) {
    const double term = zp / (2 * k + 1);
    sum = sum + term;
    if (term < 1e-17 * sum) break;
    zp = zp * z2;
  }
  return -z * x + 2.0 * (z * z2) * sum;
}

double lgamma_scaled(double a) {
  // Below 10 the series has not settled; there ln Gamma(a) is small and the direct
  // difference loses nothing that matters.
  if (a < 10.0) return std::lgamma(a) - ((a - 0.5) * std::log(a) - a + kLnSqrt2Pi);
  const double w = 1.0 / (a * a);
  double s = kStirling[8];
  for (int j = 7; j >= 0; --j) s = s * w + kStirling[j];
  return s / a;
}

}  // namespace stats_detail
}  // namespace burden

extern "C" {

double xlgamma(double x) {
  if (x <= 0.0) fatalx("xlgamma: x <= 0  %9.3f\n", x);
  return std::lgamma(x);
}

void bernload(void) {
  if (bernmax > 0) return;
  bernmax = 14;
  bern = burden::zalloc<double>(bernmax + 1);
  // The odd entries above index 1 stay zero from the zero-filled allocation.
  bern[0] = 1.0;
  bern[1] = -1.0 / 2.0;
  bern[2] = 1.0 / 6.0;
  bern[4] = -1.0 / 30.0;
  bern[6] = 1.0 / 42.0;
  bern[8] = -1.0 / 30.0;
  bern[10] = 5.0 / 66.0;
  bern[12] = -691.0 / 2730.0;
  bern[14] = 7.0 / 6.0;
}

double bernum(int k) {
  bernload();
  if (k < 0 || k > bernmax) fatalx("(bernum) bad arg: %d\n", k);
  return bern[k];
}

double psi(double x) {
  if (x <= 0.0) fatalx("(psi) bad value:  %9.3f\n", x);
  bernload();
  // Raise the argument to 10 or above, where the asymptotic series is accurate.
  if (x < 10.0) return psi(x + 1.0) + (-1.0 / x);
  double y = std::log(x) + 1.0 / (-2.0 * x);
  double zz = 1.0;
  for (int k = 1; k <= bernmax / 2; ++k) {
    zz = zz / (x * x);
    const double term = (bernum(2 * k) / (2 * k)) * zz;
    y = y - term;
  }
  return y;
}

double tau(double x) {
  if (x <= 0.0) fatalx("(tau) bad value:  %9.3f\n", x);
  bernload();
  if (x < 10.0) return tau(x + 1.0) + 1.0 / (x * x);
  double y = 1.0 / (2.0 * x * x) + 1.0 / x;
  double zz = 1.0 / x;
  for (int k = 1; k <= bernmax / 2; ++k) {
    zz = zz / (x * x);
    double term = (bernum(2 * k) / (2 * k)) * zz;
    term = -2.0 * k * term;
    y = y - term;
  }
  return y;
}

double li2(double x) {
  if (x <= 0.0) return pisq6();
  if (x >= 1.0) return 0.0;
  // Reflection keeps the series argument 1 - x at or below 0.5.
  if (x < 0.5) return -std::log(x) * std::log(1.0 - x) + pisq6() - li2(1.0 - x);
  const double z = 1.0 - x;
  double top = 1.0;
  double sum = 0.0;
  for (int k = 1; k <= 100; ++k) {
    top = top * z;
    const double term = top / (k * k);
    sum = sum + term;
    if (term <= 1e-20) break;
  }
  return sum;
}

double dilog(double x) { return li2(x); }

double dawson(double t) {
  double z1 = std::fabs(t);
  if (z1 <= 1e-8) return t;
  const double z1sq = -t * t;
  double value;
  if (z1 < 4.5) {
    // Power series sum (-1)^k 2^k t^(2k+1) / (1*3*...*(2k+1)).
    double cr = z1;
    double cs = z1;
    for (int k = 1; k <= 999; ++k) {
      cr = cr * (z1sq / (k + 0.5));
      cs = cs + cr;
      if (std::fabs(cr / cs) < 1e-15) break;
    }
    value = cs;
  } else {
    // Asymptotic series (1/(2t)) sum (1*3*...*(2k-1)) / (2t^2)^k.
    double cl = 1.0 / z1;
    double cr = cl;
    for (int k = 1; k <= 13; ++k) {
      cr = cr * (-(k - 0.5) / z1sq);
      cl = cl + cr;
      if (std::fabs(cr / cl) < 1e-15) break;
    }
    value = 0.5 * cl;
  }
  if (t < 0.0) value = -value;
  return value;
}

void mleg(double a1, double a2, double *p, double *lam) {
  if (a1 <= 0.0) fatalx("(mleg) bad parameters: a1 %g a2 %g\n", a1, a2);
  // Solves ln k - psi(k) = ln a1 - a2 for the shape k.
  const double s = a2 - std::log(a1);
  if (s >= 0.0) fatalx("log E(x) < E(log (x)) \n");
  if (std::isnan(s) || std::isinf(s)) {
    // No finite data give these means: the fit is not a number.
    *p = *lam = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  double pp = -s;
  // f(pp) = s - (psi(pp) - ln pp) falls as pp grows; bracket its zero, then Newton.
  bool bracketed = false;
  for (int i = 0; i < 30 && !bracketed; ++i) {
    if (s - (psi(pp) - std::log(pp)) < 0.0)
      bracketed = true;
    else
      pp = pp * 2.0;
  }
  if (!bracketed) fatalx("(mleg) no shape found: a1 %g a2 %g\n", a1, a2);
  bracketed = false;
  for (int i = 0; i < 30 && !bracketed; ++i) {
    if (s - (psi(pp) - std::log(pp)) > 0.0)
      bracketed = true;
    else
      pp = pp * 0.5;
  }
  if (!bracketed) fatalx("(mleg) no shape found: a1 %g a2 %g\n", a1, a2);
  for (int iter = 0; iter < 10; ++iter) {
    const double top = s - (psi(pp) - std::log(pp));
    const double bot = tau(pp) + (-1.0 / pp);
    pp = pp + top / bot;
    // Only a shape at the very ends of the double range steps out of (0, inf).
    if (!(pp > 0.0) || std::isinf(pp)) fatalx("(mleg) no shape found: a1 %g a2 %g\n", a1, a2);
  }
  *p = pp;
  *lam = pp / a1;
}

double hwstat(double *x) {
  for (int i = 0; i < 3; ++i) {
    if (!(x[i] >= 0.0) || std::isinf(x[i])) fatalx("(hwstat) bad count %g\n", x[i]);
  }
  const double ysum = asum(x, 3);
  if (ysum < 0.001) return 0.0;
  const double p = 0.5 * (2.0 * x[2] + x[1]) / ysum;
  const double q = 1.0 - p;
  double a1[3] = {q * q, 2.0 * p * q, p * p};  // expected genotype frequencies
  vsp(a1, a1, 1e-8, 3);
  double a2[3];  // observed genotype frequencies
  vst(a2, x, 1.0 / ysum, 3);
  vsp(a2, a2, 1e-8, 3);
  const double y2 = vldot(x, a2, 3);
  const double y1 = vldot(x, a1, 3);
  const double ychi = 2.0 * (y2 - y1);
  double sig = std::sqrt(ychi + 1e-8);
  if (a1[1] > a2[1]) sig = -sig;  // heterozygote deficit
  return sig;
}

}  // extern "C"
