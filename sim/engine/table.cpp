/*
 * Allocates and frees the arrays of a mutation table: reserve_deme_rows grows the counts first,
 * then brings the optional columns to the same capacity, all through grow_table.
 */
#include "engine/table.h"

#include <climits>
#include <cstdlib>

#include "strsubs.h"

namespace {
constexpr int kFirstCapacity = 4096;

// Grows a column of doubles beside the counts from the counts' old capacity `before` (or from
// none) to their new one, by the same doubling.
void grow_column(double **column, bool wanted, int before, int capacity) {
  if (*column == nullptr && !wanted) return;
  // A column made only now starts from nothing, whatever the counts held; it still reaches their
  // capacity, because both double from 4096.
  int held = *column != nullptr ? before : 0;
  void *cells = *column;
  grow_table(&cells, &held, sizeof(double), capacity);
  *column = static_cast<double *>(cells);
}
}  // namespace

void grow_table(void **cells, int *capacity, std::size_t row_bytes, double needed) {
  if (needed <= *capacity) return;
  // Written as a negation so that a NaN ends the run too.
  if (!(needed <= static_cast<double>(INT_MAX)))
    fatalx("more than %d sites would segregate: the mutation table cannot grow past that\n", INT_MAX);
  // From an empty table, 10000 needed rows give 4096, 8192, then 16384. The long long can reach
  // 2^31 before the cap to INT_MAX.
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

DemeTable::~DemeTable() {
  std::free(cells);
  std::free(coef);
  std::free(dom);
}

void reserve_deme_rows(DemeTable *table, double needed, bool coefficients, bool dominances) {
  // Kept because grow_table overwrites table->capacity while the columns still have the old one.
  const int before = table->capacity;
  void *cells = table->cells;
  grow_table(&cells, &table->capacity, static_cast<std::size_t>(table->width) * sizeof(int), needed);
  table->cells = static_cast<int *>(cells);
  grow_column(&table->coef, coefficients, before, table->capacity);
  grow_column(&table->dom, dominances, before, table->capacity);
}
