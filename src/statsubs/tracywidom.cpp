// Tracy-Widom statistics: the tabulated tail and density of the real-case distribution,
// its asymptotic tails, Johnstone's normalisation of the largest eigenvalue and the
// binary searches that locate a table interval.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "internal/alloc.h"
#include "internal/tables.h"
#include "statsubs.h"
#include "statsubs/builtin_twtable.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

// 4 sqrt(pi), the denominator of both asymptotic expressions.
constexpr double bot = 7.0898154036220641;

// Whether the table has been chosen; once it is, the choice holds for the life of the process.
bool twchosen = false;
// Path of the chosen table file; null when the built-in table is chosen.
char *twxtable = nullptr;
// -1 while the table is not loaded, otherwise the number of rows loaded.
int twtabsize = -1;
double *twxval = nullptr;   // x, ascending
double *twxtail = nullptr;  // P(TW > x)
double *twxpdf = nullptr;   // density at x

// The built-in table as messages name it.
constexpr const char *kBuiltinName = "the built-in table";

// The default table file: the environment's choice if set, else null for the built-in table.
const char *default_table() {
  const char *env = std::getenv("BURDENSIM_TWTABLE");
  if (env != nullptr && env[0] != '\0') return env;
  return nullptr;
}

// Allocates the three columns for k rows.
double **alloc_columns(int k, double *cols[3]) {
  twxval = burden::zalloc<double>(k);
  twxpdf = burden::zalloc<double>(k);
  twxtail = burden::zalloc<double>(k);
  cols[0] = twxval;
  cols[1] = twxtail;
  cols[2] = twxpdf;
  return cols;
}

// Loads the chosen table (choosing the default first if nothing was chosen): the file at
// twxtable with numlines and getxx, or the built-in text with the same readers over a
// stream on it, so that both give the same numbers from the same text.
void loadtable() {
  if (!twchosen) {
    const char *dflt = default_table();
    if (settwxtable(const_cast<char *>(dflt)) < 0) fatalx("twtable not readable %s\n", dflt);
  }
  double *cols[3];
  if (twxtable != nullptr) {
    const int k = numlines(twxtable);
    twtabsize = getxx(alloc_columns(k, cols), k, 3, twxtable);
  } else {
    FILE *fff = fmemopen(const_cast<char *>(burden::kBuiltinTwtable), burden::kBuiltinTwtableSize, "r");
    if (fff == nullptr) fatalx("(gettw) cannot open %s: %s\n", kBuiltinName, std::strerror(errno));
    const int k = burden::numlines_stream(fff, "numlines", kBuiltinName);
    std::rewind(fff);
    twtabsize = burden::getxx_stream(alloc_columns(k, cols), k, 3, fff, "getxx", kBuiltinName);
    std::fclose(fff);
  }
  // Without a row there is no interval to search and no value to return.
  if (twtabsize == 0)
    fatalx("(gettw) no data rows in twtable %s\n", twxtable != nullptr ? twxtable : kBuiltinName);
}

// The first index in tab[lo..hi] whose entry exceeds val, on an ascending table. An empty
// range (no entries, or a NaN that compares false everywhere) yields lo instead of reading
// outside the table.
template <typename T>
int firstgt(const T *tab, int lo, int hi, T val) {
  if (lo > hi) return lo;
  if (val >= tab[hi]) return hi + 1;
  if (tab[lo] > val) return lo;
  const int k = (lo + hi) / 2;
  if (tab[k] > val) return firstgt(tab, lo + 1, k, val);
  return firstgt(tab, k, hi - 1, val);
}

int fgtx(double *tab, int lo, int hi, double val) { return firstgt(tab, lo, hi, val); }
int jfgtx(int *tab, int lo, int hi, int val) { return firstgt(tab, lo, hi, val); }

}  // namespace

int settwxtable(char *table) {
  if (twchosen) return 1;
  twchosen = true;
  const char *path = table != nullptr ? table : default_table();
  if (path == nullptr) return 1;  // the built-in table, always there
  const std::size_t len = std::strlen(path);
  twxtable = burden::zalloc<char>(static_cast<int>(len + 1));
  std::memcpy(twxtable, path, len);
  FILE *fff = std::fopen(twxtable, "r");
  if (fff == nullptr) return -1;
  std::fclose(fff);
  return 1;
}

