// The rules every drift pass shares over the run's table: the demes an unborn deme shows, the
// removal of finished rows, and the appending of new sites.
#ifndef BURDENSIM_ENGINE_SITES_H
#define BURDENSIM_ENGINE_SITES_H

#include <functional>

#include "engine/run_state.h"

// The one source of alive deme step.alive[a] when it takes all its parents from one deme, else -1.
inline int single_source(const DemeStep &step, int a) {
  const int t = step.begin[a];
  return step.begin[a + 1] - t == 1 && step.weight[t] == 1.0 ? step.source[t] : -1;
}

// Copies into every unborn deme's count the count of the deme whose line it shows.
inline void show_mirrors(const DemeStep &step, int *row) {
  for (int d = 0; d < step.demes; ++d)
    if (step.mirror[d] >= 0) row[d] = row[step.mirror[d]];
}

// A row lost in every deme that exists, or fixed in every one (*lost and *fixed say which).
inline bool is_done(const DemeStep &step, const int *row, bool *lost, bool *fixed) {
  bool l = true, f = true;
  for (int d : step.alive) {
    l = l && row[d] == 0;
    f = f && row[d] == step.size[d];
  }
  *lost = l;
  *fixed = f;
  return l || f;
}

// The removal rule for slot i once drawn: a row lost in every deme that exists, or fixed in
// every one, is replaced by the last row, its coefficient and dominance with it (the fixed counted in
// fixedmuts). Returns whether the slot was refilled.
bool remove_if_done(RunState *run, int i);

// Writes new site r of deme d, born in generation gen of `step`: one copy in d, shown by the
// demes that show d's line.
inline void write_new_site(const DemeStep &step, int gen, DemeTable &t, int r, int d) {
  int *row = t.row(r);
  set_counts(row, t.width - 1, [](int) { return 0; });
  row[d] = 1;
  show_mirrors(step, row);
  row[t.width - 1] = gen;
}

// Appends `draw` new sites of deme d (a whole number held in a double), each with one copy in d
// and shown by the demes that show d's line; counts them in totmuts. With a coefficient
// function the table keeps coefficients, and new site i of the batch (0-based, in row order)
// takes coefficient(i) (its s, and its h where run->dfe.per_site_h makes the table keep them);
// without one it must keep none.
void add_sites(RunState *run, int d, double draw, const std::function<SiteEffect(int)> &coefficient = nullptr);

#endif
