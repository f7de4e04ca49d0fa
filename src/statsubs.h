/* statsubs: statistical functions. */
#ifndef BURDEN_STATSUBS_H
#define BURDEN_STATSUBS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Normal distribution and z tables ---- */

/* ---- Contingency and goodness-of-fit tests ---- */

/* ---- Special functions ---- */

/* ---- Chi-square, F and incomplete gamma tails ---- */

/* ---- Binomial tails ---- */

/* ---- Tracy-Widom statistics ---- */

/* ---- Incomplete beta and beta moments ---- */

/* ---- Jackknife and block estimators ---- */

/* ---- Binomial coefficient table and hypergeometric mode ---- */

#ifdef __cplusplus
}
#endif

#endif