void gettw(double x, double *tailp, double *densp) {
  if (twtabsize == -1) loadtable();
  const int n = twtabsize;
  const int k = firstgtx(x, twxval, n);
  double tail, dens;
  if (std::isnan(x)) {
    tail = dens = x;
  } else if (k <= 0) {
    tail = 1.0;
    dens = 0.0;
  } else if (k >= n) {
    tail = twtailx(x);
    dens = twdensx(x);
  } else {
    // The tail is a cubic whose end slopes are the negated densities; the density is the
    // negated slope of that cubic.
    cinterp(x, twxval[k - 1], twxval[k], twxtail[k - 1], -twxpdf[k - 1], twxtail[k], -twxpdf[k],
            &tail, &dens);
    dens = -dens;
  }
  *tailp = tail;
  *densp = dens;
}

double twtail(double twstat) {
  double tail, dens;
  gettw(twstat, &tail, &dens);
  return tail;
}

double twdens(double twstat) {
  double tail, dens;
  gettw(twstat, &tail, &dens);
  return dens;
}

double twtailx(double tw) {
  if (tw <= 0.0) return 1.0;
  const double x = -0.75 * std::log(tw) + (-2.0 * std::pow(tw, 1.5)) / 3.0;
  return std::exp(x - std::log(bot));
}

double twdensx(double tw) {
  if (tw <= 0.0) return 0.0;
  const double x = -0.25 * std::log(tw) + (-2.0 * std::pow(tw, 1.5)) / 3.0;
  return std::exp(x - std::log(bot));
}

void twfree(void) {
  if (twtabsize < 0) return;
  std::free(twxval);
  std::free(twxpdf);
  std::free(twxtail);
  twxval = twxpdf = twxtail = nullptr;
  twtabsize = -1;
}

void cinterp(double val, double x0, double x1, double f0, double f0p, double f1, double f1p,
             double *fv, double *fvp) {
  const double inc = x1 - x0;
  const double yval = (val - x0) / inc;
  const double a0 = f0;
  const double a1 = f0p * inc;
  const double c0 = f1;
  const double c1 = f1p * inc;
  const double cc0 = c0 - (a0 + a1);
  const double cc1 = c1 - a1;
  const double a2 = 3.0 * cc0 - cc1;
  const double a3 = -2.0 * cc0 + cc1;
  *fv = ((a3 * yval + a2) * yval + a1) * yval + a0;
  const double fp = ((3.0 * a3) * yval + (a2 + a2)) * yval + a1;
  *fvp = fp / inc;
}

double twnorm(double lam, double p, double n) {
  if (std::isnan(p) || std::isnan(n)) return std::numeric_limits<double>::quiet_NaN();
  if (n < 0.0 || p < 0.0) return -10.0;
  if (p > n) return twnorm(lam, n, p);
  // The scale needs p > 0 and n > 1 (the larger size); an infinite size has none.
  if (!(p > 0.0) || !(n > 1.0) || std::isinf(n)) return -10.0;
  const double y1 = std::sqrt(n - 1.0) + std::sqrt(p);
  const double mu = y1 * y1;
  const double y2 = 1.0 / std::sqrt(n - 1.0) + 1.0 / std::sqrt(p);
  const double phi = y1 * std::pow(y2, 0.3333333333333333);
  return (lam - mu) / phi;
}

double dotwcalc(double *lambda, int m, double *ptw, double *pzn, double *pzvar, int minm) {
  double lsum = 0.0;
  if (m >= minm) lsum = asum(lambda, m);
  // A sum that is not a positive number (an eigenvalue NaN or infinite) cannot be scaled.
  if (m < minm || !(lsum > 0.0) || std::isinf(lsum)) {
    *ptw = -1.0;
    *pzvar = -1.0;
    *pzn = -1.0;
    return -1.0;
  }
  const double tzn = *pzn;
  const double tm = static_cast<double>(m);
  const double y = tm / lsum;
  if (tzn > 0.0) {
    const double ystat = lambda[0] * y * tzn;
    const double tw = twnorm(ystat, tm, tzn);
    *pzn = tzn;
    *ptw = tw;
    return twtail(tw);
  }
  double *evals = burden::zalloc<double>(m);
  vst(evals, lambda, y, m);
  // (m + 2) m is formed in 64 bits: the same value wherever an int holds it, and no
  // overflow for the larger counts.
  const double top = static_cast<double>((static_cast<long long>(m) + 2) * m);
  const double den = asum2(evals, m) - tm;
  const double zn = top / den;
  const double ystat = evals[0] * zn;
  const double tw = twnorm(ystat, tm, zn);
  *pzn = zn;
  *ptw = tw;
  const double tail = twtail(tw);
  std::free(evals);
  return tail;
}

int numgtz(double *a, int n) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (a[i] > 1e-6) ++count;
  }
  return count;
}

int firstgtx(double val, double *tab, int n) { return fgtx(tab, 0, n - 1, val); }

int jfirstgtx(int val, int *tab, int n) { return jfgtx(tab, 0, n - 1, val); }
