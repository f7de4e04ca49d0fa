// Gamma, beta, exponential and chi-square deviates on the one stream (unit scale).
//
// ranexp: -ln(1 - u), one drand2.
// rangam: shape a < 1 by a two-piece rejection method (randev0: a power-law piece on
//   [0, 1 - a] and an exponential tail; two drand2 a trial), a = 1 by ranexp, a > 1 by
//   Best's rejection method of 1978 (randev1: one drand2 a trial rejected at once, two
//   otherwise).
// ranbeta: rangam(a), then rangam(b), as xa / (xa + xb); where a deviate of a shape below 1
//   underflows, the ratio is formed from the deviates' logarithms instead.
// ranchi: 2 rangam(d / 2).
#include <cfloat>
#include <cmath>

#include "gds.h"
#include "gds/gamma_limits.h"
#include "internal/best_trial.h"
#include "internal/gamma_pair.h"
#include "internal/stream.h"
#include "strsubs.h"

namespace {

// A gamma deviate as drawn, with its natural logarithm, for the beta ratio.
struct LogDeviate {
  double x;      // the deviate as randev0, ranexp or randev1 forms it; 0 where it underflowed
  double log_x;  // ln x, formed without x: finite unless the shape is below about 2e-307
  double log_u;  // randev0's power-law piece: ln(r1 / p), with log_x = ln t + log_u / a
};

// The smallest positive uniform, uniform_of(0, 1): the logarithms take it in place of a
// uniform of 0, as randev0 takes 1e-20 in place of a deviate of 0.
double smallest_uniform() { return burden::uniform_of(0, 1); }

// Gamma deviate for 0 < a < 1: a power-law piece on [0, 1 - a] and an exponential
// tail beyond it; two uniforms per trial. With the logarithm (want_log), the result's x is
// the proposal as it was, 0 where it underflowed; without, a proposal of 0 is returned as
// 1e-20, so rangam never returns 0.
template <bool want_log>
LogDeviate randev0(double a) {
  const double t = 1.0 - a;
  const double p = t / (t + a * std::exp(-t));
  const double s = 1.0 / a;
  double x;
  double r1;
  bool power_piece;
  for (;;) {
    r1 = burden::uniform_deviate();
    double w;
    power_piece = r1 <= p;
    if (power_piece) {
      x = t * std::pow(r1 / p, s);
      w = x;
    } else {
      x = t + std::log((1.0 - p) / (1.0 - r1));
      w = t * std::log(x / t);
    }
    const double r2 = burden::uniform_deviate();
    // Accept with probability exp(-w); the first two tests are the cheap bounds
    // 1 - w <= exp(-w) <= 1 / (1 + w).
    if (w < 1.0 - r2) break;
    if (w >= 1.0 / r2 - 1.0) continue;
    if (w >= -std::log(r2)) continue;
    break;
  }
  if (!want_log) return {x == 0.0 ? 1e-20 : x, 0.0, 0.0};
  if (!power_piece) return {x, std::log(x), 0.0};
  // ln(t (r1 / p)^s), which stays finite where the power underflows.
  const double log_u = std::log((r1 > 0.0 ? r1 : smallest_uniform()) / p);
  const double log_x = log_u == 0.0 ? std::log(t) : std::log(t) + log_u * s;
  return {x, log_x, log_u};
}

// Gamma deviate for a > 1 by Best's trials.
double randev1(double a) {
  const burden::BestShape s(a);
  double x;
  while (!burden::best_trial(s, &x)) {
  }
  return x;
}

// rangam(a) with its logarithm, from the same stream values.
LogDeviate log_gamma(double a) {
  if (a < 1.0) return randev0<true>(a);
  const double x = a == 1.0 ? ranexp() : randev1(a);
  // ranexp gives 0 only for a uniform of 0, whose deviate -ln(1 - u) is about u.
  return {x, x > 0.0 ? std::log(x) : std::log(smallest_uniform()), 0.0};
}

// xa / (xa + xb) = 1 / (1 + exp(ln xb - ln xa)), in the form whose exponential cannot
// overflow.
double ratio_of_logs(const LogDeviate &da, double a, const LogDeviate &db, double b) {
  if (da.log_x == -HUGE_VAL && db.log_x == -HUGE_VAL) {
    // Both shapes are so small that 1 / a and 1 / b scale the logarithms past the double
    // range: the ratio is 0 or 1 (to double precision) as ln xa = log_u_a / a, with
    // ln(1 - a) ~ 0, is below or above ln xb.
    const double lhs = da.log_u / db.log_u;
    const double rhs = a / b;
    if (lhs < rhs) return 1.0;
    if (lhs > rhs) return 0.0;
    return 0.5;
  }
  const double d = db.log_x - da.log_x;
  if (d > 0.0) {
    const double e = std::exp(-d);
    return e / (1.0 + e);
  }
  return 1.0 / (1.0 + std::exp(d));
}

bool bad_shape(double a) { return !(a > 0.0 && a <= burden::kMaxGammaShape); }

}  // namespace

extern "C" double ranexp(void) {
  const double t = burden::uniform_deviate();
  return -std::log(1.0 - t);
}

extern "C" double rangam(double a) {
  if (bad_shape(a)) fatalx("rangam called with bad param.  a:  %9.3f\n", a);
  if (a < 1.0) return randev0<false>(a).x;
  if (a == 1.0) return ranexp();
  return randev1(a);
}

extern "C" double gds(double a) { return rangam(a); }

// Takes rangam(a)'s stream values, then rangam(b)'s. When both deviates come out as normal
// doubles the result is xa / (xa + xb). A shape below 1 can give a deviate that underflows
// (for a = 0.001 about half of them are below 1e-300), and 0 or a subnormal would spoil the
// ratio: the result is then formed from the logarithms of the two deviates, which randev0
// computes from its proposal without forming the deviate.
extern "C" double ranbeta(double a, double b) {
  if (bad_shape(a) || bad_shape(b)) fatalx("(ranbeta) bad parameters: %9.3f %9.3f\n", a, b);
  if (a > 1.0 && b > 1.0) {
    // Both by Best's trials: b's first trial is worked out beside each of a's.
    double xa, xb;
    burden::scalar_gamma_pair(a, b, &xa, &xb);
    return xa / (xa + xb);
  }
  const LogDeviate da = log_gamma(a);
  const LogDeviate db = log_gamma(b);
  if (da.x >= DBL_MIN && db.x >= DBL_MIN) return da.x / (da.x + db.x);
  return ratio_of_logs(da, a, db, b);
}

extern "C" double ranchi(int d) { return 2.0 * rangam(0.5 * d); }
