// The model operations of a run that follows a history (run_state.h): drift with selection and
// mixing between demes, the removal of finished sites, and new mutations. The reference and
// the fast mode share every rule here and differ only in how a deviate is drawn.
#ifndef BURDENSIM_DEME_MODEL_H
#define BURDENSIM_DEME_MODEL_H

#include <cstdint>
#include <memory>
#include <vector>

#include "drift.h"
#include "fast_drift.h"
#include "run_state.h"

// The frequency among the parents of alive deme step.alive[a] for a row whose counts were old
// (sizes oldsize): the weighted sum, term by term, of each source's frequency after selection.
inline double parent_frequency(const DemeStep &step, int a, const int *old, const int *oldsize, double s,
                               double dom) {
  double p = 0;
  for (int t = step.begin[a]; t < step.begin[a + 1]; ++t) {
    const int src = step.source[t];
    p += step.weight[t] *
         selected_frequency(static_cast<double>(old[src]) / static_cast<double>(oldsize[src]), s, dom);
  }
  return p;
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
// every one, is replaced by the last row (the fixed counted in fixedmuts). Returns whether the
// slot was refilled.
bool remove_if_done(RunState *run, int i);

// Appends `draw` new sites of deme d (a whole number held in a double), each with one copy in d
// and shown by the demes that show d's line; counts them in totmuts.
void add_sites(RunState *run, int d, double draw);

// Reference mode: every row, slot by slot, draws its alive demes in file order with ranbinom
// and is removed when done; then the new sites of each alive deme with ranpoiss.
void drift_demes(RunState *run, double s, double dom);
void mutate_demes(RunState *run, double param);

// Fast mode: row r of a pass and deme d draw from the stream keyed by (seed, gen, r, d), on
// all threads; the finished rows are removed afterwards with the moves the slot-by-slot rule
// makes (remove_if_done over the drawn table gives the same rows and order).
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
