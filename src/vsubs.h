/* vsubs: vector and array utilities. */
#ifndef BURDEN_VSUBS_H
#define BURDEN_VSUBS_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Vectors are a pointer and a count; a count of zero or less processes nothing.
   Element-wise routines write their first argument and may work in place (the output
   may be the very same array as an input). Integer routines make no overflow test:
   a result that does not fit its type wraps around in two's complement. Routines without
   a check of their own pass infinities and NaNs through as the arithmetic gives them. */

/* ---- Element-wise double arithmetic ---- */

/* a[i] = b[i] + c. */
void vsp(double *a, double *b, double c, int n);
/* a[i] = b[i] * c. */
void vst(double *a, double *b, double c, int n);
/* a[i] = b[i] + c[i]. */
void vvp(double *a, double *b, double *c, int n);
/* a[i] = b[i] - c[i]. */
void vvm(double *a, double *b, double *c, int n);
/* a[i] = b[i] * c[i]. */
void vvt(double *a, double *b, double *c, int n);
/* a[i] = b[i] / c[i]; a zero divisor (either sign) is fatal. */
void vvd(double *a, double *b, double *c, int n);

/* ---- Element-wise functions ---- */

/* a[i] = sqrt(b[i]), +0.0 for a zero; a negative element is fatal. */
void vsqrt(double *a, double *b, int n);
/* a[i] = 1.0 / b[i]; a zero element is fatal. */
void vinvert(double *a, double *b, int n);
/* a[i] = |b[i]| (sign bit cleared). */
void vabs(double *a, double *b, int n);
/* a[i] = ln b[i]; an element <= 0 is fatal. */
void vlog(double *a, double *b, int n);
/* a[i] = ln b[i] / ln 2; an element <= 0 is fatal. */
void vlog2(double *a, double *b, int n);
/* a[i] = e^b[i]. */
void vexp(double *a, double *b, int n);
/* a[i] = 10^b[i], computed as exp(ln 10 * b[i]). */
void vpow10(double *a, double *b, int n);
/* a[i] = log10(b[i]). */
void vlog10(double *a, double *b, int n);
/* a[i] = 1.0 - b[i]. */
void vcompl(double *a, double *b, int n);

/* ---- Filling ---- */

/* a[i] = c. */
void vclear(double *a, double c, int n);
/* a[i] = 0.0. */
void vzero(double *a, int n);
/* a[i] = c (long count). */
void ivclear(int *a, int c, long n);
/* a[i] = 0. */
void ivzero(int *a, int n);
/* a[i] = c (long count). */
void lvclear(long *a, long c, long n);
/* a[i] = c for n bytes; no terminator is added. */
void cclear(unsigned char *a, unsigned char c, long n);
/* a[i] = null pointer; the strings are not freed. */
void cpzero(char **a, int n);

/* ---- Element-wise integer arithmetic ---- */

/* a[i] = b[i] + c[i] (wrapping). */
void ivvp(int *a, int *b, int *c, int n);
/* a[i] = b[i] - c[i] (wrapping). */
void ivvm(int *a, int *b, int *c, int n);
/* a[i] = b[i] + c (wrapping). */
void ivsp(int *a, int *b, int c, int n);
/* a[i] = b[i] * c (wrapping). */
void ivst(int *a, int *b, int c, int n);

/* ---- Clipping ---- */

/* Returns lo if lo > x, else hi if x > hi, else x (a NaN x is returned unchanged). */
double clip(double x, double lo, double hi);
/* a[i] = b[i] raised to loval, then lowered to hival (a NaN element becomes hival). */
void vclip(double *a, double *b, double loval, double hival, int n);
/* a[i] = min(max(b[i], loval), hival). */
void ivclip(int *a, int *b, int loval, int hival, int n);

/* ---- Conversion and recoding ---- */

/* a[i] = (double) b[i]. */
void floatit(double *a, int *b, int n);
/* cc[i] = low 8 bits of b[i], then a terminator at cc[n] (at cc[0] when n < 0). */
void int2c(char *cc, int *b, int n);
/* a[i] = outval where b[i] == inval, else b[i]. */
void mapit(int *a, int *b, int n, int inval, int outval);
/* a[i] = 1 where b[i] == val, else 0. */
void ismatch(int *a, int *b, int n, int val);

