/*
 * Draws the next counts of each row for the alive demes, then removes finished rows in a second
 * loop. Streams are keyed by row number, so compacting the table before all draws are done would
 * change which stream a row uses.
 */
#include "plain/fast_demes.h"

#include <algorithm>
#include <vector>

#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"
#include "engine/sites.h"
#include "model/selection.h"

void plain_fast_drift(RunState *run, std::uint64_t seed, double s, double dom) {
  const DemeStep &st = run->step;
  DemeTable &t = run->table;
  std::vector<int> old(static_cast<std::size_t>(t.width));
  for (int r = 0; r < t.rows; ++r) {
    int *row = t.row(r);
    // Later demes still read their parents' counts after row[d] is overwritten, so the frequencies
    // come from this copy.
    std::copy(row, row + t.width, old.begin());
    for (std::size_t a = 0; a < st.alive.size(); ++a) {
      const int d = st.alive[a], ai = static_cast<int>(a);
      fast::FastStream stream(seed, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(run->gen),
                              fast::kDriftPurpose | static_cast<std::uint32_t>(d));
      const double own_h = run->dfe.per_site_h ? t.dom[r] : dom;
      const double p = run->dfe.per_site ? site_parent_frequency(st, ai, old.data(), run->oldsize.data(),
                                                                 run->speed * t.coef[r], own_h)
                                         : parent_frequency(st, ai, old.data(), run->oldsize.data(), s, dom);
      row[d] = fast::binomial(stream, fast::plan_binomial(st.size[d], p));
    }
    show_mirrors(st, row);
  }
  for (int i = 0; i < t.rows;) {
    // The index advances only past a row that stays; a slot whose row was removed is examined
    // again.
    if (!remove_if_done(run, i)) ++i;
  }
}
