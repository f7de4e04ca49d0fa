// The run state shared by the model operations: the mutation table's shape and the
// program-wide output stream and counters.
#ifndef BURDENSIM_STATE_H
#define BURDENSIM_STATE_H

#include <cstdio>

// Rows of the mutation table: one row per segregating site.
constexpr int kTableRows = 650000;
// Columns of a row: derived-allele count in population 0, in population 1, origin generation.
constexpr int kColumns = 3;
// The last generation of every run.
constexpr int kLastGen = 5921;

using MutationRow = int[kColumns];

// The output table, written by the statistics rows and the histogram.
extern FILE *fout;
// Every mutation that ever entered the table.
extern int totmuts;
// Sites removed because they were fixed in both populations.
extern int fixedmuts;

#endif
