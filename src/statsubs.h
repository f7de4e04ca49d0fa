/* statsubs: statistical functions.
   Throughout: a NaN argument gives a NaN result and an infinite one the function's limit
   there, unless a comment says otherwise; a count, size or parameter outside a
   function's domain ends the process through fatalx with a message naming the function,
   unless a comment gives the answer. The distribution functions (normal, chi-square, F,
   gamma, beta and binomial tails) are accurate to 1e-12 relative or better wherever their
   value is a normal double. */
#ifndef BURDEN_STATSUBS_H
#define BURDEN_STATSUBS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Normal distribution and z tables ---- */

/* The standard normal density at zval. */
double nordis(double zval);
/* The normal density with mean mean and standard deviation sig at val; sig <= 0 is fatal. */
double ndens(double val, double mean, double sig);
/* The upper-tail probability P(Z > zval) of the standard normal. */
double ntail(double zval);
/* The z whose upper tail is ptail (50 for 0, -50 for 1, NaN outside [0, 1]); builds the z
   table on first use. Tails below that of the table's last row (z = 19.9) are inverted to
   full accuracy, the others to about 1e-10. */
double zprob(double ptail);
/* Nothing: (re)builds the 200-row z table that zprob interpolates in. */
void setzptable(void);
/* Index of the first entry of the ascending tab[0..n-1] greater than val; n if none, 0 for
   n <= 0. */
int ifirstgt(int val, int *tab, int n);
/* As ifirstgt over doubles; a NaN val gives n. */
int firstgt(double val, double *tab, int n);

/* ---- Contingency and goodness-of-fit tests ---- */

/* Pearson chi-square of the m x n table a (row by row), expectations from the margins; a
   count that is negative, infinite or NaN is fatal, and so is a table without cells. */
double conchi(double *a, int m, int n);
/* The same statistic, printing one line per cell (observed, expected, difference, scaled). */
double conchiv(double *a, int m, int n);
/* Signed root of the chi-square of the 2 x 2 table a; negative when cell (0, 0) is low. */
double z2x2(double *a);
/* Goodness-of-fit chi-square of counts a against proportions p (uniform when p is null);
   0.0 when either total is zero or n <= 0; a negative, infinite or NaN entry is fatal. */
double chitest(double *a, double *p, int n);
/* Median test on class labels 0/1 (others skipped): the chi-square of first half against
   the rest; stores the class counts and the one-sided tail. */
double medchi(int *cls, int len, int *n0, int *n1, double *xtail);
/* Two-sample Kolmogorov-Smirnov statistic lambda on class labels 0/1 (others skipped);
   stores the class counts and the tail. For len <= 1 the counts are left untouched. */
double ks2(int *cls, int len, int *n0, int *n1, double *kstail);
/* Upper tail Q(lam) of the Kolmogorov distribution; 1.0 for lam <= 0 and where the series
   does not settle. */
double probks(double lam);

/* ---- Special functions ---- */

/* ln Gamma(x) for x > 0; ends the process for x <= 0. */
double xlgamma(double x);
/* The digamma function psi(x) = d ln Gamma(x)/dx, for x > 0. */
double psi(double x);
/* The trigamma function psi'(x), for x > 0. */
double tau(double x);
/* Nothing: builds the table of Bernoulli numbers B_0 .. B_14 if it is not built yet. */
void bernload(void);
/* The Bernoulli number B_k for 0 <= k <= 14 (B_1 = -1/2, odd ones above 1 are 0). */
double bernum(int k);
/* The dilogarithm sum_{k>=1} (1-x)^k/k^2 = Li2(1-x); pi^2/6 for x <= 0 and 0 for x >= 1. */
double li2(double x);
/* The same value as li2(x). */
double dilog(double x);
/* Dawson's integral exp(-t^2) * integral_0^t exp(s^2) ds. */
double dawson(double t);
/* Nothing: from the mean a1 > 0 of x and the mean a2 of ln x, stores the maximum-likelihood
   gamma shape in *p and rate in *lam (NaN for infinite means); fatal where the shape lies
   beyond a factor 2^30 either side of ln a1 - a2, where the search starts. */
void mleg(double a1, double a2, double *p, double *lam);
/* Signed root of the Hardy-Weinberg G statistic of the genotype counts x[0..2]
   (x[1] heterozygotes): negative for a heterozygote deficit, 0 for a total below 0.001; a
   count that is negative, infinite or NaN is fatal. */
