// Dense linear algebra over flat row-major matrices: products, standardisation,
// Cholesky factorisation with its solvers, and Gaussian elimination.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal/alloc.h"
#include "linsubs.h"
#include "strsubs.h"
#include "vsubs.h"
#include "vsubs/counts.h"

namespace {

// Read by nothing in the library; kept for callers that set it.
int calcdet = 0;

// One term of a product sum, c * b + t; the int form wraps around on overflow.
inline double mul_add(double c, double b, double t) { return c * b + t; }
inline int mul_add(int c, int b, int t) {
  const unsigned int r = static_cast<unsigned int>(c) * static_cast<unsigned int>(b) +
                         static_cast<unsigned int>(t);
  return static_cast<int>(r);
}

// n * n elements of a square matrix of order n; a negative order is fatal.
int square_count(int n, const char *name) { return burden::checked_count(n, n, name); }

// a (a1 x a3) = b (a1 x a2) . c (a2 x a3), formed in a temporary so a may alias b or c.
template <typename T, void (*Copy)(T *, T *, int)>
void multiply(T *a, T *b, T *c, int a1, int a2, int a3, const char *name) {
  if (a1 < 0 || a2 < 0 || a3 < 0) fatalx("(%s) bad dimensions: %d %d %d\n", name, a1, a2, a3);
  burden::element_count(a1, a2, name);
  burden::element_count(a2, a3, name);
  T *t = burden::zalloc<T>(burden::element_count(a1, a3, name));
  for (int i = 0; i < a1; ++i) {
    for (int j = 0; j < a3; ++j) {
      for (int k = 0; k < a2; ++k) {
        t[i * a3 + j] = mul_add(c[k * a3 + j], b[i * a2 + k], t[i * a3 + j]);
      }
    }
  }
  Copy(t, a, a1 * a3);
  free(t);
}

// A pivot the elimination cannot divide by: zero, or not finite (a NaN or an infinity in
// the matrix reaches some pivot, and so does an overflow on the way).
bool unusable_pivot(double p) { return p == 0.0 || !std::isfinite(p); }

// Gaussian elimination with partial pivoting on m (n x n) and v, both overwritten;
// x is written only when every pivot, the last included, is usable.
int linsolvx(int n, double *m, double *v, double *x) {
  for (int k = 0; k < n - 1; ++k) {
    double big = std::fabs(m[k * n + k]);
    int piv = k;
    for (int i = k + 1; i < n; ++i) {
      if (std::fabs(m[i * n + k]) > big) {
        big = std::fabs(m[i * n + k]);
        piv = i;
      }
    }
    if (piv != k) {
      for (int i = k; i < n; ++i) {
        const double tmp = m[k * n + i];
        m[k * n + i] = m[piv * n + i];
        m[piv * n + i] = tmp;
      }
      const double tmp = v[k];
      v[k] = v[piv];
      v[piv] = tmp;
    }
    if (unusable_pivot(m[k * n + k])) return 1;
    for (int j = k + 1; j < n; ++j) {
      const double f = -m[j * n + k] / m[k * n + k];
      for (int i = k; i < n; ++i) m[j * n + i] = m[j * n + i] + m[k * n + i] * f;
      v[j] = v[j] + v[k] * f;
    }
  }
  // The last pivot is tested too: a singularity that shows only there would otherwise
  // turn into infinite or not-a-number entries of the solution.
  if (n >= 1 && unusable_pivot(m[(n - 1) * n + (n - 1)])) return 1;
  for (int k = n - 1; k >= 0; --k) {
    x[k] = v[k];
    for (int i = k + 1; i < n; ++i) x[k] = x[k] - m[k * n + i] * x[i];
    x[k] = x[k] / m[k * n + k];
  }
  return 0;
}

}  // namespace

extern "C" {

void mulmat(double *a, double *b, double *c, int a1, int a2, int a3) {
  multiply<double, copyarr>(a, b, c, a1, a2, a3, "mulmat");
}

void imulmat(int *a, int *b, int *c, int a1, int a2, int a3) {
  multiply<int, copyiarr>(a, b, c, a1, a2, a3, "imulmat");
}

void bal(double *a, double *b, int n) {
  const double mean = asum(b, n) / n;
  vsp(a, b, -mean, n);
  const double t = asum2(a, n) / n;
  vst(a, a, 1.0 / std::sqrt(t), n);
}

int choldc(double *a, int n, double *p) {
  square_count(n, "choldc");
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double sum = a[i * n + j];
      for (int k = i - 1; k >= 0; --k) sum = sum - a[i * n + k] * a[j * n + k];
      if (j == i) {
        // Also a NaN or an infinite pivot: a NaN or an infinity among the entries read
        // reaches the pivot of its row or column.
        if (!(sum > 0.0) || std::isinf(sum)) return -1;
        p[i] = std::sqrt(sum);
      } else {
        a[j * n + i] = sum / p[i];
      }
    }
  }
  return 1;
}

