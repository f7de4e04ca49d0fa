// New mutations: each step appends Poisson numbers of new sites to the mutation table.
#ifndef BURDENSIM_MUTATIONS_H
#define BURDENSIM_MUTATIONS_H

#include "state.h"

// Appends the step's new sites (population 0, then population 1 after the split) with origin
// generation gen and returns the new number of rows; param is the mutation input per chromosome
// of the step. A table that would pass its capacity ends the run with "overflow".
int mutate(int split, double param, const int pop[2], MutationRow *mat, int gen, int muts);

// Appends a batch of `draw` new sites of population k (a whole number held in a double) and
// returns the new number of rows; counts them in totmuts. A batch that does not fit, or a draw
// beyond int, ends the run with "overflow".
int append_sites(int k, int split, double draw, MutationRow *mat, int gen, int muts);

#endif
