// Chi-square and F tails for integer degrees of freedom, the chi-square critical value,
// the regularised incomplete gamma in both tails, and gamma and beta log densities.
#include <cfloat>
#include <cmath>
#include <limits>

#include "statsubs.h"
#include "statsubs/detail.h"
#include "strsubs.h"

namespace {

namespace sd = burden::stats_detail;

constexpr double kPi = 3.141592653589793;
constexpr double kLnSqrtPi = 0.5723649429247001;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kInvPi = 0.3183098861837907;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Beyond this, exp(-a) and series terms exp(v), v < -kUnderflow, are taken as 0.
constexpr double kUnderflow = 20.0;
constexpr int kGammaTerms = 60;        // series terms after the first; continued-fraction depth
constexpr double kGammaTol = 1e-14;    // relative size of the last series term

// From this shape on the incomplete gamma uses Temme's expansion near the mean and series
// and continued fractions run to convergence elsewhere; below it the fixed-length series
// and fraction already reach full accuracy.
constexpr double kLargeShape = 20.0;
// Temme's expansion serves |x - a| <= kTemmeWidth a, where |eta| < 0.5 lies well inside the
// radius 2 sqrt(pi) of the Taylor series below. (Its erfc turns a relative error e of the
// argument y into 2 y^2 e, below 1e-13 wherever the tail is a normal double.)
constexpr double kTemmeWidth = 0.4;
constexpr double kConvergence = 1e-16;  // a step changes a series or fraction by less than this
constexpr int kMaxSteps = 10000;        // far more than any convergent case needs

// Below this shape the upper tail is formed directly on the series side of the switch: as
// 1 - P it would keep only about -log10(a E1(x)) of its digits. From it on Q(a, x) stays
// above 0.02 there, so 1 - P loses less than a digit.
constexpr double kSmallShape = 0.1;
// The switch for shapes below kSmallShape. Just above x = a + 1 the fraction at its fixed
// depth is still a few 1e-13 from its limit; at 1.5 both sides are good to 1e-14.
constexpr double kSmallShapeSwitch = 1.5;
constexpr double kEulerGamma = 0.57721566490153286;
// (-1)^k zeta(k) / k, k = 2 .. 25: the Taylor coefficients of ln Gamma(1 + a) after -gamma a.
// At a = kSmallShape the last one kept is below 1e-25 of the first.
constexpr double kLnGamma1p[] = {
    1.6449340668482264 / 2,   -1.2020569031595942 / 3,  1.0823232337111381 / 4,
    -1.03692775514337 / 5,    1.0173430619844492 / 6,   -1.0083492773819229 / 7,
    1.0040773561979444 / 8,   -1.0020083928260821 / 9,  1.000994575127818 / 10,
    -1.0004941886041194 / 11, 1.000246086553308 / 12,   -1.0001227133475785 / 13,
    1.0000612481350588 / 14,  -1.000030588236307 / 15,  1.0000152822594086 / 16,
    -1.0000076371976379 / 17, 1.000003817293265 / 18,   -1.0000019082127165 / 19,
    1.0000009539620338 / 20,  -1.0000004769329869 / 21, 1.0000002384505027 / 22,
    -1.0000001192199259 / 23, 1.0000000596081891 / 24,  -1.0000000298035034 / 25};

// Taylor coefficients in eta of Temme's c_k(eta), k = 0 .. 9, for
// Q(a, x) = erfc(eta sqrt(a/2)) / 2 + exp(-a eta^2 / 2) / sqrt(2 pi a) sum_k c_k(eta) a^-k,
// with eta^2 / 2 = mu - ln(1 + mu), mu = (x - a) / a, eta of the sign of mu. Worked out
// exactly in rationals from c_0 = 1/mu - 1/eta, c_k = c_(k-1)'(eta) / eta + (-1)^k g_k / mu,
// g_k the Stirling coefficients of Gamma; truncated where a term stays below 1e-19 for
// |eta| <= 0.8 and a >= 20.
constexpr double kTemme0[] = {
    -0.33333333333333331, 0.083333333333333329, -0.014814814814814815, 0.0011574074074074073,
    0.00035273368606701942, -0.0001787551440329218, 3.9192631785224377e-05, -2.185448510679992e-06,
    -1.85406221071516e-06, 8.2967113409530865e-07, -1.7665952736826078e-07, 6.7078535434014984e-09,
    1.0261809784240309e-08, -4.3820360184533529e-09, 9.1476995822367902e-10,
    -2.5514193994946248e-11, -5.8307721325504256e-11, 2.4361948020667415e-11,
    -5.0276692801141755e-12, 1.1004392031956135e-13, 3.3717632624009851e-13,
    -1.3923887224181621e-13, 2.8534893807047445e-14, -5.1391118342425723e-16,
    -1.9752288294349442e-15, 8.0995211567045613e-16, -1.6522531216398162e-16};
constexpr double kTemme1[] = {
    -0.0018518518518518519, -0.003472222222222222, 0.0026455026455026454, -0.00099022633744855963,
    0.00020576131687242798, -4.018775720164609e-07, -1.8098550334489977e-05,
    7.6491609160811098e-06, -1.6120900894563446e-06, 4.647127802807434e-09, 1.3786334469157209e-07,
    -5.7525456035177047e-08, 1.1951628599778148e-08, -1.7543241719747647e-11,
    -1.0091543710600413e-09, 4.1627929918425828e-10, -8.5639070264929801e-11,
    6.0672151016047582e-14, 7.1624989648114856e-12, -2.9331866437714371e-12,
    5.9966963656836885e-13, -2.1671786527323313e-16, -4.9783399723692617e-14,
    2.0291628823713425e-14, -4.1312557138106099e-15};
constexpr double kTemme2[] = {
    0.0041335978835978834, -0.0026813271604938273, 0.0007716049382716049, 2.0093878600823047e-06,
    -0.0001073665322636516, 5.2923448829120125e-05, -1.2760635188618728e-05,
    3.4235787340961378e-08, 1.3721957309062934e-06, -6.2989921383800548e-07,
    1.4280614206064242e-07, -2.0477098421990866e-10, -1.409252991086752e-08,
    6.2289740849220218e-09, -1.3670488396617114e-09, 9.428356159014678e-13, 1.2872252400089318e-10,
    -5.5645956134363323e-11, 1.1975935546366981e-11, -4.1689782251838634e-15,
    -1.0940640427884595e-12, 4.6622399463901356e-13, -9.9051057639069066e-14,
    1.8931876768373515e-17, 8.8592218725911265e-15};
constexpr double kTemme3[] = {
    0.00064943415637860077, 0.00022947209362139917, -0.0004691894943952557, 0.00026772063206283885,
    -7.5618016718839766e-05, -2.3965051138672968e-07, 1.1082654115347302e-05,
    -5.6749528269915965e-06, 1.4230900732435883e-06, -2.7861080291528143e-11,
    -1.6958404091930278e-07, 8.0994649053880827e-08, -1.9111168485973655e-08,
    2.3928620439808118e-12, 2.0620131815488797e-09, -9.460496661855133e-10, 2.1541049775774907e-10,
    -1.388823336813903e-14, -2.1894761681963938e-11, 9.7909989511716844e-12,
    -2.1782191880180961e-12, 6.2088195734079008e-17, 2.1269783632797371e-13};
constexpr double kTemme4[] = {
    -0.00086188829091671173, 0.00078403922172006662, -0.00029907248030319018,
    -1.4638452578843418e-06, 6.6414982154651219e-05, -3.9683650471794347e-05,
    1.1375726970678419e-05, 2.5074972262375329e-10, -1.6954149536558305e-06,
    8.9075075322053094e-07, -2.2929348340008049e-07, 2.9567941375440492e-11,
    2.8865829742708783e-08, -1.4189739437803219e-08, 3.4463580499464896e-09,
    -2.3024517174528067e-13, -3.9409233028046403e-10, 1.8602338968504501e-10,
    -4.3563230050566177e-11, 1.278600101629623e-15, 4.6792750266579197e-12, -2.149246470613483e-12};
constexpr double kTemme5[] = {
    -0.00033679855336635813, -6.9728137583658571e-05, 0.00027727532449593918,
    -0.00019932570516188847, 6.797780477937208e-05, 1.4190629206439671e-07,
    -1.3594048189768693e-05, 8.018470256334202e-06, -2.2914811765080952e-06,
    -3.2524735512984538e-10, 3.4652846491085265e-07, -1.8447187191171344e-07,
    4.8240967037894184e-08, -1.7989466721743514e-14, -6.3061945000135231e-09,
    3.1624176287745678e-09, -7.8409242536974288e-10, 5.1926791652540408e-15,
    9.3589442423067842e-11, -4.513426216163278e-11};
constexpr double kTemme6[] = {
    0.00053130793646399225, -0.00059216643735369393, 0.0002708782096718045, 7.9023532326603281e-07,
    -8.1539693675619691e-05, 5.6116827531062497e-05, -1.8329116582843375e-05,
    -3.0796134506033047e-09, 3.4651553688036091e-06, -2.0291327396058603e-06,
    5.7887928631490039e-07, 2.3386306738266568e-13, -8.828600746330484e-08, 4.7435958880408125e-08,
    -1.2545415020710383e-08, 8.6496488580102926e-14, 1.6846058979264062e-09,
    -8.5754928235775943e-10};
constexpr double kTemme7[] = {
    0.00034436760689237765, 5.1717909082605919e-05, -0.00033493161081142234,
    0.00028126951547632369, -0.00010976582244684731, -1.2741009095484485e-07,
    2.7744451511563645e-05, -1.8263488805711332e-05, 5.7876949497350525e-06,
    4.9387589339362701e-10, -1.0595367014026043e-06, 6.1667143761104078e-07,
    -1.7562973359060463e-07, -1.2974473287015439e-12, 2.6954236062889659e-08,
    -1.4578352908731272e-08};
constexpr double kTemme8[] = {
    -0.00065262391859530937, 0.00083949872067208726, -0.00043829709854172099,
    -6.9690914584205523e-07, 0.00016644846642067547, -0.00012783517679769218,
    4.6299532636913042e-05, 4.557909867922708e-09, -1.0595271125805195e-05, 6.7833429048651668e-06,
    -2.1075476666258803e-06, -1.7213731432817144e-11, 3.7735877416110978e-07,
    -2.1867506700122867e-07, 6.2202288040189267e-08};
constexpr double kTemme9[] = {
    -0.00059676129019274626, -7.2048954160200109e-05, 0.0006782308837667328,
    -0.0006401475260262758, 0.00027750107634328704, 1.8197008380465151e-07,
    -8.4795071170685031e-05, 6.1051920825015314e-05, -2.1073920183404862e-05,
    -8.8585890141255993e-10, 4.5284535953805374e-06, -2.8427815022504407e-06,
    8.7082341778646408e-07};
constexpr const double *kTemme[] = {kTemme0, kTemme1, kTemme2, kTemme3, kTemme4,
                                    kTemme5, kTemme6, kTemme7, kTemme8, kTemme9};
constexpr int kTemmeLen[] = {
    sizeof kTemme0 / sizeof(double), sizeof kTemme1 / sizeof(double), sizeof kTemme2 / sizeof(double),
    sizeof kTemme3 / sizeof(double), sizeof kTemme4 / sizeof(double), sizeof kTemme5 / sizeof(double),
    sizeof kTemme6 / sizeof(double), sizeof kTemme7 / sizeof(double), sizeof kTemme8 / sizeof(double),
    sizeof kTemme9 / sizeof(double)};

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

// The tail t of the continued fraction Q(a, x) = x^a e^-x / Gamma(a) / (x + t), evaluated
// bottom-up at a fixed depth.
double gamma_fraction_tail(double a, double x) {
  double t = 0.0;
  for (int k = kGammaTerms; k >= 1; --k) t = (k - a) / (1.0 + k / (x + t));
  return t;
}

// Q(a, x) by its continued fraction.
double rtlg2(double a, double x) {
  const double t = gamma_fraction_tail(a, x);
  const double lg = xlgamma(a);
  const double y = std::exp((a * std::log(x) - x) - std::log(x + t) - lg);
  if (std::isnan(y)) fatalx("bad rtlg2\n");
  return y;
}

// ln Gamma(1 + a) for 0 <= a <= kSmallShape, to full relative accuracy: lgamma(1 + a) would
// first round 1 + a and so lose the digits of a below 1e-16.
double lgamma1p(double a) {
  constexpr int n = sizeof kLnGamma1p / sizeof(double);
  double s = kLnGamma1p[n - 1];
  for (int k = n - 2; k >= 0; --k) s = s * a + kLnGamma1p[k];
  return a * (s * a - kEulerGamma);
}

// Both tails for DBL_MIN <= a < kSmallShape, 0 < x <= kSmallShapeSwitch, neither formed as
// the complement of the other: P(a, x) = e^u (1 + a S) and Q(a, x) = -expm1(u) - a e^u S,
// with u = a ln x - ln Gamma(1 + a) and S = sum_{n >= 1} (-x)^n / (n! (a + n)). The two terms
// of Q are within a factor 10 of Q itself (Q tends to a E1(x) as a falls), so little cancels.
sd::Tails small_shape_series(double a, double x) {
  double term = 1.0;
  double sum = 0.0;
  for (int n = 1; n <= kGammaTerms; ++n) {
    term = term * (-x / n);
    const double add = term / (a + n);
    sum = sum + add;
    if (std::fabs(add) < kConvergence * std::fabs(sum)) break;
  }
  const double u = a * std::log(x) - lgamma1p(a);
  const double eu = std::exp(u);
  return {eu * (1.0 + a * sum), -std::expm1(u) - a * eu * sum};
}

// Q(a, x) by the continued fraction for DBL_MIN <= a < kSmallShape, x > kSmallShapeSwitch,
// with the prefix as a x^a / Gamma(1 + a): ln Gamma(a), near -ln a, would bring an error of
// ulps of ln a into the exponent.
double upper_small_fraction(double a, double x) {
  const double t = gamma_fraction_tail(a, x);
  const double u = a * std::log(x) - lgamma1p(a);
  return a * std::exp((u - x) - std::log(x + t));
}

// ln(x^a e^-x / Gamma(a)) for a >= kLargeShape, from Gamma(a) = sqrt(2 pi) a^(a - 1/2)
// e^-a Gamma*(a): a ln(x/a) + a - x is formed as a (ln(1 + mu) - mu) near the mean, so
// that no term of size a ln a has to cancel.
double log_gamma_prefix(double a, double x, double mu) {
  // Below mu = -0.65 the rounding of mu costs more than that of x/a in the log.
  const double e = (mu >= -0.65) ? a * sd::log1pmx(mu) : a * std::log(x / a) + (a - x);
  return e + 0.5 * std::log(a / (kPi + kPi)) - sd::lgamma_scaled(a);
}

// Both tails by Temme's uniform expansion, |mu| <= kTemmeWidth, a >= kLargeShape.
sd::Tails temme(double a, double mu) {
  const double lmx = sd::log1pmx(mu);
  const double half_eta2a = -a * lmx;  // a eta^2 / 2
  const double eta = std::copysign(std::sqrt(-2.0 * lmx), mu);
  // sum_k c_k(eta) a^-k: each c_k by Horner in eta, then Horner in 1/a from k = 9 down.
  double sum = 0.0;
  for (int k = 9; k >= 0; --k) {
    const double *c = kTemme[k];
    double ck = c[kTemmeLen[k] - 1];
    for (int n = kTemmeLen[k] - 2; n >= 0; --n) ck = ck * eta + c[n];
    sum = sum / a + ck;
  }
  const double s = std::exp(-half_eta2a) / std::sqrt((kPi + kPi) * a) * sum;
  // The smaller tail is formed directly, the larger one as its complement.
  const double half_erfc = 0.5 * std::erfc(std::sqrt(half_eta2a));
  if (mu >= 0.0) {
    const double q = half_erfc + s;
    return {1.0 - q, q};
  }
  const double p = half_erfc - s;
  return {p, 1.0 - p};
}

// P(a, x) by the power series run to convergence, x < (1 - kTemmeWidth) a.
double lower_series(double a, double x, double mu) {
  double sum = 1.0;
  double r = 1.0;
  for (int k = 1; k <= kMaxSteps; ++k) {
    r = r * (x / (a + k));
    sum = sum + r;
    if (r < kConvergence * sum) break;
  }
  return std::exp(log_gamma_prefix(a, x, mu) - std::log(a) + std::log(sum));
}

// Q(a, x) by the continued fraction 1/(x + 1 - a - 1 (1 - a)/(x + 3 - a - 2 (2 - a)/...)),
// modified Lentz method run to convergence, x > (1 + kTemmeWidth) a.
double upper_fraction(double a, double x, double mu) {
  constexpr double kTiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= kMaxSteps; ++i) {
    const double an = -i * (i - a);
    b = b + 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h = h * del;
    if (std::fabs(del - 1.0) < kConvergence) break;
  }
  return std::exp(log_gamma_prefix(a, x, mu) + std::log(h));
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Checks a shape and a point for ltlg and rtlg: fills *out and returns true when the
// answer is settled without computing (x <= 0, NaN, infinite arguments).
bool gamma_edge(double a, double x, bool lower, double *out) {
  if (x <= 0.0) {
    *out = lower ? 0.0 : 1.0;
    return true;
  }
  if (std::isnan(a) || std::isnan(x)) {
    *out = kNaN;
    return true;
  }
  if (a <= 0.0) xlgamma(a);  // ends the process with the gamma function's message
  if (std::isinf(a) && std::isinf(x)) {
    *out = kNaN;
    return true;
  }
  if (std::isinf(a) || std::isinf(x)) {
    // An infinite shape puts all the mass beyond any finite x; an infinite x is beyond it.
    const bool below = std::isinf(x);
    *out = (below == lower) ? 1.0 : 0.0;
    return true;
  }
  return false;
}

// ln(y^a e^-y / Gamma(a)), y times the gamma density, for the slope in the Newton steps of
// the quantile; its rounding only slows the steps, never moves the root.
double log_ydens(double a, double y) { return a * std::log(y) - y - std::lgamma(a); }

// The y with Q(a, y) = t (upper) or P(a, y) = t (lower), 0 < t <= 1/2. Newton's method on
// the log of the tail as a function of s = ln y: the log-gamma density is log-concave, so
// both log tails are concave in s and the iterates close in on the root from one side
// after at most one overshoot, which the bracket catches.
double gamma_quantile(double a, double t, bool upper) {
  const double lnt = std::log(t);
  // Start: Wilson-Hilferty, or below it for the lower tail the bound P(a, y) <= y^a / a!.
  const double z = zprob(t);
  const double base = 1.0 - 1.0 / (9.0 * a) + (upper ? z : -z) / (3.0 * std::sqrt(a));
  double s = (lnt + std::lgamma(a + 1.0)) / a;
  if (base > 0.0) {
    const double swh = std::log(a) + 3.0 * std::log(base);
    if (upper || swh > s) s = swh;
  }
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  double prev = std::numeric_limits<double>::infinity();
  for (int iter = 0; iter < 200; ++iter) {
    const double y = std::exp(s);
    const sd::Tails tails = sd::incgamma(a, y);
    const double tail = upper ? tails.upper : tails.lower;
    const double g = std::log(tail) - lnt;
    if (g == 0.0) break;
    // The tail falls in s for the upper tail and rises for the lower one.
    if ((g > 0.0) == upper)
      lo = s;
    else
      hi = s;
    double step;
    if (tail == 0.0) {
      step = upper ? -1.0 : 1.0;
    } else {
      const double slope = std::exp(log_ydens(a, y) - std::log(tail));  // |d ln tail / ds|
      step = upper ? g / slope : -g / slope;
    }
    if (!(std::fabs(step) <= 4.0)) step = std::copysign(4.0, step);
    double next = s + step;
    if (next == s) break;  // the step is below the resolution of s
    if (!(next > lo && next < hi) && std::isfinite(lo) && std::isfinite(hi)) next = 0.5 * (lo + hi);
    const double moved = std::fabs(next - s);
    s = next;
    // Done when a step no longer changes s, or once small steps stop shrinking (noise).
    if (moved <= 4e-16 * std::fabs(s) || (moved < 1e-12 && moved >= 0.5 * prev)) break;
    prev = moved;
  }
  return std::exp(s);
}

// P(F > f) as the upper tail of X = d1 f / (d1 f + d2) ~ Beta(d1/2, d2/2), f > 0 finite.
// The point is formed from r = d2 / (d1 f), which neither overflows nor loses f near 1:
// x = 1/(1 + r), y = r/(1 + r), and dev = d1 d2 (f - 1) / (2 (d1 f + d2)), in which f - 1
// is exact near the mean.
double f_upper(int df1, int df2, double f) {
  const double d1 = df1;
  const double d2 = df2;
  const double q = d2 / d1;
  const double r = q / f;
  const double x = 1.0 / (1.0 + r);
  if (x == 0.0) return 1.0;  // the lower tail is below any double
  // The ratio first, so that a large f does not overflow the product.
  const sd::BetaPoint pt{x, r / (1.0 + r), 0.5 * d2 * ((f - 1.0) / (f + q))};
  return std::exp(sd::log_incbeta_tails(0.5 * d1, 0.5 * d2, pt).upper);
}

}  // namespace

