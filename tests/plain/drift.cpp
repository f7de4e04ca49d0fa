#include "plain/drift.h"

#include "gds.h"

namespace {

// The next count of a site that had m copies among oldsize and is drawn among newsize.
inline int next_count(int m, int oldsize, int newsize, double s, double dom) {
  const double p = static_cast<double>(m) / static_cast<double>(oldsize);
  return ranbinom(newsize, selected_frequency(p, s, dom));
}

}  // namespace

int drift(int split, const int newpop[2], const int oldpop[2], MutationRow *mat, int muts, double s,
          double dom) {
  int i = 0;
  while (i < muts) {
    int *row = mat[i];
    row[0] = next_count(row[0], oldpop[0], newpop[0], s, dom);
    row[1] = split ? next_count(row[1], oldpop[1], newpop[1], s, dom) : row[0];
    // A refilled slot holds a row not yet drawn in this pass: it is drawn when examined again.
    if (!remove_if_finished(newpop, mat, i, muts)) ++i;
  }
  return muts;
}
