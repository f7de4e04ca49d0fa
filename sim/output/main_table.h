// The output table of a run that follows a history: one column group per deme that exists at
// the present (history.shown()), numbered 0, 1, ... in file order. With two demes every byte is
// that of the built-in run (whose 25th column name reads "recburd11").
#ifndef BURDENSIM_OUTPUT_MAIN_TABLE_H
#define BURDENSIM_OUTPUT_MAIN_TABLE_H

#include <cstdio>

#include "engine/run_state.h"
#include "model/parameters.h"

// The header line of the table.
void write_table_header(FILE *out, int shown);

// One statistics row to run.out and the summary line to standard output, over the shown demes.
// Ends the run with "ERROR" if a recessive-burden term is negative.
void write_statistics(const RunParameters &params, const RunState &run);

// The frequency histogram of every shown deme, appended after the last generation.
void write_histogram(const RunState &run);

#endif
