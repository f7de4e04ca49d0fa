// The regularised incomplete beta function, beta moments and parameters, and the
// Dirichlet-multinomial log-probability.
#include <cfloat>
#include <cmath>
#include <limits>

#include "statsubs.h"
#include "statsubs/detail.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

namespace sd = burden::stats_detail;

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The fraction has converged when a step changes it by a factor within this of 1.
constexpr double kEps = 1e-16;
// Near the mean the fraction needs about sqrt(max(a, b)) steps (a thousand at 1e7); more
// than this many means parameters far beyond what doubles resolve.
constexpr int kMaxIt = 1 << 20;
constexpr double kFpMin = 1e-300;  // a vanishing denominator is replaced by it

double floored(double v) { return (std::fabs(v) < kFpMin) ? kFpMin : v; }

// ln(x / x0) with x0 = a / (a + b), for a point x far below x0: the ratio in one piece, so
// that the log carries one rounding of the ratio rather than those of two logs of size
// ln x (which the factor a would multiply).
double log_ratio(double x, double a, double b) {
  const double ratio = x * (a + b) / a;
  if (ratio >= DBL_MIN) return std::log(ratio);
  return std::log(x) + std::log1p(b / a);  // x so small that the ratio is subnormal
}

// Below this u (x below 0.35 x0) the rounding of u costs more in ln(1 + u) - u than the
// rounding of x/x0 in ln(x/x0), which then serves instead.
constexpr double kFarBelow = -0.65;

// a ln(x/x0) - dev = a (ln(1 + u) - u), u = dev/a, for one of the two powers below (x the
// point, other the other parameter).
double power_term(double a, double dev, double x, double other) {
  const double u = dev / a;
  if (u < kFarBelow) return a * log_ratio(x, a, other) - dev;
  if (std::isinf(u)) return a * (std::log(dev) - std::log(a)) - dev;  // a below about 1e-300
  return a * sd::log1pmx(u);
}

// ln(x^a y^b / B(a, b)) in the form sqrt(a b / (2 pi (a + b))) (x/x0)^a (y/y0)^b
// Gamma*(a + b) / (Gamma*(a) Gamma*(b)), x0 = a / (a + b): near x0 the two powers are
// a (ln(1 + u) - u) + b (ln(1 + v) - v) with u = dev/a, v = -dev/b, which do not cancel,
// and far below x0 (or y0) ln(x/x0) is taken from the point itself instead of ln(1 + u).
double log_beta_prefix(double a, double b, const sd::BetaPoint &pt) {
  const double pa = power_term(a, pt.dev, pt.x, b);
  const double pb = power_term(b, -pt.dev, pt.y, a);
  const double scaled = sd::lgamma_scaled(a + b) - sd::lgamma_scaled(a) - sd::lgamma_scaled(b);
  return 0.5 * std::log(a * b / ((kPi + kPi) * (a + b))) + (pa + pb) + scaled;
}

// The continued fraction f with I_x(a, b) = x^a y^b / (B(a, b) f), in the form whose terms
// carry the distance from the mean as dev (a y - b x = -dev), so that no term cancels
// near the mean: f = b0 + a1/(b1 + a2/(b2 + ...)),
// a_m = (a+m-1)(a+b+m-1) m (b-m) x^2 / (a+2m-1)^2,
// b_m = m + m (b-m) x / (a+2m-1) + (a+m)(1 - dev + m (2-x)) / (a+2m+1).
// Evaluated by the modified Lentz method, for x below about the mean.
double betacf(double a, double b, const sd::BetaPoint &pt) {
  const double x = pt.x;
  auto bterm = [&](double m) {
    return m + m * (b - m) * x / (a + 2.0 * m - 1.0) +
           (a + m) * (1.0 - pt.dev + m * (2.0 - x)) / (a + 2.0 * m + 1.0);
  };
  // b0 has no middle term, whose denominator a - 1 may vanish.
  double f = floored(a * (1.0 - pt.dev) / (a + 1.0));
  double c = f;
  double d = 0.0;
  int m = 1;
  for (; m <= kMaxIt; ++m) {
    const double den = a + 2.0 * m - 1.0;
    const double am = (a + m - 1.0) * (a + b + m - 1.0) * m * (b - m) * (x * x) / (den * den);
    const double bm = bterm(m);
    d = floored(bm + am * d);
    c = floored(bm + am / c);
    d = 1.0 / d;
    const double del = c * d;
    f = f * del;
    if (std::fabs(del - 1.0) < kEps) break;
  }
  if (m > kMaxIt) fatalx("a or b too big, or MAXIT too small in betacf\n");
  return f;
}

