// The output table of a run that follows a history: one column group per deme that exists at
// the present (history.shown()), numbered 0, 1, ... in file order. With two demes every byte is
// that of the built-in run (whose 25th column name reads "recburd11").
#ifndef BURDENSIM_DEME_OUTPUT_H
#define BURDENSIM_DEME_OUTPUT_H

#include "cli.h"
#include "run_state.h"

// The header line of the table.
void write_table_header(FILE *out, int shown);

// The deme against which the burden of shown deme j is measured: shown deme 1 for deme 0, else
// deme 0 (so each of two demes is measured against the other; a lone deme against itself).
inline int burden_reference(int j, int shown) { return j == 0 ? (shown > 1 ? 1 : 0) : 0; }

// One statistics row to run.out and the summary line to standard output, over the shown demes.
// Ends the run with "ERROR" if a recessive-burden term is negative.
void write_statistics(const RunParameters &params, const RunState &run);

// The frequency histogram of every shown deme, appended after the last generation.
void write_histogram(const RunState &run);

#endif
