// Diversity and burden statistics of both populations at a reporting generation.
#ifndef BURDENSIM_STATISTICS_H
#define BURDENSIM_STATISTICS_H

#include "plain/state.h"

// Writes one statistics row to fout and the summary line to standard output. Ends the run with
// "ERROR" if a recessive-burden term is negative (a count above its population's size).
void calcstats(long x, int gen, int speedup1, int speedup2, int burnin1, int burnin2, int lastgen,
               double mu, double s, double dom, const MutationRow *mat, const int pop[2], int muts,
               int len, int speed);

#endif