/* ---- Sums and products ---- */

/* Returns the sum of a[0..n-1], added in order from 0.0. */
double asum(double *a, int n);
/* Returns the sum of squares a[i]*a[i], from 0.0. */
double asum2(double *a, int n);
/* Returns the int sum of a (wrapping). */
int intsum(int *a, int n);
/* Returns the long sum of a (wrapping). */
long longsum(long *a, int n);
/* Returns the product of a, from 1.0. */
double aprod(double *a, int n);
/* Returns the int product of a, from 1 (wrapping). */
int iprod(int *a, int n);
/* Returns the dot product of a and b, from 0.0. */
double vdot(double *a, double *b, int n);
/* Returns the int dot product of a and b (wrapping). */
int idot(int *a, int *b, int n);

/* ---- Normalisation and moments ---- */

/* Scales a to unit sum in place and returns the sum before scaling; a sum that is not
   positive and finite is fatal ("bad bal1"). */
double bal1(double *a, int n);
/* Returns the Pearson correlation of a and b; a constant vector is fatal. */
double corr(double *a, double *b, int n);
/* Returns the Pearson correlation with 1e-12 added under the root: 0 for a constant vector. */
double corrx(double *a, double *b, int n);
/* Returns the variance of a with divisor n; n < 1 is fatal. */
double variance(double *a, int n);

/* ---- Extremes ---- */

/* Stores the largest and smallest element through non-null pointers; n < 1 stores nothing. */
void vmaxmin(double *a, int n, double *max, double *min);
/* The same over int. */
void ivmaxmin(int *a, int n, int *max, int *min);
/* Stores the lowest index of the largest and of the smallest element; n < 1 stores nothing. */
void vlmaxmin(double *a, int n, int *pmax, int *pmin);
/* The same over int. */
void ivlmaxmin(int *a, int n, int *pmax, int *pmin);

/* ---- Counting ---- */

/* ncat[c] = number of tags equal to c, c < nclass; a tag outside 0..nclass-1 is fatal. */
void countcat(int *tags, int n, int *ncat, int nclass);

/* ---- Searches ---- */

/* Returns the smallest i with a[i] == val, or -1. */
int findfirst(int *a, int n, int val);
/* The same over long. */
int findfirstl(long *a, int n, long val);
/* The same over unsigned int. */
int findfirstu(unsigned int *a, int n, unsigned int val);
/* Returns the largest i with a[i] == val, or -1. */
int findlast(int *a, int n, int val);
/* The same over unsigned int. */
int findlastu(unsigned int *a, int n, unsigned int val);
/* Returns an index of val in ascending a by recursive bisection (linear scan at 12 or
   fewer elements), or -1; with repeated values not necessarily the first one. */
int binsearch(int *a, int n, int val);

/* ---- Flat square matrices ---- */
/* A matrix of more elements than an int counts is fatal. */

/* a[i] = b[i*(n+1)]: the diagonal of the n x n matrix b. */
void getdiag(double *a, double *b, int n);
/* Sets the n x n matrix a to zero with diag on its diagonal. */
void setdiag(double *a, double *diag, int n);
/* Sets the n x n matrix a to the identity. */
void setidmat(double *a, int n);
/* Returns the sum of the diagonal of the n x n matrix a. */
double trace(double *a, int n);
/* rr[j] = sum of row j of the n x n matrix a. */
void rowsum(double *a, double *rr, int n);
/* cc[i] = sum of column i of the n x n matrix a. */
void colsum(double *a, double *cc, int n);
/* out[i*n+j] += a[i]*a[j]. */
void addouter(double *out, double *a, int n);
/* out[i*n+j] -= a[i]*a[j]. */
void subouter(double *out, double *a, int n);

/* ---- Flat rectangular matrices ---- */

/* aout (n x m) = transpose of ain (m x n); aout may be ain. */
void transpose(double *aout, double *ain, int m, int n);
/* rr[j] = sum of row j, for a as n rows of m entries. */
void rrsum(double *a, double *rr, int m, int n);
/* cc[i] = sum of column i, for a as n rows of m entries. */
void ccsum(double *a, double *cc, int m, int n);