double hwstat(double *x);

/* ---- Chi-square, F and incomplete gamma tails ---- */

/* P(chi-square > z) with df degrees of freedom; 1 for df <= 0 and for z <= 0. */
double rtlchsq(int df, double z);
/* The z with rtlchsq(df, z) = p, to about 1e-13 relative (df >= 1, else fatal): 0 for
   p >= 1; there is no finite value for p <= 0, and the process ends with "(critchi) p <= 0
   has no finite critical value: %g\n". */
double critchi(int df, double p);
/* P(F > F) for the F distribution with df1 and df2 degrees of freedom; 1 for F <= 0 and
   for a degree of freedom <= 0. */
double rtlf(int df1, int df2, double F);
/* The regularised lower incomplete gamma P(a, x); 0 for x <= 0 (whatever a), 0 for an
   infinite a; a <= 0 otherwise ends the process with xlgamma's message. */
double ltlg(double a, double x);
/* The regularised upper incomplete gamma Q(a, x) = 1 - P(a, x); 1 for x <= 0 (whatever a),
   1 for an infinite a; a <= 0 otherwise ends the process with xlgamma's message. */
double rtlg(double a, double x);
/* The log density at x (raised to 1e-8 if below) of the gamma with shape p and rate lam;
   lam <= 0 is fatal. */
double gammprob(double x, double p, double lam);
/* The log density at p of the beta distribution with parameters a and b (0 < p < 1). */
double bprob(double p, double a, double b);
/* ln B(a, b) = ln Gamma(a) + ln Gamma(b) - ln Gamma(a + b); -inf for an infinite argument. */
double lbeta(double a, double b);

/* ---- Binomial tails ---- */

/* Nothing: a[k] = ln P(X = k), k = 0..n, for X binomial(n, p), 0 <= p <= 1 (-inf for an
   impossible k); n < 0, n = INT_MAX or p outside [0, 1] is fatal. */
void genlogbin(double *a, int n, double p);
/* Nothing: a[k] = P(X = k), k = 0..n, for X binomial(n, p), rescaled to sum 1; p <= 0 and
   p >= 1 put all of it on k = 0 and k = n; n < 0 or n = INT_MAX is fatal. */
void genbin(double *a, int n, double p);
/* P(X >= t) for X binomial(n, p) when c is '+', otherwise P(X < t); 0 <= p <= 1, t outside
   0..n+1 as the nearest bound inside; n < 0, n = INT_MAX or p outside [0, 1] is fatal. */
double binomtail(int n, int t, double p, char c);
/* The natural log of binomtail(n, t, p, c), accurate where the tail underflows and where it
   is near 1; -inf for an empty tail. */
double binlogtail(int n, int t, double p, char c);

/* ---- Tracy-Widom statistics ---- */
/* The real-case (beta = 1) Tracy-Widom table: text rows "x tail density", x ascending,
   read on the first lookup and interpolated. Which table is used is fixed by the first
   settwxtable call or the first lookup. The default is the file $BURDENSIM_TWTABLE when that
   variable is set and not empty, otherwise the table built into the library (the text of
   the shipped data/twtable, read as that file would be).
   The tail and density are only as accurate as the table and its cubic interpolation, and
   beyond its last row the leading asymptotic terms (a few per cent off at x = 10): not to
   the 1e-12 of the other distribution functions. */

/* 1, or -1 if the chosen file cannot be opened; only the first call chooses the table
   (the file table, or the default when null). */
int settwxtable(char *table);
/* Nothing: *tailp = P(TW > x) and *densp = the density at x; loads the table if needed.
   Fatal when the table holds no data row. */
void gettw(double x, double *tailp, double *densp);
/* The upper-tail probability P(TW > twstat). */
double twtail(double twstat);
/* The density at twstat. */
double twdens(double twstat);
/* The asymptotic upper tail tw^(-3/4) exp(-(2/3) tw^(3/2)) / (4 sqrt(pi)); 1.0 if tw <= 0. */
double twtailx(double tw);
/* The asymptotic density tw^(-1/4) exp(-(2/3) tw^(3/2)) / (4 sqrt(pi)); 0.0 if tw <= 0. */
double twdensx(double tw);
/* Nothing: releases the loaded table; the next lookup reloads the same table. */
void twfree(void);
/* Nothing: *fv and *fvp = value and slope at val of the cubic through (x0, f0) with slope
   f0p and (x1, f1) with slope f1p; both NaN when x1 = x0. */
