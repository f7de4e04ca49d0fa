#include "output/sample.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "output/effect_classes.h"
#include "output/format.h"
#include "statsubs.h"

// The probabilities are worked out from the mode outward by the exact ratio of neighbours,
//   P(k + 1) / P(k) = (m - k)(n - k) / ((k + 1)(C - m - n + k + 1)),
// starting from 1 at the mode and divided by their sum at the end. The mode is the largest
// term, so nothing overflows, and the terms fall away from it, so the walk stops where they
// leave the normal doubles. Each step takes four roundings of integers held exactly (the ratio
// is formed apart from the running term, so that its division does not wait for it), so a term
// j steps from the mode is within about 4j units of rounding of its value (the bulk of the
// distribution lies a few standard deviations from the mode), and the sum, formed from each
// tail toward the mode, adds one more. Log-factorials would pass the rounding of ln(C!), some
// 1e-16 * C ln C, into every probability as a relative error.
Support hypergeometric(int m, int C, int n, double *p) {
  // At most m derived copies, and at least n - (C - m): the sample's share of them.
  const int lo = n - (C - m) > 0 ? n - (C - m) : 0, hi = m < n ? m : n;
  int mode = modehprob(C, m, n);
  mode = mode < lo ? lo : mode > hi ? hi : mode;
  const int rest = C - m - n;  // at least -k for every k of the support
  p[mode] = 1.0;
  Support s{mode, mode};
  for (int k = mode; k < hi; ++k) {
    const double next = p[k] * ((static_cast<double>(m - k) * static_cast<double>(n - k)) /
                                (static_cast<double>(k + 1) * static_cast<double>(rest + k + 1)));
    if (next < DBL_MIN) break;
    p[k + 1] = next;
    s.last = k + 1;
  }
  for (int k = mode; k > lo; --k) {
    const double prev = p[k] * ((static_cast<double>(k) * static_cast<double>(rest + k)) /
                                (static_cast<double>(m - k + 1) * static_cast<double>(n - k + 1)));
    if (prev < DBL_MIN) break;
    p[k - 1] = prev;
    s.first = k - 1;
  }
  double below = 0, above = 0;
  for (int k = s.first; k < mode; ++k) below += p[k];
  for (int k = s.last; k > mode; --k) above += p[k];
  const double sum = (below + above) + 1.0;
  for (int k = s.first; k <= s.last; ++k) p[k] /= sum;
  return s;
}

void SampleProjection::project(const DemeTable &t, int column, int C, int n, const unsigned char *classes, int cls,
                               double *xi) {
  std::fill(xi, xi + n + 1, 0.0);
  for (int i = 0; i < t.rows; ++i) {
    if (classes != nullptr && classes[i] != cls) continue;
    const int m = t.row(i)[column];
    if (m > 0) groups_.add(m);
  }
  p_.resize(static_cast<std::size_t>(n) + 1);
  double *p = p_.data();
  groups_.visit_and_clear([&](int m, int rows) {
    const Support s = hypergeometric(m, C, n, p);
    const double w = rows;
    for (int k = s.first; k <= s.last; ++k) xi[k] += w * p[k];
  });
}

double watterson_harmonic(int n) {
  // Summed with the rounding error of each addition carried along (Neumaier's compensation):
  // a plain sum of ten million terms is off by some tens of units in the last place.
  double a = 0, lost = 0;
  for (int i = n - 1; i >= 1; --i) {
    const double term = 1.0 / i, t = a + term;
    lost += std::fabs(a) >= term ? (a - t) + term : (term - t) + a;
    a = t;
  }
  return a + lost;
}

SampleStatistics sample_statistics(const double *xi, int n, double a_n, int len) {
  const double dn = n, L = len;
  double het = 0, segregating = 0, derived = 0;
  for (int k = 1; k < n; ++k) {
    const double dk = k;
    het += xi[k] * (2.0 * dk * (dn - dk) / (dn * (dn - 1.0)));
    segregating += xi[k];
  }
  for (int k = 1; k <= n; ++k) derived += xi[k] * k / dn;
  SampleStatistics s;
  s.pi = het / L;
  s.theta_w = segregating / (a_n * L);
  s.derived_per_genome = 2.0 * derived;
  return s;
}

SampleTables::SampleTables(int n, bool by_class)
    : n_(n), by_class_(by_class), a_n_(watterson_harmonic(n)), xi_(static_cast<std::size_t>(n) + 1) {}

void SampleTables::write_headers(FILE *sfs, FILE *sample) const {
  const char *const key = by_class_ ? "generation\tpopulation\tclass\t" : "generation\tpopulation\t";
  std::fprintf(sfs, "%scount\texpected_sites\n", key);
  std::fprintf(sample, "%spi\ttheta_w\tderived_per_genome\n", key);
}

void SampleTables::write_rows(FILE *sfs, FILE *sample, const RunParameters &params, const RunState &run,
                              const unsigned char *classes) {
  const std::vector<int> &shown = run.history->shown();
  double *xi = xi_.data();
  for (int j = 0; j < static_cast<int>(shown.size()); ++j) {
    const int column = shown[j], C = run.step.size[column];
    for (int c = by_class_ ? 0 : kAllSites; c <= kAllSites; ++c) {
      projection_.project(run.table, column, C, n_, c == kAllSites ? nullptr : classes, c, xi);
      // The population by name: a deme's name may be long, so the key is built as a string.
      std::string key = std::to_string(run.gen) + "\t" + run.history->name(column) + "\t";
      if (by_class_) key += std::string(effect_class_name(c)) + "\t";
      for (int k = 1; k < n_; ++k) {
        std::fprintf(sfs, "%s%d\t", key.c_str(), k);
        print_number(sfs, xi[k]);
        std::fputc('\n', sfs);
      }
      const SampleStatistics s = sample_statistics(xi, n_, a_n_, params.len);
      std::fputs(key.c_str(), sample);
      print_number(sample, s.pi);
      for (const double x : {s.theta_w, s.derived_per_genome}) {
        std::fputc('\t', sample);
        print_number(sample, x);
      }
      std::fputc('\n', sample);
    }
  }
}
