// Numerical helpers shared by the statsubs sources: the pieces of the incomplete gamma and
// beta functions that more than one family needs. Internal to the library.
#ifndef BURDEN_STATSUBS_DETAIL_H
#define BURDEN_STATSUBS_DETAIL_H

namespace burden {
namespace stats_detail {

// ln(1 + x) - x, accurate to a few ulps also where the two terms nearly cancel (x near 0).
double log1pmx(double x);

// ln of the scaled gamma function Gamma(a) / (sqrt(2 pi) a^(a - 1/2) e^-a), a > 0: the
// Stirling correction, about 1/(12 a), without the cancellation of ln Gamma(a) for large a.
double lgamma_scaled(double a);

// Both tails of a distribution, each to full relative accuracy.
struct Tails {
  double lower;
  double upper;
};

// P(a, x) and Q(a, x) for a > 0 and x >= 0, both finite.
Tails incgamma(double a, double x);

// A point of Beta(a, b) given three ways, so that none of them has to be recovered from
// another by a cancelling subtraction: x, y = 1 - x and dev = (a + b) x - a = b - (a + b) y,
// each to a few ulps of itself (y may be rounded where it is not small).
struct BetaPoint {
  double x;
  double y;
  double dev;
};

// The natural logs of both tails of the regularised incomplete beta function, I_x(a, b)
// and 1 - I_x(a, b), each to full relative accuracy; a, b > 0 finite, 0 < x < 1.
Tails log_incbeta_tails(double a, double b, const BetaPoint &pt);

// The point x of Beta(a, b) with y and dev formed from x itself (x exact, 0 < x < 1).
BetaPoint beta_point(double a, double b, double x);

}  // namespace stats_detail
}  // namespace burden

#endif
