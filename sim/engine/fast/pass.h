// The fast mode's model operations of a run that follows a history: drift on all threads and new
// mutations, both drawn from the counter-based stream, so that a run depends on its seed alone.
#ifndef BURDENSIM_ENGINE_FAST_PASS_H
#define BURDENSIM_ENGINE_FAST_PASS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fast/mixed_plans.h"
#include "engine/fast/plans.h"
#include "engine/fast/worker_pool.h"
#include "engine/run_state.h"

// Fast mode: row r of a pass and deme d draw from the stream keyed by (seed, gen, r, d), on
// all threads; the finished rows are removed afterwards with the moves the slot-by-slot rule
// makes (remove_if_done over the drawn table gives the same rows and order). Rows with the
// run's coefficient share the plans of their deme's counts; rows with their own draw with
// fast::binomial(stream, n, p), but for neutral ones (coefficient 0) when s is 0, which share
// the plans too. In a deme with several sources, a row that only one source holds shares
// that source's plans, rows with small counts share a plan per tuple of counts, the others
// have a plan of their own. New site i of the step's new sites of deme d draws its coefficient from the
// stream keyed by (seed, i, gen, kDfePurpose | d).
class FastDemes {
 public:
  // ln k! is tabulated for the draws while no deme has more than tabulated_most chromosomes
  // (32 MB of table); beyond, the draws form it as they need it, with the same values.
  static constexpr int kTabulatedMost = 1 << 22;
  FastDemes(std::uint64_t seed, int threads, int demes, int tabulated_most = kTabulatedMost);
  ~FastDemes();
  FastDemes(const FastDemes &) = delete;
  FastDemes &operator=(const FastDemes &) = delete;

  void drift(RunState *run, double s, double dom);
  void mutate(RunState *run, double param);
  // drift() then mutate(), the same table and counters, but with the step's second half (the
  // finished rows' slots refilled, the new sites written) left to the next pass, which makes
  // it block by block on the threads that then draw those rows. The counters are final at
  // once; the table only after finish() or the next call.
  void advance(RunState *run, double s, double dom, double param);
  // Makes what advance() left (nothing when it left nothing).
  void finish(RunState *run);

  // The new sites of one deme in a step: slots first .. first + count - 1.
  struct NewSites {
    int deme, first, count;
  };
  struct Pending;

 private:
  // The pass: every row drawn (the rows a step left settled first) and the finished ones
  // marked, the removal planned.
  void draw(RunState *run, double s, double dom);
  // The step's second half left pending: the removal counted, the new sites (drawn with
  // *param; none without) given their slots, the rows that refill freed slots set aside.
  void leave(RunState *run, const double *param);
  // The number of new sites of deme d this step (a whole number held in a double).
  double new_sites(const RunState *run, int d, double param) const;

  fast::WorkerPool pool_;
  std::uint64_t seed_;
  int tabulated_most_;
  std::vector<double> log_fact_;
  std::unique_ptr<fast::CountPlans[]> plans_;  // per deme, while it draws from one source
  std::vector<std::unique_ptr<fast::MixedPlans>> mixed_plans_;  // per deme, while it draws from several
  std::vector<std::uint64_t> removable_;        // one bit per row of a pass: done
  std::vector<std::uint64_t> fixed_;            // one bit per row: done and not lost
  std::unique_ptr<Pending> pending_;
};

#endif
