/* gds: random deviates, all drawn from the one process-wide stream. */
#ifndef BURDEN_GDS_H
#define BURDEN_GDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Uniform source ---- */

/* Nothing: restarts the one stream from seed (0 acts as 1). A program seeds it once
   before its first deviate, e.g. ranseed((unsigned int) seednum()); an unseeded stream
   gives the values of seed 1. The stream is the reference platform's random() sequence,
   built in, so a seed gives the same values on every platform. */
void ranseed(unsigned int seed);
/* A uniform deviate in [0, 1) from two raw values, coarse part first; never 1.0. */
double drand2(void);
/* A residue in 0 .. n-1 from one raw value; n < 1 is fatal. */
int ranmod(int n);
/* A uniform deviate between lo and hi (either order), lo itself when they are equal;
   a bound that is not finite is fatal. */
double uniform(double lo, double hi);
/* 1 with probability p, else 0; p outside [0, 1] or NaN is fatal. */
int prob1(double p);

/* ---- Saved state of the stream ---- */

/* The size in bytes of a saved state (ranstatesave), or 0 in a build on the platform's
   random(), whose state cannot be read. */
int ranstatesize(void);
/* Nothing: writes into buf (ranstatesize() bytes) the whole state the deviates draw from:
   the generator, the values looked ahead at, and every value a deviate holds over from one
   call to the next. Only between deviates, never from inside one. */
void ranstatesave(unsigned char *buf);
/* 1 when buf (len bytes) is a state saved by this library and the stream now continues
   from it, as the saving process would have; 0 (nothing changed) when it is not. */
int ranstateload(const unsigned char *buf, int len);

/* ---- Poisson deviates ---- */

/* A Poisson deviate with mean xm, a whole number held in a double (as poidev). */
double ranpoiss(double xm);
/* A Poisson deviate with mean xm; a mean <= 0 gives 0 after one uniform; a NaN mean or
   one above 1e300 is fatal. */
double poidev(double xm);
/* A Poisson deviate with mean xm conditioned to be at least 1 (1 for a mean of 0);
   a negative or NaN mean, or one above 1e300, is fatal. */
double ranpoissx(double xm);

/* ---- Gamma, beta and exponential deviates ---- */

/* A unit exponential deviate, -ln(1 - u); 0 when the uniform is 0. */
double ranexp(void);
/* A gamma deviate with shape a and unit scale, for 0 < a <= 1e288 (any other shape, NaN
   included, is fatal); below shape 1 a deviate that underflows to 0 is returned as 1e-20. */
double rangam(double a);
/* The same as rangam(a). */
double gds(double a);
/* A beta deviate with parameters a, b in (0, 1e288], from the stream values of rangam(a)
   then rangam(b); may round to 0 or 1 for small shapes; any other parameter is fatal. */
double ranbeta(double a, double b);
/* A chi-square deviate with d degrees of freedom, 2 rangam(d / 2). */
double ranchi(int d);

/* ---- Binomial deviates ---- */

/* A binomial deviate: successes among n trials of probability p
   (n when p >= 1; 0 when p <= 0 or n <= 0). */
int ranbinom(int n, double p);

/* ---- Discrete sampling and permutations ---- */

/* An index i drawn with probability a[i] (a should sum to 1); on an exhausted table
   prints diagnostics and returns n - 1. n < 1, or a NaN in an exhausted table, is fatal. */
int randis(double *a, int n);
/* Fills samp[0..nsamp-1] with indices drawn with probabilities proportional to p (all 0
   when plen <= 1); weights whose sum is not positive and finite are fatal. */
void ransamp(int *samp, int nsamp, double *p, int plen);
/* Two distinct random indices in 0 .. n-1 in *k1 and *k2. */
void pick2(int n, int *k1, int *k2);
/* Shuffles a[0..n-1] in place. */
void ranperm(int *a, int n);
/* Ewens-partition class labels 1, 2, ... of n items in a; returns the number of classes
   (0, writing nothing, when n <= 0). A theta that is negative, infinite or NaN is fatal. */
int ewens(int *a, int n, double theta);
/* Multinomial counts of n trials over len categories with weights p in samp (all 0 for
   n = 0); a negative n or len, or weights without a positive finite sum, is fatal. */
void ranmultinom(int *samp, int n, double *p, int len);
/* A Dirichlet vector with parameters pp in x (entries with pp[i] <= 0 are 0); a NaN
   parameter, one above 1e288, or no positive one ("bad bal1") is fatal. */
void randirichlet(double *x, double *pp, int n);
/* Dirichlet-multinomial counts of m trials in aa; a negative len or m is fatal. */
void randirmult(double *pp, int *aa, int len, int m);
/* Hypergeometric deviate: marked items among m drawn from n items of which a are marked;
   fatal unless 0 <= a <= n, 0 <= m <= n and n <= INT_MAX - 2. */
int ranhprob(int n, int a, int m);

/* ---- Normal, t and multivariate deviates ---- */

/* Nothing: rvec (num x n) = num normal vectors of mean 0 and covariance covar, one per row,
   from num*n gauss() values in row order; a covar that is not positive definite (a NaN or
   an infinity in it included) is fatal, and so are negative sizes. */
void genmultgauss(double *rvec, int num, int n, double *covar);
/* 0.0 always (the deviate is wis): fills wis (d x d) with a Wishart deviate with t degrees
   of freedom and scale s, mean t*s; t < d is fatal. Draws, row by row, the row's
   chi-square and then its normals. A negative d is fatal. */
double raninvwis(double *wis, int t, int d, double *s);
/* A Student's t deviate with 0 < df <= 2e288 degrees of freedom: a gamma deviate, then a
   normal; any other df, NaN included, is fatal. */
double rant(double df);
/* A standard normal deviate above T (upper != 0) or below T (upper == 0), from one
   uniform; 50 (or T itself when T >= 50) when the tail beyond T is zero in double. A NaN T,
   or an empty tail (above +infinity, below -infinity), is fatal. */
double rantruncnorm(double T, int upper);
/* A deviate with density proportional to x^e between a and b (either order, both >= 0,
   e > -1), from one uniform; a itself, drawing nothing, when a == b. Fatal for e <= -1
   ("e must be > -1"), and for a NaN or infinite argument or a negative bound. */
double samppow(double e, double a, double b);

#ifdef __cplusplus
}
#endif

#endif
