// Drift and selection: one Wright-Fisher step of every segregating site.
#ifndef BURDENSIM_DRIFT_H
#define BURDENSIM_DRIFT_H

#include "state.h"

// The derived-allele frequency after diploid selection with fitnesses 1 + s, 1 + h*s and 1.
double selected_frequency(double p, double s, double h);

// The same for a site with a coefficient of its own (s is the step's, k times the site's; a
// distribution's tail reaches any size): a genotype whose fitness would not be positive is
// lethal, that is s and h*s are each truncated at -1, and a site fixed among the parents
// (p = 1) stays fixed, where a lethal homozygote would give 0/0. Where neither applies the
// value is that of selected_frequency, bit for bit.
double site_selected_frequency(double p, double s, double h);

// A row lost in both populations.
inline bool is_lost(const int *row) { return row[0] + row[1] == 0; }
// A row fixed in both populations, of sizes newpop.
inline bool is_fixed(const int newpop[2], const int *row) {
  return row[0] == newpop[0] && row[1] == newpop[1];
}

// The removal rule for slot i once its row is drawn: a row lost in both populations or fixed in
// both is replaced by the last row (counted in fixedmuts when fixed), and muts shrinks. Returns
// whether the slot was refilled, so that it must be examined again.
inline bool remove_if_finished(const int newpop[2], MutationRow *mat, int i, int &muts) {
  int *row = mat[i];
  const bool lost = is_lost(row), fixed = is_fixed(newpop, row);
  if (!lost && !fixed) return false;
  if (!lost) ++fixedmuts;
  --muts;
  row[0] = mat[muts][0];
  row[1] = mat[muts][1];
  row[2] = mat[muts][2];
  return true;
}

// Draws every row's next counts (binomial on newpop, frequencies over oldpop), removes rows
// lost or fixed in both populations (counting the fixed in fixedmuts) and returns the new
// number of rows. Before the split population 1 copies population 0.
int drift(int split, const int newpop[2], const int oldpop[2], MutationRow *mat, int muts, double s,
          double dom);

#endif
