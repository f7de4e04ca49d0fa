// The standard normal density, its upper tail and the inverse of that tail.
#include <cmath>

#include "internal/alloc.h"
#include "statsubs.h"
#include "strsubs.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;  // the double nearest the square root of 2

// The z table: row i holds z_i (a running sum of 0.1 steps) and -ln ntail(z_i).
int numbox = 200;
double *ztable = nullptr;
double *ptable = nullptr;
double ptiny = 0.0;  // tail of the last row, set when the table is built

double sqrt2pi() { return std::sqrt(kPi + kPi); }

// Starting value for tiny tails: solves x^2/2 + ln x = -ln(sqrt(2 pi) pval), the
// equation that sets the leading asymptotic term of the tail equal to pval.
double zzprob(double pval) {
  if (pval == 0.0) return 50.0;
  const double u = -std::log(sqrt2pi() * pval);
  double x = std::sqrt(u + u);
  for (int iter = 0; iter < 10; ++iter) {
    const double q = 0.5 * x * x + std::log(x);
    const double d = 1.0 / x + x;
    const double h = (u - q) / d;
    x = x + h;
    if (std::fabs(h) < 1e-7) return x;
  }
  return x;
}

// Newton refinement of z towards ntail(z) = ptail; at most five steps.
double znewt(double z, double ptail) {
  double zz = z;
  for (int iter = 0; iter < 5; ++iter) {
    const double p0 = ntail(zz);
    const double pder = -std::exp(-0.5 * zz * zz) / sqrt2pi();
    if (pder == 0.0) return zz;
    const double h = (ptail - p0) / pder;
    if (std::fabs(h) <= 1e-10) return zz;
    zz = zz + h;
  }
  return zz;
}

// Index of the first entry greater than val in an ascending table; n if none is, 0 for an
// empty table (n <= 0).
template <typename T>
int first_greater(T val, const T *tab, int n) {
  if (n <= 0) return 0;
  if (!(tab[n - 1] > val)) return n;
  for (int i = 0; i < n; ++i) {
    if (tab[i] > val) return i;
  }
  return n;  // only reached when the table is not ascending
}

}  // namespace

extern "C" {

double nordis(double zval) { return std::exp(-0.5 * zval * zval) / sqrt2pi(); }

double ndens(double val, double mean, double sig) {
  if (sig <= 0.0) fatalx("(ndens) bad parameters: sig %g\n", sig);
  return nordis((val - mean) / sig) / sig;
}

double ntail(double zval) {
  if (zval == 0.0) return 0.5;
  if (zval < 0.0) return 1.0 - ntail(-zval);
  // erfc keeps full relative accuracy out to where the tail underflows (and gives NaN for
  // NaN); the rounding of its argument costs at most z^2 ulps, 1.5e-13 at z = 37.5.
  return std::erfc(zval / kSqrt2) / 2.0;
}

void setzptable(void) {
  if (ptable != nullptr) free(ptable);
  if (ztable != nullptr) free(ztable);
  ptable = burden::zalloc<double>(numbox);
  ztable = burden::zalloc<double>(numbox);
  double z = 0.0;
  double p = 0.0;
  for (int i = 0; i < numbox; ++i) {
    p = ntail(z);
    ztable[i] = z;
    ptable[i] = -std::log(p);
    z = z + 0.1;
  }
  ptiny = p;
}

double zprob(double ptail) {
  if (ztable == nullptr) setzptable();
  if (std::isnan(ptail)) return ptail;
  if (ptail == 0.5) return 0.0;
  if (ptail > 0.5) return -zprob(1.0 - ptail);
  if (ptail > 0.4 && ptail < 0.5) return znewt(0.0, ptail);
  if (ptail < ptiny) {
    // Beyond the table: the Newton steps stop short of a last step of up to 1e-10; taking
    // that step too leaves an error of the order of z times its square.
    const double z = znewt(zzprob(ptail), ptail);
    const double pder = -std::exp(-0.5 * z * z) / sqrt2pi();
    if (pder == 0.0) return z;
    return z + (ptail - ntail(z)) / pder;
  }

  const double plog = -std::log(ptail);
  const int k = first_greater(plog, ptable, numbox);
  if (k == numbox) return ztable[numbox - 1];
  // Linear interpolation in -ln p between rows k - 1 and k.
  const double ylo = ptable[k - 1];
  const double yhi = ptable[k];
  const double ya = yhi - plog;
  const double yb = plog - ylo;
  const double z = (ztable[k - 1] * ya + ztable[k] * yb) / (ya + yb);
  if (std::isnan(z)) fatalx("zprob bug %15.9f %15.9f\n", z, ptail);
  const double t = znewt(z, ptail);
  if (std::isnan(t)) fatalx("zprob bug %15.9f %15.9f\n", z, ptail);
  return t;
}

int ifirstgt(int val, int *tab, int n) { return first_greater(val, tab, n); }

int firstgt(double val, double *tab, int n) { return first_greater(val, tab, n); }

}  // extern "C"
