// Selection: the derived-allele frequency among the parents of the next generation, for one
// deme and for the mixture of sources a deme draws its parents from.
#ifndef BURDENSIM_MODEL_SELECTION_H
#define BURDENSIM_MODEL_SELECTION_H

#include "model/history.h"

// The derived-allele frequency after diploid selection with fitnesses 1 + s, 1 + h*s and 1.
// Inline: the drift passes call it for every row.
inline double selected_frequency(double p, double s, double h) {
  const double q = 1.0 - p;
  const double hom = p * p * (1.0 + s);
  const double het = 1.0 + h * s;
  return (hom + p * q * het) / (hom + 2.0 * p * q * het + q * q);
}

// The same for a site with a coefficient of its own (s is the step's, k times the site's; a
// distribution's tail reaches any size): a genotype whose fitness would not be positive is
// lethal, that is s and h*s are each truncated at -1, and a site fixed among the parents
// (p = 1) stays fixed, where a lethal homozygote would give 0/0. Where neither applies the
// value is that of selected_frequency, bit for bit.
inline double site_selected_frequency(double p, double s, double h) {
  if (p == 1.0) return 1.0;
  // Each genotype's coefficient on its own: h*s from the untruncated s. With h = 0 the
  // heterozygote is unaffected whatever s is (h * s would be 0 * inf for an infinite s).
  const double hs = h == 0.0 ? 0.0 : h * s;
  const double q = 1.0 - p;
  const double hom = p * p * (1.0 + (s < -1.0 ? -1.0 : s));
  const double het = 1.0 + (hs < -1.0 ? -1.0 : hs);
  return (hom + p * q * het) / (hom + 2.0 * p * q * het + q * q);
}

// The frequency among the parents of alive deme step.alive[a] for a row whose counts were old
// (sizes oldsize): the weighted sum, term by term, of each source's frequency after selection
// by select (selected_frequency or site_selected_frequency).
template <double (*select)(double, double, double)>
inline double mixed_frequency(const DemeStep &step, int a, const int *old, const int *oldsize, double s,
                              double dom) {
  double p = 0;
  for (int t = step.begin[a]; t < step.begin[a + 1]; ++t) {
    const int src = step.source[t];
    p += step.weight[t] * select(static_cast<double>(old[src]) / static_cast<double>(oldsize[src]), s, dom);
  }
  return p;
}

// The parents' frequency of a row with the run's coefficient s (per step).
inline double parent_frequency(const DemeStep &step, int a, const int *old, const int *oldsize, double s,
                               double dom) {
  return mixed_frequency<selected_frequency>(step, a, old, oldsize, s, dom);
}

// The parents' frequency of a row with a coefficient of its own, s = k times it: lethal
// genotypes truncated (site_selected_frequency).
inline double site_parent_frequency(const DemeStep &step, int a, const int *old, const int *oldsize, double s,
                                    double dom) {
  return mixed_frequency<site_selected_frequency>(step, a, old, oldsize, s, dom);
}

#endif
