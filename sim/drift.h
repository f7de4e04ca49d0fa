// Drift and selection: one Wright-Fisher step of every segregating site.
#ifndef BURDENSIM_DRIFT_H
#define BURDENSIM_DRIFT_H

#include "state.h"

// The derived-allele frequency after diploid selection with fitnesses 1 + s, 1 + h*s and 1.
double selected_frequency(double p, double s, double h);

// Draws every row's next counts (binomial on newpop, frequencies over oldpop), removes rows
// lost or fixed in both populations (counting the fixed in fixedmuts) and returns the new
// number of rows. Before the split population 1 copies population 0.
int drift(int split, const int newpop[2], const int oldpop[2], MutationRow *mat, int muts, double s,
          double dom);

#endif
