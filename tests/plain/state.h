// The state of the two-population model kept for the tests: the mutation table's shape and the
// program-wide output stream and counters.
#ifndef BURDENSIM_PLAIN_STATE_H
#define BURDENSIM_PLAIN_STATE_H

#include <cstddef>
#include <cstdio>

#include "engine/table.h"
#include "model/history.h"

// Columns of a row: derived-allele count in population 0, in population 1, origin generation.
constexpr int kColumns = 3;

using MutationRow = int[kColumns];

// The mutation table: one row per segregating site, rows 0 .. muts - 1 in use of the
// capacity obtained. It grows as a run needs it, by doubling; nothing is ever moved within it
// but by the removal rules, so where it lives does not change any result.
struct MutationTable {
  MutationRow *rows = nullptr;
  int capacity = 0;
  MutationTable() = default;
  MutationTable(const MutationTable &) = delete;
  MutationTable &operator=(const MutationTable &) = delete;
  ~MutationTable();
};

// Makes room for `needed` rows in all. More rows than an int counts, or than memory holds,
// end the run through fatalx with the size the table has reached.
void reserve_rows(MutationTable *table, double needed);

// The output table, written by the statistics rows and the histogram.
extern FILE *fout;
// Every mutation that ever entered the table (more than an int counts on a chromosome).
extern long long totmuts;
// Sites removed because they were fixed in both populations.
extern long long fixedmuts;

#endif
