#include "mutations.h"

#include "gds.h"
#include "strsubs.h"

int mutate(int split, double param, const int pop[2], MutationRow *mat, int gen, int muts) {
  const int populations = split ? 2 : 1;
  for (int k = 0; k < populations; ++k) {
    const double draw = ranpoiss(static_cast<double>(pop[k]) * param);
    // A draw beyond the free rows (or beyond int, for a huge locus) cannot fit.
    if (!(draw <= static_cast<double>(kTableRows - muts))) fatalx("overflow\n");
    const int newmuts = static_cast<int>(draw);
    totmuts += newmuts;
    for (int r = muts; r < muts + newmuts; ++r) {
      mat[r][k] = 1;
      mat[r][1 - k] = split ? 0 : 1;
      mat[r][2] = gen;
    }
    muts += newmuts;
  }
  return muts;
}
