#include "engine/table.h"

#include <climits>
#include <cstdlib>

#include "strsubs.h"

namespace {
constexpr int kFirstCapacity = 4096;
}  // namespace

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

DemeTable::~DemeTable() {
  std::free(cells);
  std::free(coef);
}

void reserve_deme_rows(DemeTable *table, double needed, bool coefficients) {
  const int before = table->capacity;
  void *cells = table->cells;
  grow_table(&cells, &table->capacity, static_cast<std::size_t>(table->width) * sizeof(int), needed);
  table->cells = static_cast<int *>(cells);
  if (table->coef == nullptr && !coefficients) return;
  // From the counts' old capacity (or from none) to their new one by the same doubling.
  int capacity = table->coef != nullptr ? before : 0;
  void *coef = table->coef;
  grow_table(&coef, &capacity, sizeof(double), table->capacity);
  table->coef = static_cast<double *>(coef);
}