namespace burden {
namespace stats_detail {

Tails incgamma(double a, double x) {
  if (x == 0.0) return {0.0, 1.0};
  if (a < DBL_MIN) {
    // A shape below the normal range, where 1/a overflows: Q(a, x) = a E1(x) to within a
    // factor 1 + a, a normal double only for x < 1; there E1(x) = -gamma - ln x -
    // sum (-x)^k / (k k!), which settles within 20 terms.
    if (x >= 1.0) return {1.0, 0.0};
    double term = 1.0;
    double sum = 0.0;
    for (int k = 1; k <= 30; ++k) {
      term = term * (-x / k);
      sum = sum + term / k;
    }
    const double q = a * (-kEulerGamma - std::log(x) - sum);
    return {1.0 - q, q};
  }
  Tails t;
  if (a < kSmallShape) {
    // Both tails formed directly on the series side; beyond it P is near 1.
    if (x <= kSmallShapeSwitch) {
      t = small_shape_series(a, x);
    } else {
      t.upper = upper_small_fraction(a, x);
      t.lower = 1.0 - t.upper;
    }
  } else if (a < kLargeShape) {
    // The switch between series and fraction at x = a + 1.
    if (x <= a + 1.0) {
      t.lower = ltlg1(a, x);
      t.upper = 1.0 - t.lower;
    } else {
      t.upper = rtlg2(a, x);
      t.lower = 1.0 - t.upper;
    }
  } else {
    const double mu = (x - a) / a;
    if (std::fabs(mu) <= kTemmeWidth) {
      t = temme(a, mu);
    } else if (mu < 0.0) {
      t.lower = lower_series(a, x, mu);
      t.upper = 1.0 - t.lower;
    } else {
      t.upper = upper_fraction(a, x, mu);
      t.lower = 1.0 - t.upper;
    }
  }
  // A shape too small for 1/a (or a tail that rounds past an end) stays inside [0, 1].
  return {clamp01(t.lower), clamp01(t.upper)};
}

}  // namespace stats_detail
}  // namespace burden

