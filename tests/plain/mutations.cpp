/*
 * Appends new sites at the end of the table; muts passes from one batch to the next, so population
 * 1's rows follow population 0's.
 */
#include "plain/mutations.h"

#include "gds.h"
#include "strsubs.h"

int append_sites(int k, int split, double draw, MutationTable *table, int gen, int muts) {
  reserve_rows(table, static_cast<double>(muts) + draw);
  // Read after reserve_rows, which may replace the rows pointer when the table grows.
  MutationRow *mat = table->rows;
  const int newmuts = static_cast<int>(draw);
  totmuts += newmuts;
  for (int r = muts; r < muts + newmuts; ++r) {
    mat[r][k] = 1;
    mat[r][1 - k] = split ? 0 : 1;  // before the split a new site is carried by both columns
    mat[r][2] = gen;
  }
  return muts + newmuts;
}

int mutate(int split, double param, const int pop[2], MutationTable *table, int gen, int muts) {
  const int populations = split ? 2 : 1;
  for (int k = 0; k < populations; ++k)
    muts = append_sites(k, split, ranpoiss(static_cast<double>(pop[k]) * param), table, gen, muts);
  return muts;
}