/* ---- 2-D arrays ---- */
/* Negative dimensions fail at allocation, with the allocation message naming the count. */

/* Returns a numrows x numcolumns array of int rows, each filled with initval. */
int **initarray_2Dint(int numrows, int numcolumns, int initval);
/* Returns a numrows x numcolumns array of long rows, each filled with initval;
   release it with free2Dlong. */
long **initarray_2Dlong(int numrows, int numcolumns, int initval);
/* Returns a numrows x numcolumns array of double rows, filled unless initval == 0.0. */
double **initarray_2Ddouble(int numrows, int numcolumns, double initval);
/* Frees the rows (last first) and the row pointers, then sets *xx to null;
   a null *xx is left alone. */
void free2Dint(int ***xx, int numrows);
/* The same for a long array. */
void free2Dlong(long ***xx, int numrows);
/* The same for a double array. */
void free2D(double ***xx, int numrows);
/* Frees *xx and sets it to null. */
void free_darray(double **xx);
/* Frees *xx and sets it to null. */
void free_iarray(int **xx);
/* Sets the first numcols elements of each row of *xx to val. */
void clear2D(double ***xx, int numrows, int numcols, double val);
/* The same over int. */
void iclear2D(int ***xx, int numrows, int numcols, int val);
/* b[r][j] = a[r][j] (source first). */
void copyarr2D(double **a, double **b, int nrows, int ncols);
/* a[r][j] = b[r][j] + c[r][j]. */
void plus2D(double **a, double **b, double **c, int nrows, int ncols);
/* a[r][j] = b[r][j] - c[r][j]. */
void minus2D(double **a, double **b, double **c, int nrows, int ncols);
/* a[r][j] = b[r][j] + c[r][j] over int (wrapping). */
void plus2Dint(int **a, int **b, int **c, int nrows, int ncols);
/* a[r][j] = b[r][j] - c[r][j] over int (wrapping). */
void minus2Dint(int **a, int **b, int **c, int nrows, int ncols);
/* a[j] = sum over rows r of b[r][j], for the flat vector a of ncols entries. */
void sum2D(double *a, double **b, int nrows, int ncols);

/* ---- Printing ---- */

/* Prints the m x n matrix a to fff, "%9.3f " per element, w per line ("  ...\n" between
   the lines of a row); a width below 1 puts each row on one line. */
void printmatwfile(double *a, int m, int n, int w, FILE *fff);
/* As printmatwfile with 5 per line. */
void printmatfile(double *a, int m, int n, FILE *fff);
/* As printmatwfile to standard output. */
void printmatw(double *a, int m, int n, int w);
/* As printmatw with 5 per line. */
void printmat(double *a, int m, int n);
/* As printmatw with "%15.9f ". */
void printmatwl(double *a, int m, int n, int w);
/* As printmatwl with 5 per line. */
void printmatl(double *a, int m, int n);
/* As printmatw with the caller's format (one double per call); null means printmatw. */
void printmatwf(double *a, int m, int n, int w, char *format);
/* Prints the int matrix a, "%5d " per element, w per line. */
void printimatw(int *a, int m, int n, int w);
/* As printimatw with 10 per line. */
void printimat(int *a, int m, int n);
/* Prints the int matrix a, "%10d " per element, 10 per line. */
void printimatl(int *a, int m, int n);
/* Prints ss in pieces of w characters, one per line; a width below 1 prints it whole. */
void printstring(char *ss, int w);

/* ---- Copies ---- */

/* b[i] = a[i] (source first). */
void copyarr(double *a, double *b, int n);
/* b[i] = a[i] over int. */
void copyiarr(int *a, int *b, int n);
/* b[i] = a[i] over pointers to int. */
void copyiparr(int **a, int **b, int n);

/* ---- Reversals ---- */

/* b[n-1-i] = a[i]; b may be a. */
void revarr(double *b, double *a, int n);
/* The same over int. */
void reviarr(int *b, int *a, int n);
/* The same over unsigned int. */
void revuiarr(unsigned int *b, unsigned int *a, int n);
/* a[n-1-k] = b[k]; a may be b. */
void fliparr(double *a, double *b, int n);
/* The same over int. */
void flipiarr(int *a, int *b, int n);

/* ---- Permutations ---- */

