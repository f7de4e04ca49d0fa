// New mutations: each step appends Poisson numbers of new sites to the mutation table.
#ifndef BURDENSIM_MUTATIONS_H
#define BURDENSIM_MUTATIONS_H

#include "plain/state.h"

// Appends the step's new sites (population 0, then population 1 after the split) with origin
// generation gen and returns the new number of rows; param is the mutation input per chromosome
// of the step. The table grows as needed.
int mutate(int split, double param, const int pop[2], MutationTable *table, int gen, int muts);

// Appends a batch of `draw` new sites of population k (a whole number held in a double) and
// returns the new number of rows; counts them in totmuts. A batch the table cannot grow to hold
// ends the run (reserve_rows).
int append_sites(int k, int split, double draw, MutationTable *table, int gen, int muts);

#endif
