#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal/alloc.h"
#include "statsubs.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

// The three callers of the Pearson table statistic differ only in their messages, in the
// per-cell report of conchiv and in z2x2 keeping the deviation of cell (0, 0).
struct TableChi {
  const char *name;      // the caller, named in the message for a bad count
  const char *nodata;    // message when the table holds no data
  const char *zerosum;   // message when an expectation vanishes
  bool verbose;          // print one line per cell
};

// A count must be a finite number, not negative.
bool badcount(double x) { return !(x >= 0.0) || std::isinf(x); }

double tablechi(double *a, int m, int n, const TableChi &kind, double *dev00) {
  // A table without cells holds no data.
  if (m <= 0 || n <= 0) fatalx("%s", kind.nodata);
  for (int i = 0; i < m * n; ++i) {
    if (badcount(a[i])) fatalx("(%s) bad count %g\n", kind.name, a[i]);
  }
  double *rsum = burden::zalloc<double>(m);
  double *csum = burden::zalloc<double>(n);
  double tot = 0.0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = a[i * n + j];
      rsum[i] += x;
      csum[j] += x;
      tot += x;
    }
  }
  if (tot < 0.001) fatalx("%s", kind.nodata);
  double chsq = 0.0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      const double obs = a[i * n + j];
      const double ex = csum[j] * rsum[i] / tot;
      if (ex < 1.0e-12) {
        std::printf("bad conchi\n");
        printmat(a, m, n);
        fatalx("%s", kind.zerosum);
      }
      const double y = obs - ex;
      if (i == 0 && j == 0 && dev00 != nullptr) *dev00 = y;
      if (kind.verbose) {
        std::printf("conchiv: %4d %4d ", i, j);
        std::printf("%9.3f ", obs);
        std::printf("%9.3f   ", ex);
        std::printf("%9.3f ", y);
        std::printf("%9.3f ", y / std::sqrt(ex));
        printnl();
      }
      chsq += y * y / ex;
    }
  }
  std::free(rsum);
  std::free(csum);
  return chsq;
}

// Counts of the labels 0 and 1; other labels are skipped.
void countlabels(const int *cls, int len, int *n0, int *n1) {
  int c0 = 0;
  int c1 = 0;
  for (int i = 0; i < len; ++i) {
    if (cls[i] == 0) ++c0;
    if (cls[i] == 1) ++c1;
  }
  *n0 = c0;
  *n1 = c1;
}

}  // namespace

extern "C" double conchi(double *a, int m, int n) {
  const TableChi kind{"conchi", "(conchi) no data\n", "(conchi) zero row or column sum\n", false};
  return tablechi(a, m, n, kind, nullptr);
}

extern "C" double conchiv(double *a, int m, int n) {
  const TableChi kind{"conchiv", "(conchiv) no data\n", "(conchiv) zero row or column sum\n", true};
  return tablechi(a, m, n, kind, nullptr);
}

extern "C" double z2x2(double *a) {
  const TableChi kind{"z2x2", "(z2x2) no data\n", "(conchi) zero row or column sum\n", false};
  double dev00 = 0.0;
  const double chsq = tablechi(a, 2, 2, kind, &dev00);
  double z = std::sqrt(chsq + 1.0e-12);
  if (dev00 < 0.0) z = -z;
  return z;
}

extern "C" double chitest(double *a, double *p, int n) {
  if (n <= 0) return 0.0;  // no categories: both totals are zero
  for (int i = 0; i < n; ++i) {
    if (badcount(a[i])) fatalx("(chitest) bad count %g\n", a[i]);
    if (p != nullptr && badcount(p[i])) fatalx("(chitest) bad proportion %g\n", p[i]);
  }
  double *pp = burden::zalloc<double>(n);
  if (p != nullptr) {
    copyarr(p, pp, n);
  } else {
    vclear(pp, 1.0, n);
  }
  const double y1 = asum(pp, n);
  const double y2 = asum(a, n);
  if (y1 == 0.0 || y2 == 0.0) {
    std::free(pp);
    return 0.0;
  }
  // The small offset keeps empty categories from dividing by zero.
  double *x = burden::zalloc<double>(n);
  vst(x, pp, y2 / y1, n);
  vsp(x, x, 0.0001, n);
  double *b = burden::zalloc<double>(n);
  vvm(b, a, x, n);
  vvt(b, b, b, n);
  vvd(b, b, x, n);
  const double result = asum(b, n);
  std::free(pp);
  std::free(x);
  std::free(b);
  return result;
}

extern "C" double medchi(int *cls, int len, int *n0, int *n1, double *xtail) {
  countlabels(cls, len, n0, n1);
  const int c0 = *n0;
  const int c1 = *n1;
  if ((c0 < c1 ? c0 : c1) == 0) {
    *xtail = 1.0;
    return 0.0;
  }
  const int m = (c0 + c1) / 2;
  int m0 = 0;
  int m1 = 0;
  for (int i = 0; i < len; ++i) {
    if (cls[i] == 0) {
      ++m0;
    } else if (cls[i] == 1) {
      ++m1;
    } else {
      continue;
    }
    if (m0 + m1 == m) break;
  }
  // Rows: first half, rest; columns: class 0, class 1.
  double table[4] = {static_cast<double>(m0), static_cast<double>(m1), static_cast<double>(c0 - m0),
                     static_cast<double>(c1 - m1)};
  const double y = conchi(table, 2, 2);
  *xtail = ntail(std::sqrt(y + 1.0e-12));
  return y;
}

extern "C" double ks2(int *cls, int len, int *n0, int *n1, double *kstail) {
  if (len <= 1) {
    *kstail = 1.0;
    return 0.0;
  }
  countlabels(cls, len, n0, n1);
  const int c0 = *n0;
  const int c1 = *n1;
  if ((c0 < c1 ? c0 : c1) == 0) {
    *kstail = 1.0;
    return 0.0;
  }
  double y = 0.0;
  double dmax = 0.0;
  for (int i = 0; i < len; ++i) {
    if (cls[i] == 0) {
      y += 1.0 / c0;
    } else if (cls[i] == 1) {
      y -= 1.0 / c1;
    } else {
      continue;
    }
    const double ay = std::fabs(y);
    if (ay > dmax) dmax = ay;
  }
  const double en = std::sqrt(static_cast<double>(c0) * static_cast<double>(c1) / static_cast<double>(c0 + c1));
  // Stephens' small-sample correction of the scaled distance.
  const double lam = (en + 0.12 + 0.11 / en) * dmax;
  *kstail = probks(lam);
  return lam;
}

extern "C" double probks(double lam) {
  if (std::isnan(lam)) return lam;
  if (lam <= 0.0) return 1.0;
  const double a2 = -2.0 * lam * lam;
  double fac = 2.0;
  double sum = 0.0;
  double termbf = 0.0;
  for (int j = 1; j <= 100; ++j) {
    const double term = fac * std::exp((j * j) * a2);
    sum += term;
    if (std::fabs(term) <= 0.001 * termbf || std::fabs(term) <= 1.0e-12 * sum) return sum;
    fac = -fac;
    termbf = std::fabs(term);
  }
  return 1.0;  // no convergence for small lam, where the tail is 1
}
