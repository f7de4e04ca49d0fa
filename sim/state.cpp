#include "state.h"

#include <climits>
#include <cstdlib>

#include "strsubs.h"

FILE *fout = nullptr;
long long totmuts = 0;
long long fixedmuts = 0;

namespace {
constexpr int kFirstCapacity = 4096;
}  // namespace

MutationTable::~MutationTable() { std::free(rows); }

void grow_table(void **cells, int *capacity, std::size_t row_bytes, double needed) {
  if (needed <= *capacity) return;
  if (!(needed <= static_cast<double>(INT_MAX)))
    fatalx("more than %d sites would segregate: the mutation table cannot grow past that\n", INT_MAX);
  long long rows = *capacity > 0 ? *capacity : kFirstCapacity;
  while (rows < needed) rows *= 2;
  if (rows > INT_MAX) rows = INT_MAX;
  void *grown = std::realloc(*cells, static_cast<std::size_t>(rows) * row_bytes);
  if (grown == nullptr) {
    const double bytes = static_cast<double>(rows) * static_cast<double>(row_bytes);
    fatalx("cannot grow the mutation table from %d to %lld rows (%.1f %s): out of memory\n", *capacity, rows,
           bytes < 1e9 ? bytes / 1e6 : bytes / 1e9, bytes < 1e9 ? "MB" : "GB");
  }
  *cells = grown;
  *capacity = static_cast<int>(rows);
}

void reserve_rows(MutationTable *table, double needed) {
  void *cells = table->rows;
  grow_table(&cells, &table->capacity, sizeof(MutationRow), needed);
  table->rows = static_cast<MutationRow *>(cells);
}
