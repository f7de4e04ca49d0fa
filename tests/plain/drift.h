// Drift and selection of the two-population table: one Wright-Fisher step of every segregating site.
#ifndef BURDENSIM_PLAIN_DRIFT_H
#define BURDENSIM_PLAIN_DRIFT_H

#include "model/selection.h"
#include "plain/state.h"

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
