/*
 * Steps the mutation table one deme at a time in scalar code: drift redraws each row's counts in
 * place from binomials, and mutation adds a Poisson-drawn number of new sites to each living deme.
 */
#include "engine/reference.h"

#include <algorithm>
#include <vector>

#include "engine/sites.h"
#include "gds.h"
#include "model/selection.h"

void drift_demes(RunState *run, double s, double dom) {
  const DemeStep &step = run->step;
  DemeTable &t = run->table;
  std::vector<int> old(static_cast<std::size_t>(t.width));
  const int alive = static_cast<int>(step.alive.size());
  const double speed = run->speed;
  int i = 0;
  while (i < t.rows) {
    int *row = t.row(i);
    // Parent frequencies for every deme must come from the counts before this pass, and row[d] is
    // overwritten as the demes are drawn.
    std::copy(row, row + t.width, old.begin());
    for (int a = 0; a < alive; ++a) {
      const int d = step.alive[a];
      // Only per-row coefficients are multiplied by speed here; the shared s is passed on as
      // given.
      const double p = t.coef == nullptr
                           ? parent_frequency(step, a, old.data(), run->oldsize.data(), s, dom)
                           : site_parent_frequency(step, a, old.data(), run->oldsize.data(), speed * t.coef[i],
                                                   t.dom != nullptr ? t.dom[i] : dom);
      row[d] = ranbinom(step.size[d], p);
    }
    show_mirrors(step, row);
    // A refilled slot holds a row not yet drawn in this pass: it is drawn when examined again.
    if (!remove_if_done(run, i)) ++i;
  }
}

void mutate_demes(RunState *run, double param) {
  const Dfe &dfe = run->dfe;
  for (int d : run->step.alive) {
    // The mean scales with deme size: 1000 at param 0.002 gives 2 new sites on average.
    const double draw = ranpoiss(static_cast<double>(run->step.size[d]) * param);
    if (dfe.per_site)
      add_sites(run, d, draw, [&dfe](int) { return draw_site(dfe); });
    else
      add_sites(run, d, draw);
  }
}