void cinterp(double val, double x0, double x1, double f0, double f0p, double f1, double f1p,
             double *fv, double *fvp);
/* The largest eigenvalue lam centred and scaled for sizes p and n; -10.0 if a size is
   negative or infinite, or the smaller is not positive or the larger not above 1. */
double twnorm(double lam, double p, double n);
/* The Tracy-Widom tail probability of the largest (lambda[0]) of m eigenvalues, with the
   statistic in *ptw and the effective sample size (*pzn if > 0 on entry, else estimated)
   in *pzn; -1.0 in the result, *ptw, *pzn and *pzvar if m < minm or the sum is not a
   positive finite number. *pzvar is left unchanged on success. */
double dotwcalc(double *lambda, int m, double *ptw, double *pzn, double *pzvar, int minm);
/* The number of entries of a[0..n-1] greater than 1e-6; 0 for n <= 0. */
int numgtz(double *a, int n);
/* The index of the first entry of the ascending tab[0..n-1] greater than val; n if none, 0
   for n <= 0; a NaN val gives an index in 0..n. */
int firstgtx(double val, double *tab, int n);
/* As firstgtx over ints. */
int jfirstgtx(int val, int *tab, int n);

/* ---- Incomplete beta and beta moments ---- */

/* The regularised incomplete beta I_x(a, b) = P(X <= x), X ~ Beta(a, b): 0 at x = 0 and 1
   at x = 1 whatever a and b, NaN for a or b not positive; x outside [0, 1] or NaN ends the
   process with "Bad x in routine betai\n", and parameters too large for its continued
   fraction (beyond about 1e12 near the mean, 1e150 anywhere) with "a or b too big, or MAXIT
   too small in betacf\n". */
double betai(double a, double b, double x);
/* P(lo < X <= hi) for X ~ Beta(a, b), as the difference of the two tails on the side of
   the smaller, so its relative error grows as the interval narrows; fatal ("bad y1\n",
   "bad y2\n") where an end's incomplete beta is not finite. */
double betaix(double a, double b, double lo, double hi);
/* Nothing: stores the mean and the variance of Beta(a, b); a or b <= 0 is fatal. */
void bmoments(double a, double b, double *mean, double *var);
/* Nothing: stores the beta parameters with the given mean and variance (not checked > 0). */
void bpars(double *a, double *b, double mean, double var);
/* The log-probability of the counts aa[0..len-1] under the Dirichlet-multinomial with
   parameters pp: the log of the ordered-sequence probability plus the log multinomial
   coefficient ln(t!/prod aa[i]!), t the total count; 0 when t <= 0; a negative count or a
   parameter <= 0 is fatal. */
double dirmult(double *pp, int *aa, int len);

/* ---- Jackknife and block estimators ---- */

/* Weighted block jackknife: the bias-corrected estimate in *est and its standard error in
   *sig; blocks of weight below 1e-6 are left out. */
void weightjack(double *est, double *sig, double mean, double *jmean, double *jwt, int g);
/* Unbiased estimate of E[prod_k (p_0 - p_ndx[k])] from allele counts counts[j][0..1];
   -10000.0 when it cannot be formed. Population indices must lie in 0 .. 19 and
   ndsize in 1 .. 30; anything else ends the process. */
double unbiasedest(int *ndx, int ndsize, int **counts);
/* Fills c[0..g-1] with the first row of the inverse square root of the circulant
   correlation matrix with rho between circular neighbours; nothing for g <= 0; fatal when
   that matrix is not positive definite. */
void calcfc(double *c, int g, double rho);
/* jp = the circular convolution of c and jmean (g entries each); jp may be jmean; nothing
   for g <= 0. */
void circconv(double *jp, double *c, double *jmean, int g);

/* ---- Binomial coefficient table and hypergeometric mode ---- */

/* Makes sure the process-wide coefficient table covers rows 0 .. maxbco (rebuilding it
   when it must grow); INT_MAX is fatal. */
void setbino(int maxbco);
/* a choose b read from the table; 0.0 when b > a. */
double bino(int a, int b);
/* Releases the coefficient table. */
void destroy_bino(void);
/* A mode of the hypergeometric count of marked items among m drawn from n, a marked;
   fatal unless 0 <= a <= n and 0 <= m <= n. */
int modehprob(int n, int a, int m);

#ifdef __cplusplus
}
#endif

#endif
