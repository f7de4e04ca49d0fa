// The derived-allele frequency spectrum of both populations, appended after the last generation.
#ifndef BURDENSIM_HISTOGRAM_H
#define BURDENSIM_HISTOGRAM_H

#include "plain/state.h"

// Appends to fout a blank line, the block header and 100 bins of width 0.01 with the
// proportion of each population's segregating sites in each bin.
void printhist(int muts, const MutationRow *mat, const int pop[2]);

#endif
