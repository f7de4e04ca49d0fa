// Reductions, extremes and searches: sums and products in ascending index order,
// normalisation, correlation and variance, extremes, class counts, linear and binary search.
#include <cmath>
#include <cstdlib>

#include "strsubs.h"
#include "vsubs.h"
#include "vsubs/detail.h"

namespace {

namespace vd = burden::vsubs_detail;

// acc = start, then acc = acc + term(i) for i = 0 .. n-1 (integer types wrap).
template <typename T, typename F>
T sum_of(int n, F term) {
  T acc = 0;
  for (int i = 0; i < n; ++i) acc = vd::add(acc, term(i));
  return acc;
}

template <typename T>
T product_of(const T *a, int n) {
  T acc = 1;
  for (int i = 0; i < n; ++i) acc = vd::mul(acc, a[i]);
  return acc;
}

// Running extremes from a[0]; an element replaces a value only when strictly beyond it,
// so the lowest index wins among equal extremes. Nothing is stored for n < 1.
template <typename T>
void extremes(const T *a, int n, T *max, T *min, int *pmax, int *pmin) {
  if (n < 1) return;
  T hi = a[0], lo = a[0];
  int ihi = 0, ilo = 0;
  for (int i = 1; i < n; ++i) {
    if (a[i] > hi) {
      hi = a[i];
      ihi = i;
    }
    if (a[i] < lo) {
      lo = a[i];
      ilo = i;
    }
  }
  if (max != nullptr) *max = hi;
  if (min != nullptr) *min = lo;
  if (pmax != nullptr) *pmax = ihi;
  if (pmin != nullptr) *pmin = ilo;
}

template <typename T>
int first_index(const T *a, int n, T val) {
  for (int i = 0; i < n; ++i)
    if (a[i] == val) return i;
  return -1;
}

template <typename T>
int last_index(const T *a, int n, T val) {
  for (int i = n - 1; i >= 0; --i)
    if (a[i] == val) return i;
  return -1;
}

// The centred cross and square sums of a and b, on scratch copies centred with vsp.
void centred_sums(double *a, double *b, int n, double *sab, double *saa, double *sbb) {
  double *d = vd::scratch<double>(n);
  double *e = vd::scratch<double>(n);
  const double abar = asum(a, n) / n;
  const double bbar = asum(b, n) / n;
  vsp(d, a, -abar, n);
  vsp(e, b, -bbar, n);
  *sab = vdot(d, e, n);
  *saa = asum2(d, n);
  *sbb = asum2(e, n);
  std::free(e);
  std::free(d);
}

}  // namespace

extern "C" {

double asum(double *a, int n) {
  return sum_of<double>(n, [a](int i) { return a[i]; });
}

double asum2(double *a, int n) {
  return sum_of<double>(n, [a](int i) { return a[i] * a[i]; });
}

int intsum(int *a, int n) {
  return sum_of<int>(n, [a](int i) { return a[i]; });
}

long longsum(long *a, int n) {
  return sum_of<long>(n, [a](int i) { return a[i]; });
}

double aprod(double *a, int n) { return product_of(a, n); }

int iprod(int *a, int n) { return product_of(a, n); }

double vdot(double *a, double *b, int n) {
  return sum_of<double>(n, [a, b](int i) { return a[i] * b[i]; });
}

int idot(int *a, int *b, int n) {
  return sum_of<int>(n, [a, b](int i) { return vd::mul(a[i], b[i]); });
}

double bal1(double *a, int n) {
  const double y = asum(a, n);
  if (!(y > 0.0) || std::isinf(y)) fatalx("bad bal1\n");
  // One reciprocal, then multiplications: the elements are not divided one by one.
  vst(a, a, 1.0 / y, n);
  return y;
}

double corr(double *a, double *b, int n) {
  double sab, saa, sbb;
  centred_sums(a, b, n, &sab, &saa, &sbb);
  const double denom = saa * sbb;
  if (denom == 0.0) fatalx("(corr) constant vector\n");
  return sab / std::sqrt(denom);
}

double corrx(double *a, double *b, int n) {
  double sab, saa, sbb;
  centred_sums(a, b, n, &sab, &saa, &sbb);
  return sab / std::sqrt(saa * sbb + 1e-12);
}

double variance(double *a, int n) {
  if (n < 1) fatalx("(variance) bad length: %d\n", n);
  double *d = vd::scratch<double>(n);
  const double abar = asum(a, n) / n;
  vsp(d, a, -abar, n);
  const double y = asum2(d, n) / n;
  std::free(d);
  return y;
}

void vmaxmin(double *a, int n, double *max, double *min) {
  extremes<double>(a, n, max, min, nullptr, nullptr);
}

void ivmaxmin(int *a, int n, int *max, int *min) {
  extremes<int>(a, n, max, min, nullptr, nullptr);
}

void vlmaxmin(double *a, int n, int *pmax, int *pmin) {
  extremes<double>(a, n, nullptr, nullptr, pmax, pmin);
}

void ivlmaxmin(int *a, int n, int *pmax, int *pmin) {
  extremes<int>(a, n, nullptr, nullptr, pmax, pmin);
}

void countcat(int *tags, int n, int *ncat, int nclass) {
  ivzero(ncat, nclass);
  for (int i = 0; i < n; ++i) {
    const int t = tags[i];
    if (t < 0 || t >= nclass) fatalx("(countcat) bounds error\n");
    ++ncat[t];
  }
}

int findfirst(int *a, int n, int val) { return first_index(a, n, val); }

int findfirstl(long *a, int n, long val) { return first_index(a, n, val); }

int findfirstu(unsigned int *a, int n, unsigned int val) { return first_index(a, n, val); }

int findlast(int *a, int n, int val) { return last_index(a, n, val); }

int findlastu(unsigned int *a, int n, unsigned int val) { return last_index(a, n, val); }

int binsearch(int *a, int n, int val) {
  // Short parts are scanned: 12 elements or fewer give the first occurrence within them.
  if (n <= 12) return findfirst(a, n, val);
  if (a[0] > val || a[n - 1] < val) return -1;
  const int h = n / 2;
  const int v = a[h];
  if (val < v) return binsearch(a, h, val);
  if (val == v) return h;
  const int x = binsearch(a + h + 1, n - h - 1, val);
  return x < 0 ? -1 : h + 1 + x;
}

}  // extern "C"
