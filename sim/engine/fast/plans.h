// The plans of the binomial draws of one population's counts, kept while the sizes and the
// coefficients stay the same.
#ifndef BURDENSIM_ENGINE_FAST_PLANS_H
#define BURDENSIM_ENGINE_FAST_PLANS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/fast/samplers.h"

namespace fast {

// Counts below this have their plans made (and tabulated) whenever the sizes or the
// coefficients change: most sites are rare.
constexpr int kPlannedCounts = 32;

// Counts below this have their plans kept (about 50 MB of them at most); a larger count's plan
// is made for each draw, so that a deme of a billion chromosomes needs no more.
constexpr int kKeptCounts = 1 << 18;

// The plans of every count of one population below kKeptCounts, kept while the sizes and the
// coefficients stay the same: a plan costs as much as a draw, and the counts of a table recur.
// A count's plan is made the first time a row needs it, by whichever thread draws that row.
class CountPlans {
 public:
  // Not copied or moved: the tabulated plans point into the object's own tables.
  CountPlans() = default;
  CountPlans(const CountPlans &) = delete;
  CountPlans &operator=(const CountPlans &) = delete;

  // Keeps the plans if they were made for these sizes, coefficients and weight and the same
  // table of ln(k!) (log_fact, at least newpop + 1 values); else forgets them and makes the
  // rare ones. Count m's frequency is weight times its selected frequency: 1 for a deme with
  // one source, a source's weight for the rows of a deme with several that only that source
  // holds (the others' terms are 0).
  void prepare(int newpop, int oldpop, double s, double dom, const double *log_fact, double weight = 1.0);
  // The plan of count m; scratch holds a plan made here that the cache does not keep.
  // Safe on any number of threads at once.
  const BinomialPlan &plan(int m, BinomialPlan &scratch) {
    if (static_cast<unsigned>(m) < static_cast<unsigned>(size_) && state_[m].load(std::memory_order_acquire) == kReady)
      return plans_[m];
    return plan_to_make(m, scratch);
  }
  // The plans kept ready, to be looked up in a loop over rows of several populations: find(m)
  // is plan(m) when the cache holds it ready, else null. Valid while the plans are kept.
  struct Kept {
    const BinomialPlan *plans;
    const std::atomic<unsigned char> *state;
    unsigned size;
    const BinomialPlan *find(int m) const {
      return static_cast<unsigned>(m) < size && state[m].load(std::memory_order_acquire) == kReady ? plans + m
                                                                                                    : nullptr;
    }
  };
  Kept kept() const { return Kept{plans_.get(), state_.get(), static_cast<unsigned>(size_)}; }
  // out[i] = &plan(counts[i * stride], scratch[i]) for i < n, each plan's first line fetched.
  void plans_of(const int *counts, int stride, int n, const BinomialPlan **out, BinomialPlan *scratch) {
    const BinomialPlan *const plans = plans_.get();
    const std::atomic<unsigned char> *const state = state_.get();
    const auto size = static_cast<unsigned>(size_);
    for (int i = 0; i < n; ++i) {
      const int m = counts[static_cast<std::ptrdiff_t>(i) * stride];
      out[i] = static_cast<unsigned>(m) < size && state[m].load(std::memory_order_acquire) == kReady
                   ? &plans[m]
                   : &plan_to_make(m, scratch[i]);
      __builtin_prefetch(out[i]);
    }
  }

 private:
  enum PlanState : unsigned char { kEmpty, kMaking, kReady };
  // plan() when the cache does not hold the plan ready.
  const BinomialPlan &plan_to_make(int m, BinomialPlan &scratch);
  BinomialPlan make(int m) const;

  bool valid_ = false;
  int newpop_ = 0, oldpop_ = 0;
  double s_ = 0, dom_ = 0, weight_ = 1.0;
  const double *log_fact_ = nullptr;
  int size_ = 0;  // plans and states held: counts 0 .. size_ - 1
  std::unique_ptr<BinomialPlan[]> plans_;
  std::unique_ptr<std::atomic<unsigned char>[]> state_;  // kEmpty, kMaking or kReady
  double pmf_[kPlannedCounts][BinomialPlan::kTable];
  std::uint64_t threshold_[kPlannedCounts][BinomialPlan::kThresholds];
  std::uint8_t guide_[kPlannedCounts][BinomialPlan::kGuide];
};

}  // namespace fast

#endif
