// The run's table of segregating sites and its growth rule.
#ifndef BURDENSIM_ENGINE_TABLE_H
#define BURDENSIM_ENGINE_TABLE_H

#include <cstddef>
#include <cstring>

// The growth rule of every mutation table: *cells (rows of row_bytes bytes, *capacity of them)
// doubled until `needed` rows fit. More rows than an int counts, or than memory holds, end the
// run through fatalx with the size the table has reached.
void grow_table(void **cells, int *capacity, std::size_t row_bytes, double needed);

// One row per segregating site: the derived-allele count in each deme of the history, in file
// order, then the origin generation; width = demes + 1 ints (4 * (demes + 1) bytes a row).
// Rows 0 .. rows - 1 are in use; the capacity grows by doubling, as far as an int counts.
struct DemeTable {
  int *cells = nullptr;
  int width = 0;
  int capacity = 0;
  int rows = 0;
  // The selection coefficient of each row (per generation, as drawn when the site arose), kept
  // beside the counts and moved with them when a distribution of fitness effects is in use;
  // null when every site has the run's S.
  double *coef = nullptr;
  // The dominance of each row, beside coef, where the distribution makes it vary from site to
  // site; null when every site has the run's dominance.
  double *dom = nullptr;
  DemeTable() = default;
  DemeTable(const DemeTable &) = delete;
  DemeTable &operator=(const DemeTable &) = delete;
  ~DemeTable();
  int *row(int i) { return cells + static_cast<std::size_t>(i) * width; }
  const int *row(int i) const { return cells + static_cast<std::size_t>(i) * width; }
};

// Makes room for `needed` rows in all, or ends the run through fatalx. The coefficients, when
// the table keeps them (or with `coefficients`, from then on), grow by the same rule to the
// same capacity, and so do the dominances (or with `dominances`).
void reserve_deme_rows(DemeTable *table, double needed, bool coefficients = false, bool dominances = false);

// Sets counts to[0 .. n - 1] to cell(c). A row holds a few: stores of a number known here
// cost less than the call of memcpy or memset that a loop of unknown length becomes.
template <typename Cell>
inline void set_counts(int *to, int n, Cell cell) {
  switch (n) {
    case 8: to[7] = cell(7); [[fallthrough]];
    case 7: to[6] = cell(6); [[fallthrough]];
    case 6: to[5] = cell(5); [[fallthrough]];
    case 5: to[4] = cell(4); [[fallthrough]];
    case 4: to[3] = cell(3); [[fallthrough]];
    case 3: to[2] = cell(2); [[fallthrough]];
    case 2: to[1] = cell(1); [[fallthrough]];
    case 1: to[0] = cell(0); [[fallthrough]];
    case 0: break;
    default:
      for (int c = 0; c < n; ++c) to[c] = cell(c);
  }
}

// Copies counts from[0 .. n - 1] to to[0 .. n - 1] (the two do not overlap).
inline void copy_counts(int *to, const int *from, int n) {
  set_counts(to, n, [from](int c) { return from[c]; });
}

// Moves row `from` into slot `to`, its coefficient and dominance with it.
inline void move_row(DemeTable &t, int from, int to) {
  copy_counts(t.row(to), t.row(from), t.width);
  if (t.coef != nullptr) t.coef[to] = t.coef[from];
  if (t.dom != nullptr) t.dom[to] = t.dom[from];
}

#endif
