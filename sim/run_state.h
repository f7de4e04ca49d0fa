// The state of one run following a history: the mutation table with one count per deme, the
// demes of the current and the previous step, the counters and the output stream. The driver
// owns it and passes it to every model operation.
#ifndef BURDENSIM_RUN_STATE_H
#define BURDENSIM_RUN_STATE_H

#include <cstddef>
#include <cstdio>
#include <vector>

#include "dfe.h"
#include "history.h"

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

struct RunState {
  const History *history = nullptr;
  DemeTable table;
  DemeStep step;                // the demes of the current step
  std::vector<int> oldsize;     // every deme's size at the previous step (its counts' denominators)
  Dfe dfe;                      // the coefficients of new sites: per site (table.coef) or the run's S
  int gen = 0;                  // the current generation
  int speed = 1;                // the current speed-up factor
  long seed = 0;                // printed in every statistics row
  long long totmuts = 0;        // every mutation that ever entered the table
  long long fixedmuts = 0;      // sites removed as fixed in every deme that exists
  FILE *out = nullptr;          // the output table
};

#endif
