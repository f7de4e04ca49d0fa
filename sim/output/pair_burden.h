// The burden of each population against each other one: OUTFILE.burden.tsv, one row per
// reporting generation and ordered pair of the table's populations that both exist then.
// The main table measures each population against one fixed other (output/site_terms.h's
// burden_reference); this table has every pairing, with the same per-site terms, so the pairs
// the main table shows agree with it value for value.
#ifndef BURDENSIM_OUTPUT_PAIR_BURDEN_H
#define BURDENSIM_OUTPUT_PAIR_BURDEN_H

#include <cstdio>

#include "engine/run_state.h"
#include "model/parameters.h"

struct PairBurden {
  double additive = 0;   // sum over rows of f_j (1 - f_k), per bp
  double recessive = 0;  // sum over rows of P(two j copies derived) P(two k copies not both derived), per bp
};

// The burden of deme column cj against deme column ck at the current step, summed over the
// table's rows in order as the main table sums them.
PairBurden pair_burden(const RunState &run, int len, int cj, int ck);

// The table's header line.
void write_pair_burden_header(FILE *out);
// Its rows of the current reporting generation: for every shown deme that exists, in column
// order, against every other such deme, in column order.
void write_pair_burden_rows(FILE *out, const RunParameters &params, const RunState &run);

#endif
