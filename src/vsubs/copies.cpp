// Copies, reversals, permutations, compaction by a keep mask, and swaps. Reversals and
// permutations go through a scratch copy so that they also work in place.
#include <cstdlib>

#include "vsubs.h"
#include "vsubs/detail.h"

namespace {

namespace vd = burden::vsubs_detail;

// to[i] = from[i] in ascending order.
template <typename T>
void copy_n(const T *from, T *to, int n) {
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

// dest becomes src reversed; dest may be src.
template <typename T>
void reverse_into(T *dest, const T *src, int n) {
  T *w = vd::scratch<T>(n);
  for (int i = 0; i < n; ++i) w[n - 1 - i] = src[i];
  copy_n(w, dest, n);
  std::free(w);
}

// a[i] = old a[ind[i]]: a gather, so repeated positions are allowed.
template <typename T>
void gather(T *a, const int *ind, int len) {
  T *w = vd::scratch<T>(len);
  copy_n(a, w, len);
  for (int i = 0; i < len; ++i) a[i] = w[ind[i]];
  std::free(w);
}

// The kept b[k] (x[k] >= 0) packed from a[0]; the write position never passes k, so a may be b.
template <typename T>
int compact(T *a, const T *b, const int *x, int len) {
  int m = 0;
  for (int k = 0; k < len; ++k)
    if (x[k] >= 0) a[m++] = b[k];
  return m;
}

template <typename T>
void exchange(T *pa, T *pb) {
  const T t = *pa;
  *pa = *pb;
  *pb = t;
}

}  // namespace

extern "C" {

void copyarr(double *a, double *b, int n) { copy_n(a, b, n); }

void copyiarr(int *a, int *b, int n) { copy_n(a, b, n); }

void copyiparr(int **a, int **b, int n) { copy_n(a, b, n); }

void revarr(double *b, double *a, int n) { reverse_into(b, a, n); }

void reviarr(int *b, int *a, int n) { reverse_into(b, a, n); }

void revuiarr(unsigned int *b, unsigned int *a, int n) { reverse_into(b, a, n); }

void fliparr(double *a, double *b, int n) { reverse_into(a, b, n); }

void flipiarr(int *a, int *b, int n) { reverse_into(a, b, n); }

void dpermute(double *a, int *ind, int len) { gather(a, ind, len); }

void ipermute(int *a, int *ind, int len) { gather(a, ind, len); }

void dppermute(double **a, int *ind, int len) { gather(a, ind, len); }

void ippermute(int **a, int *ind, int len) { gather(a, ind, len); }

void idperm(int *a, int n) {
  for (int i = 0; i < n; ++i) a[i] = i;
}

int stripit(double *a, double *b, int *x, int len) { return compact(a, b, x, len); }

int istripit(int *a, int *b, int *x, int len) { return compact(a, b, x, len); }

int cstripit(char **a, char **b, int *x, int len) { return compact(a, b, x, len); }

void swap(double *pa, double *pb) { exchange(pa, pb); }

void iswap(int *pa, int *pb) { exchange(pa, pb); }

void cswap(char *c1, char *c2) { exchange(c1, c2); }

}  // extern "C"