/* a[i] = old a[ind[i]] for i < len. */
void dpermute(double *a, int *ind, int len);
/* The same over int. */
void ipermute(int *a, int *ind, int len);
/* The same over pointers to double. */
void dppermute(double **a, int *ind, int len);
/* The same over pointers to int. */
void ippermute(int **a, int *ind, int len);
/* a[i] = i. */
void idperm(int *a, int n);

/* ---- Compaction ---- */

/* Writes the b[k] with x[k] >= 0 to a in order; returns how many; a may be b. */
int stripit(double *a, double *b, int *x, int len);
/* The same over int. */
int istripit(int *a, int *b, int *x, int len);
/* The same over string pointers (the text is not copied). */
int cstripit(char **a, char **b, int *x, int len);

/* ---- Swaps ---- */

/* Exchanges *pa and *pb. */
void swap(double *pa, double *pb);
/* The same over int. */
void iswap(int *pa, int *pb);
/* The same over char. */
void cswap(char *c1, char *c2);

/* ---- Logarithms and log-combinatorics ---- */

/* Returns ln y / ln 2; y <= 0 is fatal. */
double KVlog2(double y);
/* Returns ln n! as lgamma(n + 1) (+inf, the pole, for n < 0). */
double logfac(int n);
/* Returns log2 n!. */
double log2fac(int n);
/* Returns ln C(n, k); -inf (ln 0) for k < 0 or k > n. */
double logbino(int n, int k);
/* Returns the log hypergeometric probability of k marked in m draws from n items with a
   marked, or -1e30 for an impossible draw. */
double loghprob(int n, int a, int m, int k);
/* Returns the log multinomial coefficient of the n counts in cc (0 for n <= 1 or a zero
   total); a negative count is fatal. */
double logmultinom(int *cc, int n);
/* Returns ln(e^a + e^b) without overflow. */
double addlog(double a, double b);
/* Returns the sum of x[i] * ln(y[i] + 1e-20) over x[i] > 1e-19; any y[i] + 1e-20 <= 0 is fatal. */
double vldot(double *x, double *y, int n);
/* Returns 10^x as exp(ln 10 * x) (not exact at integers). */
double pow10(double x);
/* Returns -ln 2 / ln val, the half-life of a decay keeping the fraction val per step. */
double hlife(double val);

/* ---- Integer functions ---- */

/* Returns lrint(x) narrowed to int (halves to even by default; beyond the int range the
   low 32 bits of lrint's result); NaN or |x| >= 2^63, where lrint has no result, is fatal. */
int nnint(double x);
/* a[i] = nnint(b[i]), with the same fatal values. */
void fixit(int *a, double *b, int n);
/* Returns nnint(2.0^l): 0 for l < 0, wrapping as nnint beyond 2^30 (0 from l = 32 on). */
int ipow2(int l);
/* Returns n (n-1) ... (n-k+1), 1 for k <= 0 (wrapping). */
int ifall(int n, int k);
/* Returns 1 if num is prime, else 0 (correct over the whole long range). */
int isprime(long num);
/* Returns the smallest prime >= num; fatal above 2^63 - 25, the largest prime of a long. */
long nextprime(long num);
/* Returns the current end of the data segment, sbrk(0). */
void *topheap(void);

/* ---- Digit codes ---- */

/* Returns the digits xx[0..len-1] (most significant first) packed in radix base (wrapping). */
int kodeitb(int *xx, int len, int base);
/* Writes the low len radix-base digits of kode into xx and returns their sum; a base
   below 2 is fatal. */
int dekodeitb(int *xx, int kode, int len, int base);
/* Returns the digits packed in the mixed radix baselist; a negative running code is fatal. */
int kodeitbb(int *xx, int len, int *baselist);
/* Writes the len mixed-radix digits of kode into xx and returns their sum; a base below
   2 is fatal. */
int dekodeitbb(int *xx, int kode, int len, int *baselist);

/* ---- Packed reverse complements ---- */

/* Returns the reverse complement of stringlen 2-bit bases in xx; stringlen > 16 is fatal. */
int irevcomp(int xx, int stringlen);
/* The same for up to 32 bases in a long; stringlen > 32 is fatal. */
long lrevcomp(long xx, int stringlen);

#ifdef __cplusplus
}
#endif

#endif
