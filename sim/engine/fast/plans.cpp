/*
 * Turns a count into the plan of its binomial draw and shares finished plans between the drawing
 * threads. prepare() must end before lookups start, since it resets the plans without locking.
 * Lookups that find no ready plan reach plan_to_make(), which builds one and publishes it through
 * the count's state byte.
 */
#include "engine/fast/plans.h"

#include <algorithm>

#include "model/selection.h"

namespace fast {

namespace {

// The term of mixed_frequency for count m (1 * x is x, so a single source's plan is the same).
inline BinomialPlan plan_count(int newpop, int oldpop, double s, double dom, double weight, int m) {
  const double p = static_cast<double>(m) / static_cast<double>(oldpop);
  return plan_binomial(newpop, weight * selected_frequency(p, s, dom));
}

}  // namespace

void CountPlans::prepare(int newpop, int oldpop, double s, double dom, const double *log_fact, double weight) {
  if (valid_ && newpop == newpop_ && oldpop == oldpop_ && s == s_ && dom == dom_ && log_fact == log_fact_ &&
      weight == weight_)
    return;
  valid_ = true;
  newpop_ = newpop;
  oldpop_ = oldpop;
  s_ = s;
  dom_ = dom;
  log_fact_ = log_fact;
  weight_ = weight;
  // Counts run from 0 to oldpop, hence the + 1: oldpop 1000 needs 1001 entries, while a million
  // stops at kKeptCounts.
  const int size = oldpop >= 0 ? std::min(oldpop, kKeptCounts - 1) + 1 : 0;
  if (size > size_) {
    plans_.reset(new BinomialPlan[size]);
    state_.reset(new std::atomic<unsigned char>[size]);
    size_ = size;
  }
  for (int m = 0; m < size_; ++m) state_[m].store(kEmpty, std::memory_order_relaxed);
  for (int m = 0; m < kPlannedCounts && m < size_; ++m) {
    plans_[m] = make(m);
    tabulate_binomial(plans_[m], pmf_[m]);
    threshold_binomial(plans_[m], threshold_[m], guide_[m]);
    state_[m].store(kReady, std::memory_order_relaxed);
  }
}

BinomialPlan CountPlans::make(int m) const {
  BinomialPlan plan = plan_count(newpop_, oldpop_, s_, dom_, weight_, m);
  complete_binomial(plan, log_fact_);
  return plan;
}

const BinomialPlan &CountPlans::plan_to_make(int m, BinomialPlan &scratch) {
  // Counts past the kept range are planned afresh each time, without complete_binomial.
  if (m < 0 || m >= size_) return scratch = plan_count(newpop_, oldpop_, s_, dom_, weight_, m);
  std::atomic<unsigned char> &state = state_[m];
  unsigned char seen = state.load(std::memory_order_acquire);
  if (seen == kReady) return plans_[m];
  scratch = make(m);
  // The first thread to need the plan keeps it; any other uses its own, the same, meanwhile.
  if (seen == kEmpty && state.compare_exchange_strong(seen, kMaking, std::memory_order_acq_rel)) {
    // Only the thread that moved the state from kEmpty to kMaking writes here; the release store
    // makes the whole plan visible to readers that load kReady.
    plans_[m] = scratch;
    state.store(kReady, std::memory_order_release);
  }
  return scratch;
}

}  // namespace fast
