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

void reserve_rows(MutationTable *table, double needed) {
  if (needed <= table->capacity) return;
  if (!(needed <= static_cast<double>(INT_MAX)))
    fatalx("more than %d sites would segregate: the mutation table cannot grow past that\n", INT_MAX);
  long long capacity = table->capacity > 0 ? table->capacity : kFirstCapacity;
  while (capacity < needed) capacity *= 2;
  if (capacity > INT_MAX) capacity = INT_MAX;
  void *grown = std::realloc(table->rows, static_cast<std::size_t>(capacity) * sizeof(MutationRow));
  if (grown == nullptr) {
    const double bytes = static_cast<double>(capacity) * sizeof(MutationRow);
    fatalx("cannot grow the mutation table from %d to %lld rows (%.1f %s): out of memory\n", table->capacity,
           capacity, bytes < 1e9 ? bytes / 1e6 : bytes / 1e9, bytes < 1e9 ? "MB" : "GB");
  }
  table->rows = static_cast<MutationRow *>(grown);
  table->capacity = static_cast<int>(capacity);
}
