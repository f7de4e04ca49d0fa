/* linsubs: linear algebra. */
#ifndef BURDEN_LINSUBS_H
#define BURDEN_LINSUBS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Matrices are flat and row-major: element (i, j) of an m x n matrix at index i*n + j.
   Working storage is allocated and released inside each call; copied inputs are left
   unchanged. A negative dimension, or a matrix of more elements than an int counts, is
   fatal; a dimension of 0 is an empty matrix. */

/* ---- Matrix products ---- */

/* Nothing: a (a1 x a3) = b (a1 x a2) . c (a2 x a3); a may be the same array as b or c. */
void mulmat(double *a, double *b, double *c, int a1, int a2, int a3);
/* Nothing: the same product over ints, wrapping around on overflow. */
void imulmat(int *a, int *b, int *c, int a1, int a2, int a3);
/* Nothing: a = b shifted to mean 0 and scaled to mean square 1 (divisor n); a constant b
   gives not-a-number entries. */
void bal(double *a, double *b, int n);

/* ---- Cholesky factorisation ---- */

/* 1 after factoring the symmetric positive definite a in place (strict lower part of the
   factor below the diagonal of a, its diagonal in p; only the upper triangle and diagonal
   of a are read), -1 at the first pivot that is not positive and finite (later rows
   untouched): so also when an entry read is a NaN or an infinity. */
int choldc(double *a, int n, double *p);
/* Nothing: x solves A x = b from the output of choldc; x may be b. */
void cholsl(double *a, int n, double *p, double *b, double *x);
/* 1 after writing ans with prod . ans = rhs for symmetric positive definite prod; -1 with
   ans untouched when prod is not positive definite (as choldc finds it). */
int solvit(double *prod, double *rhs, int n, double *ans);
/* The natural log of the determinant of the positive definite coeff; writes its inverse to
   cinv unless cinv is null. A matrix that is not positive definite is fatal. */
double pdinv(double *cinv, double *coeff, int n);
/* Nothing: cf = the lower-triangular factor L of a (a = L L^T), zeros above the diagonal.
   A matrix that is not positive definite is fatal ("(cholesky) matrix not positive
   definite"), since no usable factor exists for it. */
void cholesky(double *cf, double *a, int n);
/* Nothing: prints "pmat:", then for each row its diagonal element and all its elements
   (a line break before every column j with j mod 10 = 9), to standard output. */
void pmat(double *mat, int n);
/* val, after storing it in a flag that no routine of the library reads. */
int setcalcdet(int val);

/* ---- Gaussian elimination ---- */

/* 0 after writing sol with pfMatr . sol = pfVect (partial pivoting; the caller's matrix
   and vector are not changed); 1 with sol untouched when a pivot, the last one included,
   is zero or not finite (as for a matrix holding a NaN or an infinity). */
int linsolv(int n, double *pfMatr, double *pfVect, double *sol);

#ifdef __cplusplus
}
#endif

#endif
