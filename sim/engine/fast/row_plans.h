// The draws of rows with a coefficient of their own: every such row has a frequency of its
// own, so its plan cannot come from a cache. The frequencies and the rejection plans' hats
// are worked out four rows to a vector with the scalar operations in their order. A rare
// row's inversion is decided from a start worked out without the library's exp and log1p,
// its error bounded through the search; it falls back to the plain sampler wherever the
// bound leaves the search unsure (about once in 10^10 draws at the usual sizes).
#ifndef BURDENSIM_ENGINE_FAST_ROW_PLANS_H
#define BURDENSIM_ENGINE_FAST_ROW_PLANS_H

#include <cstdint>

#include "engine/fast/lanes.h"
#include "engine/fast/samplers.h"

namespace fast {

// P(X = 0) of binomial(n, p) for 0 < p <= 1/2 with n*p below kBinomialInversionBelow, as
// (1 - p) rounded and raised to n by squaring: within start (n 2^-52 + 2^-43) 1.01 of the f0
// of plan_binomial(n, p), which the library's exp and log1p make.
double inversion_start(int n, double p);

// inversion_search of the plan of binomial(n, p) (ratio its p / (1 - p)) for the uniform u,
// from start = inversion_start(n, p) in place of its f0: its k when every comparison of the
// search is decided beyond the error that start's carries, -2 when one is not (or the
// search would pass n or kBoundedSteps).
int bounded_inversion(int n, double ratio, double start, double u);
constexpr int kBoundedSteps = 128;

// The parents' frequencies of rows with a coefficient of their own in a deme whose one
// source has size oldsize: p[j] is site_parent_frequency's for count m[j], coefficient s[j]
// (the step's) and dominance h[j]. count at most kLaneBatch.
void own_frequencies(const int *m, const double *s, const double *h, int count, int oldsize, double *p);

// Plans for the draws at[0 .. count) of a batch (draw i's stream is row streams.w + i's),
// each drawing binomial(n, p[j]) into scratch[at[j]]: draws that binomial(stream,
// plan_binomial(n, p[j])) gives by inversion are made here and held as constant plans with
// that very value, as are the constants (method, flip, n and value set); the rejection
// draws get plan_binomial's plan in the fields a draw of it reads (all but the inversion's),
// for draw_binomials.
void plan_own_rows(int n, const double *p, const int *at, int count, const BatchStreams &streams,
                   BinomialPlan *scratch);

// Whether every one of count rows with these coefficients has one of its own: a row whose
// coefficient is 0 selects as the run's rows do when the run's s is 0 too.
inline bool all_own(const double *coef, int count, double s) {
  if (s != 0.0) return true;
  bool all = true;
  for (int i = 0; i < count; ++i) all = all && coef[i] != 0.0;
  return all;
}

// plan_own_rows for rows 0 .. count - 1 of a batch, each with a coefficient of its own, in a
// deme whose one source has size oldsize: row i's count there is counts[i * stride], its
// coefficient speed * coef[i], its h dom[i] (run_dom without dom).
void plan_own_chunk(int n, const int *counts, int stride, int oldsize, const double *coef, const double *dom,
                    double run_dom, double speed, int count, const BatchStreams &streams, BinomialPlan *scratch);

// The draws of plan_own_chunk's plans: out[i] = binomial(stream of draw i, plan_binomial(n, p))
// for row i's frequency p, i < count, with scratch for the plans it makes.
void draw_own_chunk(int n, const int *counts, int stride, int oldsize, const double *coef, const double *dom,
                    double run_dom, double speed, int count, const BatchStreams &streams, BinomialPlan *scratch,
                    int *out);

}  // namespace fast

#endif
