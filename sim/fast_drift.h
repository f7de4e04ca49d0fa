// The fast mode's model operations: drift on all threads and new mutations, both drawn from
// the counter-based stream, so that a run depends on its seed alone and not on the thread count.
#ifndef BURDENSIM_FAST_DRIFT_H
#define BURDENSIM_FAST_DRIFT_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fast_samplers.h"
#include "state.h"

namespace fast {

// A persistent set of threads that runs one loop over [0, n) at a time. The range is cut into
// fixed blocks handed out in turn to whichever thread is free; a block's results may depend on
// nothing but its indices, so the schedule never shows in them. A loop waits only for its
// blocks, never for a thread that is asleep or descheduled and has claimed none.
class WorkerPool {
 public:
  // Starts threads - 1 workers (the caller's thread is the last); ends the run with
  // "cannot start %d threads" when the system refuses.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls body(context, begin, end) for consecutive blocks of at most block indices covering
  // [0, n), on all threads, and returns when every block is done.
  void run(int n, int block, void (*body)(void *, int, int), void *context);

 private:
  void claim_blocks();
  void worker_loop();
  void stop_workers();

  int spins_;  // pauses of an idle thread before it sleeps or yields
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Even: the loop of that number is published (0: none yet); odd: the loop is being replaced.
  std::atomic<std::uint64_t> epoch_{0};
  // Each counter on a line of its own: the threads update them from different cores.
  alignas(64) std::atomic<int> in_loop_{0};  // workers that may read the loop's fields now
  alignas(64) std::atomic<int> next_{0};     // first index not yet claimed
  alignas(64) std::atomic<int> done_{0};     // indices finished
  alignas(64) bool stop_ = false;  // under mutex_: the workers end
  // The loop's fields, written only while the epoch is odd and no worker is in the loop.
  int n_ = 0, block_ = 1;
  void (*body_)(void *, int, int) = nullptr;
  void *context_ = nullptr;
};

// The processors this process may run on (its affinity mask; the machine's hardware threads
// if it cannot tell, at least 1).
int allowed_processors();
// The default thread count: the allowed processors.
int default_threads();

// Counts below this have their plans made (and tabulated) whenever the sizes or the
// coefficients change: most sites are rare.
constexpr int kPlannedCounts = 32;

// The plans of every count of one population, kept while the sizes and the coefficients stay
// the same: a plan costs as much as a draw, and the counts of a table recur. A count's plan
// is made the first time a row needs it, by whichever thread draws that row.
class CountPlans {
 public:
  // Keeps the plans if they were made for these sizes and coefficients and the same table of
  // ln(k!) (log_fact, at least newpop + 1 values); else forgets them and makes the rare ones.
  void prepare(int newpop, int oldpop, double s, double dom, const double *log_fact);
  // The plan of count m; scratch holds a plan made here that the cache does not keep.
  // Safe on any number of threads at once.
  const BinomialPlan &plan(int m, BinomialPlan &scratch);

 private:
  BinomialPlan make(int m) const;

  bool valid_ = false;
  int newpop_ = 0, oldpop_ = 0;
  double s_ = 0, dom_ = 0;
  const double *log_fact_ = nullptr;
  int size_ = 0;  // plans and states held: counts 0 .. size_ - 1
  std::unique_ptr<BinomialPlan[]> plans_;
  std::unique_ptr<std::atomic<unsigned char>[]> state_;  // kEmpty, kMaking or kReady
  double pmf_[kPlannedCounts][BinomialPlan::kTable];
};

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
