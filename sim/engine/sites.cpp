/*
 * Takes finished sites out of the run's table and appends new ones, keeping the rows in use packed
 * and fixedmuts and totmuts in step with them.
 */
#include "engine/sites.h"

#include <algorithm>

bool remove_if_done(RunState *run, int i) {
  DemeTable &t = run->table;
  bool lost, fixed;
  if (!is_done(run->step, t.row(i), &lost, &fixed)) return false;
  // A row that is both, as when every alive deme has size 0, counts as lost.
  if (!lost) ++run->fixedmuts;
  --t.rows;
  if (i != t.rows) move_row(t, t.rows, i);  // the last row leaves without a move
  return true;
}

void add_sites(RunState *run, int d, double draw, const std::function<SiteEffect(int)> &coefficient) {
  DemeTable &t = run->table;
  reserve_deme_rows(&t, static_cast<double>(t.rows) + draw, static_cast<bool>(coefficient),
                    coefficient && run->dfe.per_site_h);
  // The reserve has already ended the run if the total passes INT_MAX, so draw fits an int.
  const int newmuts = static_cast<int>(draw);
  run->totmuts += newmuts;
  for (int r = t.rows; r < t.rows + newmuts; ++r) {
    write_new_site(run->step, run->gen, t, r, d);
    if (coefficient) {
      const SiteEffect e = coefficient(r - t.rows);
      t.coef[r] = e.s;
      if (t.dom != nullptr) t.dom[r] = e.h;
    }
  }
  t.rows += newmuts;
}
