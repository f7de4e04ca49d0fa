// The model operations of a run that follows a history (run_state.h): drift with selection and
// mixing between demes, the removal of finished sites, and new mutations. The reference and
// the fast mode share every rule here and differ only in how a deviate is drawn.
#ifndef BURDENSIM_DEME_MODEL_H
#define BURDENSIM_DEME_MODEL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "drift.h"
#include "fast_drift.h"
#include "run_state.h"

// The frequency among the parents of alive deme step.alive[a] for a row whose counts were old
// (sizes oldsize): the weighted sum, term by term, of each source's frequency after selection
// by select (selected_frequency or site_selected_frequency).
template <double (*select)(double, double, double)>
inline double mixed_frequency(const DemeStep &step, int a, const int *old, const int *oldsize, double s,
                              double dom) {
  double p = 0;
  for (int t = step.begin[a]; t < step.begin[a + 1]; ++t) {
    const int src = step.source[t];
    p += step.weight[t] * select(static_cast<double>(old[src]) / static_cast<double>(oldsize[src]), s, dom);
  }
  return p;
}

// The parents' frequency of a row with the run's coefficient s (per step).
inline double parent_frequency(const DemeStep &step, int a, const int *old, const int *oldsize, double s,
                               double dom) {
  return mixed_frequency<selected_frequency>(step, a, old, oldsize, s, dom);
}

// The parents' frequency of a row with a coefficient of its own, s = k times it: lethal
// genotypes truncated (site_selected_frequency).
inline double site_parent_frequency(const DemeStep &step, int a, const int *old, const int *oldsize, double s,
                                    double dom) {
  return mixed_frequency<site_selected_frequency>(step, a, old, oldsize, s, dom);
}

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
// every one, is replaced by the last row, its coefficient with it (the fixed counted in
// fixedmuts). Returns whether the slot was refilled.
bool remove_if_done(RunState *run, int i);

// Appends `draw` new sites of deme d (a whole number held in a double), each with one copy in d
// and shown by the demes that show d's line; counts them in totmuts. With a coefficient
// function the table keeps coefficients, and new site i of the batch (0-based, in row order)
// takes coefficient(i) (its s, and its h where run->dfe.per_site_h makes the table keep them);
// without one it must keep none.
void add_sites(RunState *run, int d, double draw, const std::function<SiteEffect(int)> &coefficient = nullptr);

// Reference mode: every row, slot by slot, draws its alive demes in file order with ranbinom
// and is removed when done; then each alive deme in file order draws its number of new sites
// with ranpoiss and, with a per-site distribution (run->dfe), their coefficients in row order
// (dfe.h). s is the step's coefficient of rows without their own; a row with its own selects
// with run->speed times it (site_parent_frequency), and with its own dominance where the table
// keeps one (else dom).
void drift_demes(RunState *run, double s, double dom);
void mutate_demes(RunState *run, double param);

// Fast mode: row r of a pass and deme d draw from the stream keyed by (seed, gen, r, d), on
// all threads; the finished rows are removed afterwards with the moves the slot-by-slot rule
// makes (remove_if_done over the drawn table gives the same rows and order). Rows with the
// run's coefficient share the plans of their deme's counts; rows with their own draw with
// fast::binomial(stream, n, p), but for neutral ones (coefficient 0) when s is 0, which share
// the plans too. New site i of the step's new sites of deme d draws its coefficient from the
// stream keyed by (seed, i, gen, kDfePurpose | d).
class FastDemes {
 public:
  FastDemes(std::uint64_t seed, int threads, int demes);
  void drift(RunState *run, double s, double dom);
  void mutate(RunState *run, double param);

 private:
  fast::WorkerPool pool_;
  std::uint64_t seed_;
  std::vector<double> log_fact_;
  std::unique_ptr<fast::CountPlans[]> plans_;  // per deme, while it draws from one source
  std::vector<std::uint64_t> removable_;        // one bit per row of a pass: done
};

#endif
