// Chi-square and F tails for integer degrees of freedom, the chi-square critical value,
// the regularised incomplete gamma in both tails, and gamma and beta log densities.
#include <cmath>

#include "statsubs.h"
#include "strsubs.h"

namespace {

constexpr double kLnSqrtPi = 0.5723649429247001;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kInvPi = 0.3183098861837907;
// Beyond this, exp(-a) and series terms exp(v), v < -kUnderflow, are taken as 0.
constexpr double kUnderflow = 20.0;
constexpr int kGammaTerms = 60;        // series terms after the first; continued-fraction depth
constexpr double kGammaTol = 1e-14;    // relative size of the last series term

// Chi-square upper tail by the finite series by parity of df (Hill and Pike).
double pochisq(double x, int df) {
  if (x <= 0.0 || df < 1) return 1.0;
  const double a = 0.5 * x;
  const bool even = (df % 2) == 0;
  double y = 0.0;
  if (df > 1) y = (a > kUnderflow) ? 0.0 : std::exp(-a);
  double s = even ? y : 2.0 * ntail(std::sqrt(x));
  if (df <= 2) return s;
  const double m = 0.5 * (df - 1.0);
  double z = even ? 1.0 : 0.5;
  if (a > kUnderflow) {
    // Sum in logs so that the terms do not underflow one by one.
    double e = even ? 0.0 : kLnSqrtPi;
    const double c = std::log(a);
    while (z <= m) {
      e = std::log(z) + e;
      const double v = c * z - a - e;
      s += (v < -kUnderflow) ? 0.0 : std::exp(v);
      z = z + 1.0;
    }
    return s;
  }
  double e = even ? 1.0 : kInvSqrtPi / std::sqrt(a);
  double c = 0.0;
  while (z <= m) {
    e = e * (a / z);
    c = c + e;
    z = z + 1.0;
  }
  return c * y + s;
}

// F upper tail by the exact finite series for integer degrees of freedom (Dorrer).
double pof(double F, int df1, int df2) {
  if (F < 1e-6 || df1 <= 0 || df2 <= 0) return 1.0;
  const double a = (df1 % 2 != 0) ? 1.0 : 2.0;
  double b = (df2 % 2 != 0) ? 1.0 : 2.0;
  const double w = (df1 * F) / df2;
  double z = 1.0 / (1.0 + w);
  double d;
  double p;
  if (a == 1.0) {
    if (b == 1.0) {
      p = std::sqrt(w);
      const double y = kInvPi;
      d = y * z / p;
      p = 2.0 * y * std::atan(p);
    } else {
      p = std::sqrt(w * z);
      d = 0.5 * p * z / w;
    }
  } else if (b == 1.0) {
    p = std::sqrt(z);
    d = 0.5 * z * p;
    p = 1.0 - p;
  } else {
    d = z * z;
    p = w * z;
  }
  double y = 2.0 * w / z;
  for (double j = b + 2.0; j <= df2; j += 2.0) {
    d = (a / (j - 2.0) + 1.0) * z * d;
    if (a == 1.0)
      p = d * y / (j - 1.0) + p;
    else
      p = (p + w) * z;
  }
  y = w * z;
  z = 2.0 / z;
  b = df2 - 2.0;
  for (double i = a + 2.0; i <= df1; i += 2.0) {
    const double j = i + b;
    d = (j * y / (i - 2.0)) * d;
    p = p - z * d / j;
  }
  if (p < 0.0) p = 0.0;
  if (p > 1.0) p = 1.0;
  return 1.0 - p;
}

// P(a, x) by its power series x^a e^-x / Gamma(a) * sum x^k / (a (a+1) ... (a+k)).
double ltlg1(double a, double x) {
  double s = 1.0 / a;
  double r = s;
  for (int k = 1; k <= kGammaTerms; ++k) {
    r = r * (x / (a + k));
    s = s + r;
    if (std::fabs(r / s) < kGammaTol) break;
  }
  const double lg = xlgamma(a);
  const double y = std::exp(std::log(s) + (a * std::log(x) - x) - lg);
  if (std::isnan(y)) fatalx("bad ltlg1\n");
  return y;
}

double rtlg1(double a, double x) { return 1.0 - ltlg1(a, x); }

// Q(a, x) by its continued fraction, evaluated bottom-up at a fixed depth.
double rtlg2(double a, double x) {
  double t = 0.0;
  for (int k = kGammaTerms; k >= 1; --k) t = (k - a) / (1.0 + k / (x + t));
  const double lg = xlgamma(a);
  const double y = std::exp((a * std::log(x) - x) - std::log(x + t) - lg);
  if (std::isnan(y)) fatalx("bad rtlg2\n");
  return y;
}

double ltlg2(double a, double x) { return 1.0 - rtlg2(a, x); }

}  // namespace

extern "C" {

double rtlchsq(int df, double z) {
  if (df == 1) return 2.0 * ntail(std::sqrt(z));
  if (df == 2) return std::exp(-0.5 * z);
  if (df <= 0) return 1.0;
  const double y = pochisq(z, df);
  // The series drops terms far out in the tail; recompute small results exactly.
  if (y < 1e-6) return rtlg(0.5 * df, 0.5 * z);
  return y;
}

double critchi(int df, double p) {
  if (p >= 1.0) return 0.0;
  if (p <= 0.0) fatalx("(critchi) p <= 0 has no finite critical value: %g\n", p);
  if (df == 1) {
    const double z = zprob(0.5 * p);
    return z * z;
  }
  if (df == 2) return 2.0 * (-std::log(p));
  // For df >= 3 the tail at df/sqrt(p) is below p: an upper end for the bisection.
  double lo = 0.0;
  double x = df / std::sqrt(p);
  double hi = x;
  while (hi - lo > 1e-6) {
    if (rtlchsq(df, x) < p)
      hi = x;
    else
      lo = x;
    x = 0.5 * (hi + lo);
  }
  return x;
}

double rtlf(int df1, int df2, double F) { return pof(F, df1, df2); }

double ltlg(double a, double x) {
  if (x <= 0.0) return 0.0;
  if (x <= a + 1.0) return ltlg1(a, x);
  return ltlg2(a, x);
}

double rtlg(double a, double x) {
  if (x <= 0.0) return 1.0;
  if (x <= a + 1.0) return rtlg1(a, x);
  return rtlg2(a, x);
}

double gammprob(double x, double p, double lam) {
  const double xx = (x < 1e-8) ? 1e-8 : x;
  const double lg = xlgamma(p);
  return (p - 1.0) * std::log(xx) - lam * xx + p * std::log(lam) - lg;
}

double bprob(double p, double a, double b) {
  double yl = (a - 1.0) * std::log(p) + (b - 1.0) * std::log(1.0 - p);
  if (!std::isfinite(yl)) fatalx("bad bprob %9.3f %9.3f %9.3f\n", p, a, b);
  yl = yl - lbeta(a, b);
  if (!std::isfinite(yl)) fatalx("bad bprob (lbeta) %9.3f %9.3f %9.3f\n", p, a, b);
  return yl;
}

double lbeta(double a, double b) {
  // Named in turn so that a bad argument is always reported in the same order.
  const double ga = xlgamma(a);
  const double gb = xlgamma(b);
  const double gab = xlgamma(a + b);
  return ga + gb - gab;
}

}  // extern "C"
