// Accuracy of the distribution functions against Boost.Math over grids of their whole
// domains: shapes from 1e-300 to 1e7 and degrees of freedom from 1 to 1e7, points from the
// deep lower to the deep upper tail. Each function must stay within 1e-12 relative of the
// reference wherever the reference is a normal double; the worst case of each is printed.
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "statsubs.h"
#include "testing.h"

namespace {

namespace bm = boost::math;
// The references never throw: an overflow or underflow gives the limiting value.
using Pol = bm::policies::policy<bm::policies::overflow_error<bm::policies::ignore_error>,
                                 bm::policies::underflow_error<bm::policies::ignore_error>,
                                 bm::policies::denorm_error<bm::policies::ignore_error>,
                                 bm::policies::evaluation_error<bm::policies::ignore_error>>;
const Pol pol;

constexpr double kTolerance = 1e-12;

// The references are evaluated with 50 digits: in double (long double inside) Boost's own
// incomplete gamma and beta lose up to 1e-12 at shapes of 1e6 and more.
using R = boost::multiprecision::cpp_bin_float_50;

double gamma_p_ref(double a, double x) { return bm::gamma_p(R(a), R(x), pol).convert_to<double>(); }
double gamma_q_ref(double a, double x) { return bm::gamma_q(R(a), R(x), pol).convert_to<double>(); }

// Both tails of Beta(a, b) at x, the larger one as the complement of the smaller.
struct RefTails {
  R lower, upper;
};
RefTails beta_ref(const R &a, const R &b, const R &x) {
  const R lower = bm::ibeta(a, b, x, pol);
  if (lower <= 0.5) return {lower, 1 - lower};
  const R upper = bm::ibetac(a, b, x, pol);
  return {1 - upper, upper};
}

// The worst relative error of one function over its grid, with the point where it occurs.
struct Worst {
  int count = 0;
  double err = 0.0;
  std::string where;

