// The fast mode's model operations on the two-population table: drift on all threads and new
// mutations, both drawn from the counter-based stream, so that a run depends on its seed alone.
#ifndef BURDENSIM_PLAIN_FAST_DRIFT_H
#define BURDENSIM_PLAIN_FAST_DRIFT_H

#include <cstdint>
#include <vector>

#include "engine/fast/plans.h"
#include "engine/fast/worker_pool.h"
#include "plain/state.h"

namespace fast {

// The fast mode's drift for one run: its threads, the plans of the rare counts, and one bit per
// row marking the rows that a pass leaves lost or fixed. Everything is obtained once, here.
class FastDrift {
 public:
  FastDrift(std::uint64_t seed, int threads);

  int threads() const { return pool_.threads(); }

  // Draws every row's next counts as drift() does, row r of the pass drawing from the streams
  // keyed by (seed, gen, r, population), then removes lost and fixed rows exactly as
  // remove_lost_and_fixed would. Returns the new number of rows.
  int drift(int gen, int split, const int newpop[2], const int oldpop[2], MutationRow *mat, int muts,
            double s, double dom);

 private:
  WorkerPool pool_;
  std::uint64_t seed_;
  std::vector<double> log_fact_;  // ln(k!) for every count drawn so far
  CountPlans plans_[2];
  std::vector<std::uint64_t> removable_;  // bit r % 64 of word r / 64: row r is lost or fixed
};

// The removal rules in their plain form, one scan of the drawn table: a row lost in both
// populations or fixed in both is replaced by the last row, which is examined in its turn; the
// fixed are counted in fixedmuts. Returns the new number of rows (the same rows and order that
// drift() leaves for the same draws). FastDrift::drift removes the same rows, touching only
// the marked slots.
int remove_lost_and_fixed(const int newpop[2], MutationRow *mat, int muts);

// Appends the step's new sites as mutate() does, their numbers drawn from the streams keyed by
// (seed, gen, population).
int fast_mutate(std::uint64_t seed, int split, double param, const int pop[2], MutationTable *table,
                int gen, int muts);

}  // namespace fast

#endif
