/*
 * Holds the program-wide output stream and counters, and grows the mutation table, whose rows are
 * released with free.
 */
#include "plain/state.h"

#include <cstdlib>

FILE *fout = nullptr;
long long totmuts = 0;
long long fixedmuts = 0;

MutationTable::~MutationTable() { std::free(rows); }

void reserve_rows(MutationTable *table, double needed) {
  void *cells = table->rows;
  grow_table(&cells, &table->capacity, sizeof(MutationRow), needed);
  table->rows = static_cast<MutationRow *>(cells);
}