  // Counts the point only where the reference is a normal double.
  void add(double got, double ref, const std::string &point) {
    if (!(std::fabs(ref) >= DBL_MIN) || !std::isfinite(ref)) return;
    ++count;
    const double e = std::fabs(got - ref) / std::fabs(ref);
    if (!(e <= err)) {  // a NaN result counts as the worst
      err = std::isnan(e) ? INFINITY : e;
      char buf[256];
      std::snprintf(buf, sizeof buf, "%s: %.17g for %.17g", point.c_str(), got, ref);
      where = buf;
    }
  }
};

std::string args(std::initializer_list<double> v) {
  std::string s = "(";
  for (double x : v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%.17g", s.size() > 1 ? ", " : "", x);
    s += buf;
  }
  return s + ")";
}

// Shapes and degrees of freedom: small, around the switches of the methods, and large.
const std::vector<double> kShapes = {0.5,  0.75, 1.0,   1.5,   2.5,   3.7,  5.0,  9.5, 10.0,
                                     15.0, 19.5, 20.0,  25.0,  30.5,  50.0, 99.5, 200, 500,
                                     1000, 3333.3, 1e4, 3e4,   1e5,   1e6,  3e6,  1e7};
const std::vector<int> kDf = {1,   2,   3,    4,    5,    7,     10,    19,     20,      21,      30,
                              40,  41,  100,  999,  1000, 1001,  10000, 100000, 1000000, 10000000};
// Shapes below 1/2, down to where a shape is barely a normal double: there Q(a, x) is about
// a E1(x), far below P(a, x), near 1.
const std::vector<double> kSmallShapes = {1e-300, 1e-250, 1e-200, 1e-150, 1e-100, 1e-50, 1e-30,
                                          1e-20,  1e-15,  1e-12,  1e-10,  1.47218e-9, 1e-8, 1e-7,
                                          1e-6,   1e-5,   3e-5,   1e-4,   3e-4,  1e-3,  3e-3,
                                          0.01,   0.03,   0.1,    0.2,    0.3,   0.4,   0.49};
// Tail probabilities at which grid points are placed, in each tail.
const std::vector<double> kTailProbs = {1e-300, 1e-200, 1e-100, 1e-50, 1e-20, 1e-10,
                                        1e-5,   1e-2,   0.1,    0.3,   0.5};

// Points of the gamma distribution with shape a: quantiles in both tails, the mean, the
// switch at a + 1 and the edges of the regions of the methods.
std::vector<double> gamma_points(double a) {
  std::vector<double> x;
  for (double p : kTailProbs) {
    x.push_back(bm::gamma_p_inv(a, p, pol));
    x.push_back(bm::gamma_q_inv(a, p, pol));
  }
  for (double r : {0.34, 0.35, 0.36, 0.59, 0.6, 0.61, 1.0, 1.39, 1.4, 1.41}) x.push_back(r * a);
  x.push_back(a + 1.0);
  x.push_back(std::nextafter(a + 1.0, 2.0 * a + 2.0));
  std::vector<double> out;
  for (double v : x) {
    if (v > 0.0 && std::isfinite(v)) out.push_back(v);
  }
  return out;
}

// The value of f, or NaN where Boost's root finder gives up (it then throws).
double or_nan(const std::function<double()> &f) {
  try {
    return f();
  } catch (const std::exception &) {
    return NAN;
  }
}

// Points for a small shape: a fixed spread from the deep lower tail (where P(a, x) is about
// x^a) through the region where the upper tail is formed by its series, the switch at a + 1
// and into the continued fraction, out to where Q(a, x) leaves the normal range; and the
// quantiles of both tails where they are positive.
std::vector<double> small_shape_points(double a) {
  std::vector<double> x = {1e-300, 1e-100, 1e-30, 1e-10, 1e-5, 1e-3, 0.01,     0.036593,
                           0.1,    0.3,    0.5,   0.5615, 0.9,  1.0,  a + 1.0, 1.5,
                           2.0,    3.0,    5.0,   10.0,   30.0, 100.0, 300.0,  690.0};
  x.push_back(std::nextafter(a + 1.0, 3.0));
  x.push_back(std::nextafter(a + 1.0, 0.0));
  for (double p : kTailProbs) {
    x.push_back(or_nan([&] { return bm::gamma_p_inv(a, p, pol); }));
    x.push_back(or_nan([&] { return bm::gamma_q_inv(a, p, pol); }));
  }
  std::vector<double> out;
  for (double v : x) {
    if (v > 0.0 && std::isfinite(v)) out.push_back(v);
  }
  return out;
}

// One tail of the incomplete gamma against its reference over both grids of shapes.
void gamma_grid(Worst &w, double (*f)(double, double), double (*ref)(double, double)) {
  for (double a : kShapes)
    for (double x : gamma_points(a)) w.add(f(a, x), ref(a, x), args({a, x}));
  for (double a : kSmallShapes)
    for (double x : small_shape_points(a)) w.add(f(a, x), ref(a, x), args({a, x}));
}

// Points of Beta(a, b): quantiles in both tails, the mean, and around 0.35 of the way from
// either end to the mean, where the prefix changes its form.
std::vector<double> beta_points(double a, double b) {
  std::vector<double> x;
  for (double p : kTailProbs) {
    x.push_back(or_nan([&] { return bm::ibeta_inv(a, b, p, pol); }));
    x.push_back(or_nan([&] { return bm::ibetac_inv(a, b, p, pol); }));
  }
  const double x0 = a / (a + b);
  x.push_back(x0);
  for (double r : {0.34, 0.35, 0.36}) {
    x.push_back(r * x0);
    x.push_back(1.0 - r * (1.0 - x0));
  }
  std::vector<double> out;
  for (double v : x) {
    if (v > 0.0 && v < 1.0) out.push_back(v);
  }
  return out;
}

const std::vector<double> kBetaParams = {0.5, 1.0, 2.5, 10.0, 30.5, 100.0, 1e3, 3333.3, 1e4, 1e5, 123456.7, 1e6, 1e7};

// The upper tail of F(df1, df2) at F, with the point x = df1 F / (df1 F + df2) of the beta
// distribution formed in 50 digits.
double f_upper_ref(int df1, int df2, double f) {
  const R w = R(df1) * f;
  return beta_ref(R(df1) / 2, R(df2) / 2, w / (w + df2)).upper.convert_to<double>();
}

struct Row {
  const char *name;
  std::function<void(Worst &)> run;
};

const Row kRows[] = {
    {"ltlg", [](Worst &w) { gamma_grid(w, ltlg, gamma_p_ref); }},
    {"rtlg", [](Worst &w) { gamma_grid(w, rtlg, gamma_q_ref); }},
    {"rtlchsq",
     [](Worst &w) {
       for (int df : kDf) {
         std::vector<double> z;
         for (double x : gamma_points(0.5 * df)) z.push_back(2.0 * x);
         for (double v : {0.5, 39.5, 40.0, 40.5, 1010.0}) z.push_back(v);
         for (double v : z) w.add(rtlchsq(df, v), gamma_q_ref(0.5 * df, 0.5 * v), args({double(df), v}));
       }
     }},
    // The quantile is judged by its own relative error against Boost's quantile (not by the
    // tail it reproduces): the chi-square density is smooth and positive inside its
    // support, so the quantile is well determined by p at every grid point.
    {"critchi",
     [](Worst &w) {
       for (int df : kDf) {
         for (double p : kTailProbs) {
           for (double q : {p, 1.0 - p}) {
             if (q >= 1.0) continue;
             // Boost's double quantile, polished by a Newton step in 50 digits.
             const R a = 0.5 * df;
             const R y0 = bm::gamma_q_inv(0.5 * df, q, pol);
             const R y1 = y0 + (bm::gamma_q(a, y0, pol) - q) / bm::gamma_p_derivative(a, y0, pol);
             const double ref = (2 * y1).convert_to<double>();
             w.add(critchi(df, q), ref, args({double(df), q}));
           }
         }
       }
     }},
    {"rtlf",
     [](Worst &w) {
       const int dfs[] = {1, 2, 3, 4, 5, 10, 30, 100, 1000, 100000, 10000000};
       for (int d1 : dfs) {
         for (int d2 : dfs) {
           // Points from the beta quantiles of X = d1 F / (d1 F + d2), mapped to F.
           for (double x : beta_points(0.5 * d1, 0.5 * d2)) {
             const double f = (d2 * x) / (d1 * (1.0 - x));
             if (!(f > 0.0) || !std::isfinite(f)) continue;
             w.add(rtlf(d1, d2, f), f_upper_ref(d1, d2, f), args({double(d1), double(d2), f}));
           }
           for (double f : {1e-8, 1e-6, 0.5, 1.0, 2.0})
             w.add(rtlf(d1, d2, f), f_upper_ref(d1, d2, f), args({double(d1), double(d2), f}));
         }
       }
     }},
    {"ntail",
     [](Worst &w) {
       for (double z = -38.0; z <= 38.0; z += 0.25) {
         w.add(ntail(z), (bm::erfc(R(z) / sqrt(R(2)), pol) / 2).convert_to<double>(), args({z}));
       }
       for (double z : {19.99, 20.0, 20.01, 37.5, 37.9})
         w.add(ntail(z), (bm::erfc(R(z) / sqrt(R(2)), pol) / 2).convert_to<double>(), args({z}));
     }},
    // Beyond the table (tails below that of its last row, z = 19.9): judged by the relative
    // error of the quantile, which Boost gives for the same p.
    {"zprob (beyond table)",
     [](Worst &w) {
       const bm::normal_distribution<long double, Pol> nd;
       std::vector<double> ps = {2.0e-88};
       for (double e = -88.5; e >= -307.0; e -= 7.25) ps.push_back(std::pow(10.0, e));
       for (double p : ps) {
         const double ref = static_cast<double>(bm::quantile(bm::complement(nd, static_cast<long double>(p))));
         w.add(zprob(p), ref, args({p}));
       }
     }},
    {"betai",
     [](Worst &w) {
       for (double a : kBetaParams)
         for (double b : kBetaParams)
           for (double x : beta_points(a, b))
             w.add(betai(a, b, x), beta_ref(a, b, x).lower.convert_to<double>(), args({a, b, x}));
     }},
    {"betaix",
     [](Worst &w) {
       for (double a : kBetaParams) {
         for (double b : kBetaParams) {
           // Points that Boost's quantiles put next to each other (within 1e-9) are merged:
           // between them the two tails agree in most digits and the mass is as
           // uncertain as their last ones.
           std::vector<double> all = beta_points(a, b), x;
           std::sort(all.begin(), all.end());
           for (double v : all)
             if (x.empty() || v > x.back() * (1.0 + 1e-9)) x.push_back(v);
           for (std::size_t i = 0; i + 2 < x.size(); ++i) {
             // Neighbours two apart: intervals from deep in a tail to across the mean.
             const double lo = x[i], hi = x[i + 2];
             const RefTails t1 = beta_ref(a, b, lo), t2 = beta_ref(a, b, hi);
             const R ref = t1.lower < 0.5 ? t2.lower - t1.lower : t1.upper - t2.upper;
             w.add(betaix(a, b, lo, hi), ref.convert_to<double>(), args({a, b, lo, hi}));
           }
         }
       }
     }},
    {"binomtail",
     [](Worst &w) {
       const int ns[] = {1, 2, 5, 10, 30, 50, 51, 100, 1000, 10000, 100000, 1000000, 10000000};
       for (int n : ns) {
         for (double p : {1e-6, 0.01, 0.1, 0.3, 0.5, 0.77, 0.99, 1.0 - 1e-6}) {
           const bm::binomial_distribution<double, Pol> bd(n, p);
           std::vector<int> ts = {0, 1, n / 2, n, n + 1};
           for (double q : kTailProbs) {
             ts.push_back(static_cast<int>(bm::quantile(bd, q)));
             ts.push_back(static_cast<int>(bm::quantile(bm::complement(bd, q))));
           }
           for (int t : ts) {
             if (t < 0 || t > n + 1) continue;
             // P(X >= t) = I_p(t, n - t + 1) and P(X < t) = 1 - that, for 1 <= t <= n.
             double up = t <= 0 ? 1.0 : 0.0, lo = 1.0 - up;
             if (t >= 1 && t <= n) {
               const RefTails r = beta_ref(t, n - t + 1, p);
               up = r.lower.convert_to<double>();
               lo = r.upper.convert_to<double>();
             }
             w.add(binomtail(n, t, p, '+'), up, args({double(n), double(t), p}) + " +");
             w.add(binomtail(n, t, p, '-'), lo, args({double(n), double(t), p}) + " -");
           }
         }
       }
     }},
    {"binlogtail",
     [](Worst &w) {
       const int ns[] = {1, 2, 5, 10, 30, 50, 51, 100, 1000, 10000, 100000, 1000000, 10000000};
       for (int n : ns) {
         for (double p : {1e-6, 0.01, 0.1, 0.3, 0.5, 0.77, 0.99, 1.0 - 1e-6}) {
           for (double frac : {0.0, 0.001, 0.05, 0.25, 0.5, 0.75, 0.95, 0.999, 1.0}) {
             const int t = static_cast<int>(frac * n);
             if (t < 1 || t > n) continue;
             // The log of the larger tail as log1p of the smaller one: 50 digits do not
             // hold 1 - 1e-50.
             const RefTails r = beta_ref(t, n - t + 1, p);
             const R up = r.lower <= 0.5 ? log(r.lower) : log1p(-r.upper);
             const R lo = r.upper <= 0.5 ? log(r.upper) : log1p(-r.lower);
             w.add(binlogtail(n, t, p, '+'), up.convert_to<double>(), args({double(n), double(t), p}) + " +");
             w.add(binlogtail(n, t, p, '-'), lo.convert_to<double>(), args({double(n), double(t), p}) + " -");
           }
         }
       }
     }},
};

TEST(Accuracy, EveryDistributionFunctionWithinTolerance) {
  std::printf("%-22s %8s %12s  %s\n", "function", "points", "worst rel", "where");
  for (const Row &row : kRows) {
    Worst w;
    row.run(w);
    std::printf("%-22s %8d %12.3e  %s\n", row.name, w.count, w.err, w.where.c_str());
    EXPECT_GT(w.count, 0) << row.name;
    EXPECT_LE(w.err, kTolerance) << row.name << " at " << w.where;
  }
}

}  // namespace