void cholsl(double *a, int n, double *p, double *b, double *x) {
  square_count(n, "cholsl");
  for (int i = 0; i < n; ++i) {
    double sum = b[i];
    for (int k = i - 1; k >= 0; --k) sum = sum - a[i * n + k] * x[k];
    x[i] = sum / p[i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = x[i];
    for (int k = i + 1; k < n; ++k) sum = sum - a[k * n + i] * x[k];
    x[i] = sum / p[i];
  }
}

int solvit(double *prod, double *rhs, int n, double *ans) {
  const int nn = square_count(n, "solvit");
  double *tprod = burden::zalloc<double>(nn);
  double *trhs = burden::zalloc<double>(n);
  double *p = burden::zalloc<double>(n);
  copyarr(prod, tprod, nn);
  copyarr(rhs, trhs, n);
  int result = -1;
  if (choldc(tprod, n, p) >= 0) {
    cholsl(tprod, n, p, trhs, ans);
    result = 1;
  }
  free(tprod);
  free(trhs);
  free(p);
  return result;
}

double pdinv(double *cinv, double *coeff, int n) {
  const int nn = square_count(n, "pdinv");
  double *t = burden::zalloc<double>(nn);
  double *p = burden::zalloc<double>(n);
  copyarr(coeff, t, nn);
  // A failed pivot leaves a zero in p, which the logarithm below reports.
  choldc(t, n, p);
  // The lower triangle of t becomes the inverse of the factor.
  for (int i = 0; i < n; ++i) {
    t[i * n + i] = 1.0 / p[i];
    for (int j = i + 1; j < n; ++j) {
      double sum = 0.0;
      for (int k = i; k < j; ++k) sum = sum - t[j * n + k] * t[k * n + i];
      t[j * n + i] = sum / p[j];
    }
  }
  if (cinv != nullptr) {
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) {
        double sum = 0.0;
        for (int k = j; k < n; ++k) sum = sum + t[k * n + j] * t[k * n + i];
        cinv[j * n + i] = sum;
        cinv[i * n + j] = sum;
      }
    }
  }
  vlog(p, p, n);
  const double logdet = 2.0 * asum(p, n);
  free(t);
  free(p);
  return logdet;
}

void cholesky(double *cf, double *a, int n) {
  const int nn = square_count(n, "cholesky");
  double *t = burden::zalloc<double>(nn);
  double *p = burden::zalloc<double>(n);
  copyarr(a, t, nn);
  if (choldc(t, n, p) < 0) fatalx("(cholesky) matrix not positive definite\n");
  vzero(cf, nn);
  for (int i = 0; i < n; ++i) {
    t[i * n + i] = p[i];
    copyarr(t + i * n, cf + i * n, i + 1);
  }
  free(t);
  free(p);
}

void pmat(double *mat, int n) {
  square_count(n, "pmat");
  double *diag = burden::zalloc<double>(n);
  getdiag(diag, mat, n);
  std::printf("pmat:\n");
  for (int i = 0; i < n; ++i) {
    std::printf("diag %5d %9.3f\n", i, diag[i]);
    for (int j = 0; j < n; ++j) {
      if (j % 10 == 9) std::printf("\n");
      std::printf("%9.3f ", mat[i * n + j]);
    }
    std::printf("\n");
  }
  std::printf("\n\n");
  free(diag);
}

int setcalcdet(int val) {
  calcdet = val;
  return calcdet;
}

int linsolv(int n, double *pfMatr, double *pfVect, double *sol) {
  const int nn = square_count(n, "linsolv");
  double *m = burden::zalloc<double>(nn);
  double *v = burden::zalloc<double>(n);
  copyarr(pfMatr, m, nn);
  copyarr(pfVect, v, n);
  const int result = linsolvx(n, m, v, sol);
  free(m);
  free(v);
  return result;
}

}  // extern "C"
