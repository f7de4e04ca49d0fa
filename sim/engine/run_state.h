// The state of one run following a history: the mutation table with one count per deme, the
// demes of the current and the previous step, the counters and the output stream. The driver
// owns it and passes it to every model operation.
#ifndef BURDENSIM_ENGINE_RUN_STATE_H
#define BURDENSIM_ENGINE_RUN_STATE_H

#include <cstddef>
#include <cstdio>
#include <vector>

#include "engine/table.h"
#include "model/dfe.h"
#include "model/history.h"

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