// Both tails at a point of [0, 1] (ends included), or NaN for a parameter that is NaN or
// not positive.
sd::Tails beta_tails(double a, double b, double x) {
  if (x == 0.0) return {0.0, 1.0};
  if (x == 1.0) return {1.0, 0.0};
  if (!(a > 0.0) || !(b > 0.0)) return {kNaN, kNaN};
  // A parameter below the normal range puts all but a subnormal share of the mass at its
  // end (a at 0, b at 1), both such parameters share it out as b : a; an infinite one puts
  // it at the other end.
  if (a < DBL_MIN || b < DBL_MIN) {
    if (a < DBL_MIN && b < DBL_MIN) return {b / (a + b), a / (a + b)};
    return a < DBL_MIN ? sd::Tails{1.0, 0.0} : sd::Tails{0.0, 1.0};
  }
  if (std::isinf(a) || std::isinf(b)) {
    // An infinite a puts all the mass at 1, an infinite b at 0.
    if (std::isinf(a) && std::isinf(b)) return {kNaN, kNaN};
    return std::isinf(a) ? sd::Tails{0.0, 1.0} : sd::Tails{1.0, 0.0};
  }
  const sd::Tails logs = sd::log_incbeta_tails(a, b, sd::beta_point(a, b, x));
  return {std::exp(logs.lower), std::exp(logs.upper)};
}

}  // namespace

namespace burden {
namespace stats_detail {

BetaPoint beta_point(double a, double b, double x) {
  // dev = x (a + b) - a with a + b carried exactly as s + e (two-sum), so that the
  // rounding of a + b does not move the point relative to the mean.
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  const double dev = std::fma(x, s, -a) + x * e;
  return {x, 1.0 - x, dev};
}

Tails log_incbeta_tails(double a, double b, const BetaPoint &pt) {
  // The fraction serves the tail below about the mean, which is then the smaller one; above
  // it the same fraction gives the upper tail through I_x(a, b) = 1 - I_y(b, a).
  if (pt.x < (a + 1.0) / (a + b + 2.0)) {
    const double direct = log_beta_prefix(a, b, pt) - std::log(betacf(a, b, pt));
    return {direct, std::log1p(-std::exp(direct))};
  }
  const BetaPoint swapped{pt.y, pt.x, -pt.dev};
  const double direct = log_beta_prefix(b, a, swapped) - std::log(betacf(b, a, swapped));
  return {std::log1p(-std::exp(direct)), direct};
}

}  // namespace stats_detail
}  // namespace burden

extern "C" {

double betai(double a, double b, double x) {
  if (!(x >= 0.0 && x <= 1.0)) fatalx("Bad x in routine betai\n");
  return beta_tails(a, b, x).lower;
}

double betaix(double a, double b, double lo, double hi) {
  if (!(lo >= 0.0 && lo <= 1.0) || !(hi >= 0.0 && hi <= 1.0)) fatalx("Bad x in routine betai\n");
  const sd::Tails t1 = beta_tails(a, b, lo);
  const sd::Tails t2 = beta_tails(a, b, hi);
  if (!std::isfinite(t1.lower)) fatalx("bad y1\n");
  if (!std::isfinite(t2.lower)) fatalx("bad y2\n");
  // The difference of the two tails on the side of the smaller one, so that neither is a
  // complement formed from a value near 1.
  if (t1.lower >= 0.5) return t1.upper - t2.upper;
  if (t2.upper >= 0.5) return t2.lower - t1.lower;
  return (1.0 - t1.lower) - t2.upper;
}

void bmoments(double a, double b, double *mean, double *var) {
  if (a <= 0.0 || b <= 0.0) fatalx("(bmoments) bad parameters: a %g b %g\n", a, b);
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
  for (int i = 0; i < len; ++i) {
    if (aa[i] < 0) fatalx("(dirmult) bad count %d\n", aa[i]);
    if (pp[i] <= 0.0) fatalx("(dirmult) bad parameters: %g\n", pp[i]);
  }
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
