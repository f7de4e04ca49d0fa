/* gauss: the normal deviate. */
#ifndef BURDEN_GAUSS_H
#define BURDEN_GAUSS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Normal deviates ---- */

/* A standard normal deviate. Deviates come in pairs from two uniforms per try: a call
   that draws returns the second of the pair and holds the first over for the next call,
   which then draws nothing. The held value is shared by every caller of gauss. */
double gauss(void);
/* Nothing: a[0..n-1] = n successive gauss() values. */
void gaussa(double *a, int n);

#ifdef __cplusplus
}
#endif

#endif
