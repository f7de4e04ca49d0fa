// Exact binomial and Poisson samplers on the fast stream, each chosen for the size of its mean,
// and the normal and gamma deviates of the distributions of fitness effects.
#ifndef BURDENSIM_FAST_SAMPLERS_H
#define BURDENSIM_FAST_SAMPLERS_H

#include <cstdint>
#include <vector>

#include "engine/fast/stream.h"

namespace fast {

// Below this mean (n*min(p, 1-p) for the binomial) the samplers search the distribution from 0
// (inversion: about 1 + mean steps, one uniform); from it on they use transformed rejection,
// whose cost does not grow with the mean (about 1.2 trials of two uniforms each). Both
// rejection methods need a mean of at least 10; near 10 inversion is still the cheaper.
constexpr double kBinomialInversionBelow = 16.0;
constexpr double kPoissonInversionBelow = 10.0;

// What a binomial(n, p) deviate needs that depends on n and p alone, so that draws with the
// same n and p can share it.
// Its fields are laid out for the draws: what a BTRS trial reads first, the exact test's terms
// next, the inversion's last; a plan starts a cache line.
struct alignas(64) BinomialPlan {
  enum Method : unsigned char { kConstant, kInversion, kRejection } method;
  bool flip;      // the deviate is n - X, X drawn with 1 - p
  // kRejection, after complete_binomial: the terms of the exact test (alpha .. h) are the
  // very values the sampler would form for it, and log_fact holds ln(k!) for k = 0 .. n.
  bool exact_ready;
  int n;
  int value;      // kConstant: the result
  // kInversion, after threshold_binomial: threshold[j] for j < thresholds is the least i
  // whose uniform (i + 1/2) 2^-52 the search takes past step j; so a uniform whose i lies
  // below threshold[j] and not below threshold[j - 1] gives j. The table holds kThresholds
  // values, those from thresholds on above every i. guide[g] is the number of thresholds at or
  // below g * 2^44, where the search for an i of the top eight bits g starts.
  static constexpr int kThresholds = 64;
  static constexpr int kGuide = 256;
  int thresholds;
  const std::uint64_t *threshold;
  const std::uint8_t *guide;
  double a, b, c, v_r;  // kRejection: the hat of BTRS
  double alpha, lpq, mode, h;
  const double *log_fact;
  double spq;
  double p;       // min(p, 1 - p)
  double f0;      // kInversion: P(X = 0)
  double ratio;   // kInversion: p / (1 - p)
  // kInversion, after tabulate_binomial: P(X = k) for k < tabulated, the very values the
  // search would compute, so that it need not divide.
  static constexpr int kTable = 48;
  int tabulated;
  const double *pmf;
};

// The plan of binomial(n, p): the constant 0 when n <= 0 or p <= 0 (or p is not a number) and n
// when p >= 1; else inversion when n*min(p, 1-p) < kBinomialInversionBelow, Hormann's BTRS
// otherwise, on min(p, 1 - p) (flip when p > 1/2).
BinomialPlan plan_binomial(int n, double p);

// Tabulates the first probabilities of an inversion plan into table (kTable values, which must
// outlive the plan's use; other plans are left alone); the deviates stay the same, only cheaper.
void tabulate_binomial(BinomialPlan &plan, double *table);

// Works out the thresholds of a tabulated inversion plan into table (kThresholds values) and
// their guide (kGuide values), which must outlive the plan's use; other plans are left alone.
// Each threshold is the exact boundary of the search's uniforms, found by searching, so the
// deviates stay the same.
void threshold_binomial(BinomialPlan &plan, std::uint64_t *table, std::uint8_t *guide);

// The search of an inversion plan for the uniform u: the least k with u, less P(0) .. P(k - 1)
// one after the other, at most P(k); -1 when rounding carries it past n.
int inversion_search(const BinomialPlan &plan, double u);

// Works out a rejection plan's exact-test terms ahead, with ln(k!) read from log_fact, which
// must hold log_factorial(k) for k = 0 .. plan.n (other plans are left alone); the deviates
// stay the same, only cheaper.
void complete_binomial(BinomialPlan &plan, const double *log_fact);

// A binomial deviate drawn by the plan.
int binomial(FastStream &stream, const BinomialPlan &plan);

// A binomial(n, p) deviate: binomial(stream, plan_binomial(n, p)).
int binomial(FastStream &stream, int n, double p);

// A Poisson deviate of the given mean, as a double (it may pass the range of int): 0 when the
// mean is 0, negative or not a number, infinity for an infinite mean. Inversion below kPoissonInversionBelow, else Hormann's
// PTRS.
double poisson(FastStream &stream, double mean);

// A standard normal deviate by Marsaglia's polar method: pairs of uniforms, the first of each
// pair first, until the point they make in (-1, 1)^2 falls inside the unit disc (4/pi pairs
// on average); the first coordinate's deviate is returned, the second's is not kept.
double normal(FastStream &stream);

// A gamma deviate of shape a > 0 and unit scale. From a = 1 on, Marsaglia and Tsang's method:
// each trial a normal deviate (again while 1 + c*x <= 0), then one uniform. Below 1, the boost
// G(a + 1) * U^(1/a): G drawn first, then the one uniform U, the product formed as
// exp(ln G + ln U / a), so that it rounds to 0 only where the deviate is below the smallest
// double.
double gamma(FastStream &stream, double a);

// A unit exponential deviate: -ln(1 - U) of one uniform U.
double exponential(FastStream &stream);

// ln(k!) for a whole k >= 0, to about 1e-15 relative: a table of lgamma below 256,
// Stirling's series above.
double log_factorial(double k);

// Makes table hold log_factorial(k) for k = 0 .. most at least, growing by doubling (its data
// moves when it grows, so plans made from it must be made again).
void extend_log_factorials(std::vector<double> &table, int most);

}  // namespace fast

#endif
