// Flat matrices (one array, row after row) and 2-D arrays (an array of separately
// allocated rows): diagonals, sums, transposes, outer products, creation and release.
#include <algorithm>
#include <cstdlib>

#include "internal/alloc.h"
#include "vsubs.h"
#include "vsubs/counts.h"
#include "vsubs/detail.h"

namespace {

namespace vd = burden::vsubs_detail;

// out[i*n + j] = op(out[i*n + j], a[i] * a[j]), the product formed first.
template <typename Op>
void outer_update(double *out, const double *a, int n, Op op) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out[i * n + j] = op(out[i * n + j], a[i] * a[j]);
}

// Rows of zero-filled elements, each filled with initval unless it compares equal to 0.
template <typename T>
T **make2D(int numrows, int numcolumns, T initval) {
  T **rows = burden::zalloc<T *>(numrows);
  for (int r = 0; r < numrows; ++r) {
    rows[r] = burden::zalloc<T>(numcolumns);
    if (initval != T(0)) std::fill_n(rows[r], numcolumns, initval);
  }
  return rows;
}

// Frees the rows from the last to the first, then the row pointers.
template <typename T>
void release2D(T ***xx, int numrows) {
  if (*xx == nullptr) return;
  for (int r = numrows - 1; r >= 0; --r) std::free((*xx)[r]);
  std::free(*xx);
  *xx = nullptr;
}

template <typename T>
void fill2D(T **xx, int numrows, int numcols, T val) {
  for (int r = numrows - 1; r >= 0; --r) std::fill_n(xx[r], std::max(numcols, 0), val);
}

// Applies a row operation a[r] = op(b[r], c[r]) to every row.
template <typename T>
void rowwise(T **a, T **b, T **c, int nrows, int ncols, void (*op)(T *, T *, T *, int)) {
  for (int r = 0; r < nrows; ++r) op(a[r], b[r], c[r], ncols);
}

}  // namespace

extern "C" {

void getdiag(double *a, double *b, int n) {
  for (int i = 0; i < n; ++i) a[i] = b[i * (n + 1)];
}

void setdiag(double *a, double *diag, int n) {
  if (n <= 0) return;
  vzero(a, burden::element_count(n, n, "setdiag"));
  for (int i = 0; i < n; ++i) a[i * (n + 1)] = diag[i];
}

void setidmat(double *a, int n) {
  if (n <= 0) return;
  vzero(a, burden::element_count(n, n, "setidmat"));
  for (int i = 0; i < n; ++i) a[i * (n + 1)] = 1.0;
}

double trace(double *a, int n) {
  double *d = vd::scratch<double>(n);
  getdiag(d, a, n);
  const double t = asum(d, n);
  std::free(d);
  return t;
}

void rrsum(double *a, double *rr, int m, int n) {
  vzero(rr, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) rr[j] += a[j * m + i];
}

void ccsum(double *a, double *cc, int m, int n) {
  vzero(cc, m);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) cc[i] += a[j * m + i];
}

void rowsum(double *a, double *rr, int n) { rrsum(a, rr, n, n); }

void colsum(double *a, double *cc, int n) { ccsum(a, cc, n, n); }

void addouter(double *out, double *a, int n) {
  outer_update(out, a, n, [](double o, double p) { return o + p; });
}

void subouter(double *out, double *a, int n) {
  outer_update(out, a, n, [](double o, double p) { return o - p; });
}

void transpose(double *aout, double *ain, int m, int n) {
  if (m <= 0 || n <= 0) return;
  // In place, the transpose is built in scratch and copied back over the input.
  const bool inplace = aout == ain;
  const int count = burden::element_count(m, n, "transpose");
  double *t = inplace ? burden::zalloc<double>(count) : aout;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) t[j * m + i] = ain[i * n + j];
  if (inplace) {
    copyarr(t, aout, count);
    std::free(t);
  }
}

int **initarray_2Dint(int numrows, int numcolumns, int initval) {
  return make2D<int>(numrows, numcolumns, initval);
}

long **initarray_2Dlong(int numrows, int numcolumns, int initval) {
  return make2D<long>(numrows, numcolumns, initval);
}

double **initarray_2Ddouble(int numrows, int numcolumns, double initval) {
  return make2D<double>(numrows, numcolumns, initval);
}

void free2Dint(int ***xx, int numrows) { release2D(xx, numrows); }

void free2Dlong(long ***xx, int numrows) { release2D(xx, numrows); }

void free2D(double ***xx, int numrows) { release2D(xx, numrows); }

void free_darray(double **xx) {
  std::free(*xx);
  *xx = nullptr;
}

void free_iarray(int **xx) {
  std::free(*xx);
  *xx = nullptr;
}

void clear2D(double ***xx, int numrows, int numcols, double val) { fill2D(*xx, numrows, numcols, val); }

void iclear2D(int ***xx, int numrows, int numcols, int val) { fill2D(*xx, numrows, numcols, val); }

void copyarr2D(double **a, double **b, int nrows, int ncols) {
  for (int r = 0; r < nrows; ++r) copyarr(a[r], b[r], ncols);
}

void plus2D(double **a, double **b, double **c, int nrows, int ncols) { rowwise(a, b, c, nrows, ncols, vvp); }

void minus2D(double **a, double **b, double **c, int nrows, int ncols) { rowwise(a, b, c, nrows, ncols, vvm); }

void plus2Dint(int **a, int **b, int **c, int nrows, int ncols) { rowwise(a, b, c, nrows, ncols, ivvp); }

void minus2Dint(int **a, int **b, int **c, int nrows, int ncols) { rowwise(a, b, c, nrows, ncols, ivvm); }

void sum2D(double *a, double **b, int nrows, int ncols) {
  vzero(a, ncols);
  for (int r = 0; r < nrows; ++r) vvp(a, a, b[r], ncols);
}

}  // extern "C"
