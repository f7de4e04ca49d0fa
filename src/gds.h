/* gds: random deviates, all drawn from the one process-wide stream. */
#ifndef BURDEN_GDS_H
#define BURDEN_GDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Uniform source ---- */

/* ---- Poisson deviates ---- */

/* ---- Gamma, beta and exponential deviates ---- */

/* ---- Binomial deviates ---- */

/* ---- Discrete sampling and permutations ---- */

/* ---- Normal, t and multivariate deviates ---- */

#ifdef __cplusplus
}
#endif

#endif
