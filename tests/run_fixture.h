// A run state with a table made by hand: the statistics' tests fill its counts, its sizes and,
// for a distribution of fitness effects, the selection coefficient of each row.
#ifndef BURDEN_TESTS_RUN_FIXTURE_H
#define BURDEN_TESTS_RUN_FIXTURE_H

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/run_state.h"
#include "model/history.h"
#include "model/schedules.h"

namespace bt {

// A run of the built-in history (two shown demes, ancestral size 28948) at generation gen.
struct HandRun {
  History history{simplebottle};
  RunState run;

  explicit HandRun(std::vector<int> sizes, int gen = 5000) {
    run.history = &history;
    run.gen = gen;
    run.table.width = 3;
    run.step.demes = 2;
    run.step.size = sizes;
    run.step.mirror = {-1, -1};
    run.step.alive = {0, 1};
    run.oldsize = sizes;
  }
  // Appends a row with these counts and, when s is given, its own coefficient (every row then
  // needs one). The coefficients have room for the table's capacity, as the table keeps them.
  void add(int m0, int m1) {
    reserve_deme_rows(&run.table, run.table.rows + 1.0);
    int *row = run.table.row(run.table.rows++);
    row[0] = m0;
    row[1] = m1;
    row[2] = run.gen;
  }
  void add(int m0, int m1, double s) {
    add(m0, m1);
    set_coefficients();
    run.table.coef[run.table.rows - 1] = s;
  }
  // Makes room for a coefficient of every row the table has room for.
  void set_coefficients() { reserve_deme_rows(&run.table, run.table.rows, true); }
  // Fills the table with rows random counts up to the sizes: mostly rare, some absent, some fixed.
  void fill(std::mt19937_64 &rng, int rows) {
    for (int i = 0; i < rows; ++i) add(random_count(rng, run.step.size[0]), random_count(rng, run.step.size[1]));
  }
  static int random_count(std::mt19937_64 &rng, int N) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind == 0) return 0;
    if (kind == 1) return N;
    if (kind < 6) return std::uniform_int_distribution<int>(1, N < 10 ? N : 10)(rng);
    return std::uniform_int_distribution<int>(0, N)(rng);
  }
};

}  // namespace bt

#endif