extern "C" {

double rtlchsq(int df, double z) {
  if (df <= 0) return 1.0;
  if (std::isnan(z)) return kNaN;
  if (z <= 0.0) return 1.0;
  if (df == 1) return 2.0 * ntail(std::sqrt(z));
  if (df == 2) return std::exp(-0.5 * z);
  // The finite series is exact to rounding while half of z is at most 20 (it drops terms
  // beyond) and df is moderate (for larger df the tail there is 1 and the loop only costs
  // time); elsewhere, and below 1e-6 where terms may have been dropped, the incomplete gamma.
  if (z <= 2.0 * kUnderflow && df <= 1000) {
    const double y = pochisq(z, df);
    if (y >= 1e-6) return y;
  }
  return rtlg(0.5 * df, 0.5 * z);
}

double critchi(int df, double p) {
  if (std::isnan(p)) return kNaN;
  if (p >= 1.0) return 0.0;
  if (p <= 0.0) fatalx("(critchi) p <= 0 has no finite critical value: %g\n", p);
  if (df <= 0) fatalx("(critchi) bad parameters: df %d p %g\n", df, p);
  if (df == 2) return 2.0 * (-std::log(p));
  // The smaller tail is matched: p itself, or 1 - p (exact for p >= 1/2) below.
  const double a = 0.5 * df;
  if (p <= 0.5) return 2.0 * gamma_quantile(a, p, true);
  return 2.0 * gamma_quantile(a, 1.0 - p, false);
}

double rtlf(int df1, int df2, double F) {
  if (df1 <= 0 || df2 <= 0) return 1.0;
  if (std::isnan(F)) return kNaN;
  if (F <= 0.0) return 1.0;
  if (std::isinf(F)) return 0.0;
  // The finite series forms the tail as 1 - p, so it is exact to rounding only where the
  // tail is not small; its cost grows with the degrees of freedom.
  if (df1 <= 1000 && df2 <= 1000 && F >= 1e-6) {
    const double y = pof(F, df1, df2);
    if (y >= 0.1) return y;
  }
  return f_upper(df1, df2, F);
}

double ltlg(double a, double x) {
  double edge;
  if (gamma_edge(a, x, true, &edge)) return edge;
  return sd::incgamma(a, x).lower;
}

double rtlg(double a, double x) {
  double edge;
  if (gamma_edge(a, x, false, &edge)) return edge;
  return sd::incgamma(a, x).upper;
}

double gammprob(double x, double p, double lam) {
  const double xx = (x < 1e-8) ? 1e-8 : x;
  const double lg = xlgamma(p);
  if (lam <= 0.0) fatalx("(gammprob) bad parameters: p %g lam %g\n", p, lam);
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
  // B(a, b) vanishes as either argument grows without bound (ln Gamma alone gives inf - inf).
  if (std::isinf(a) || std::isinf(b)) return -std::numeric_limits<double>::infinity();
  return ga + gb - gab;
}

}  // extern "C"
