#include "engine/fast/mixed_plans.h"

#include <cstddef>
#include <new>

#include "engine/fast/lanes.h"
#include "engine/fast/row_plans.h"
#include "model/selection.h"

namespace fast {

namespace {

// The most shared plans of a deme: 768 KB of plans (64 x 64 tuples with two sources, 16^3
// with three, ...); the tables of their inversions go to half of them at most.
constexpr int kSharedPlans = 4096;

// The side of the shared tuples: the largest power of two whose terms-th power is at most
// kSharedPlans (a row's counts are tested against it at once, or-ed together), or 0 when
// that is 1, or for one term (whose rows have at most one holder).
int side_for(int terms) {
  if (terms < 2) return 0;
  int side = 1;
  for (;;) {
    long long entries = 1;
    for (int t = 0; t < terms && entries <= kSharedPlans; ++t) entries *= 2 * side;
    if (entries > kSharedPlans) break;
    side *= 2;
  }
  return side >= 2 ? side : 0;
}

}  // namespace

void MixedPlans::prepare(const DemeStep &step, int a, const int *oldsize, double s, double dom,
                         const double *log_fact, int rows) {
  const int b = step.begin[a], e = step.begin[a + 1], terms = e - b;
  const int newpop = step.size[step.alive[a]];
  bool same = valid_ && newpop == newpop_ && s == s_ && dom == dom_ && log_fact == log_fact_ &&
              terms == static_cast<int>(source_.size());
  for (int t = 0; same && t < terms; ++t)
    same = step.source[b + t] == source_[t] && oldsize[step.source[b + t]] == oldsize_[t] &&
           step.weight[b + t] == weight_[t];
  while (static_cast<int>(single_.size()) < terms) {
    single_held_.emplace_back(new CountPlans);
    single_.push_back(single_held_.back().get());
  }
  for (int t = 0; t < terms; ++t)
    single_[t]->prepare(newpop, oldsize[step.source[b + t]], s, dom, log_fact, step.weight[b + t]);
  if (same) {
    // The same parameters a second step running: they are likely to hold, so the plans of
    // recurring tuples are worth keeping.
    if (!sharing_) share(rows);
    return;
  }
  valid_ = true;
  newpop_ = newpop;
  s_ = s;
  dom_ = dom;
  log_fact_ = log_fact;
  source_.assign(step.source.begin() + b, step.source.begin() + e);
  weight_.assign(step.weight.begin() + b, step.weight.begin() + e);
  oldsize_.resize(static_cast<std::size_t>(terms));
  for (int t = 0; t < terms; ++t) oldsize_[t] = oldsize[source_[t]];
  term_.clear();
  term_at_.clear();
  side_ = 0;
  sharing_ = false;
}

void MixedPlans::share(int rows) {
  sharing_ = true;
  const int terms = static_cast<int>(source_.size());
  constexpr long long kCountsPerRow = 4;
  long long counts = 0;
  for (int t = 0; t < terms; ++t) counts += oldsize_[t] + 1LL;
  if (counts <= kCountsPerRow * rows) term_.resize(static_cast<std::size_t>(terms));
  for (std::size_t t = 0; t < term_.size(); ++t) {
    std::vector<double> &table = term_[t];
    const int oldpop = oldsize_[t];
    table.resize(oldpop >= 0 ? static_cast<std::size_t>(oldpop) + 1 : 0);
    for (int c = 0; c <= oldpop; ++c)
      table[c] = weight_[t] * selected_frequency(static_cast<double>(c) / static_cast<double>(oldpop), s_, dom_);
  }
  for (const std::vector<double> &table : term_) term_at_.push_back(table.data());
  const int side = side_for(terms);
  if (side == 0) return;
  int entries = 1;
  for (int t = 0; t < terms; ++t) entries *= side;
  if (entries > entries_) {
    shared_.reset(new BinomialPlan[entries]);
    state_.reset(new std::atomic<unsigned char>[entries]);
    pmf_.reset(new double[entries / 2][BinomialPlan::kTable]);
    threshold_.reset(new std::uint64_t[entries / 2][BinomialPlan::kThresholds]);
    guide_.reset(new std::uint8_t[entries / 2][BinomialPlan::kGuide]);
    entries_ = entries;
  }
  for (int i = 0; i < entries_; ++i) state_[i].store(kEmpty, std::memory_order_relaxed);
  tables_used_.store(0, std::memory_order_relaxed);
  side_ = side;
}

template <int kTerms>
inline double MixedPlans::frequency(const int *old) const {
  const int terms = kTerms > 0 ? kTerms : static_cast<int>(source_.size());
  double p = 0;
  for (int t = 0; t < terms; ++t) {
    const int c = old[source_[t]];
    if (!term_at_.empty() && static_cast<unsigned>(c) <= static_cast<unsigned>(oldsize_[t]))
      p += term_at_[t][c];
    else
      p += weight_[t] * selected_frequency(static_cast<double>(c) / static_cast<double>(oldsize_[t]), s_, dom_);
  }
  return p;
}

const BinomialPlan &MixedPlans::make(double p, int index, BinomialPlan &scratch) {
  unsigned char seen = kEmpty;
  if (index < 0 || !state_[index].compare_exchange_strong(seen, kMaking, std::memory_order_acq_rel)) {
    if (index >= 0 && seen == kReady) return shared_[index];
    // Made in place: the plan is most of a draw's bytes.
    return *new (&scratch) BinomialPlan(plan_binomial(newpop_, p));
  }
  // This thread makes the shared plan; any other meanwhile makes the same for itself.
  BinomialPlan &plan = shared_[index];
  plan = plan_binomial(newpop_, p);
  complete_binomial(plan, log_fact_);
  if (plan.method == BinomialPlan::kInversion) {
    const int slot = tables_used_.fetch_add(1, std::memory_order_relaxed);
    if (slot < entries_ / 2) {
      tabulate_binomial(plan, pmf_[slot]);
      threshold_binomial(plan, threshold_[slot], guide_[slot]);
    }
  }
  state_[index].store(kReady, std::memory_order_release);
  return plan;
}

template <int kTerms>
void MixedPlans::plans_of(const int *first, int width, int n, const BinomialPlan **out, BinomialPlan *scratch,
                          const BatchStreams *streams) {
  const int terms = kTerms > 0 ? kTerms : static_cast<int>(source_.size());
  // The sources in locals, where their number is known: the stores below cannot be taken to
  // change them.
  int local[kTerms > 0 ? kTerms : 1];
  const int *source = source_.data();
  if (kTerms > 0) {
    for (int t = 0; t < kTerms; ++t) local[t] = source_[t];
    source = local;
  }
  const auto side = static_cast<unsigned>(side_);
  const std::atomic<unsigned char> *const state = state_.get();
  const BinomialPlan *const shared = shared_.get();
  // The rows sorted without branches: held by one source at most, a shared plan ready, the rest.
  int single_at[kLaneBatch], single_term[kLaneBatch], singles = 0;
  int other_at[kLaneBatch], other_index[kLaneBatch], others = 0;
  const int *old = first;
  for (int i = 0; i < n; ++i, old += width) {
    int holders = 0, held = 0;
    unsigned small = 0, index = 0;
    for (int t = 0; t < terms; ++t) {
      const int c = old[source[t]];
      const bool has = c != 0;
      held = has ? t : held;
      holders += has;
      small |= static_cast<unsigned>(c);
      index = index * side + static_cast<unsigned>(c);
    }
    // Masks rather than branches: which kind a row is cannot be foretold.
    const bool single = holders <= 1, in_shared = !single && small < side;
    const unsigned mask = 0u - static_cast<unsigned>(in_shared);
    const unsigned at = index & mask;
    const bool kept = state[at].load(std::memory_order_acquire) == kReady;
    out[i] = shared + at;
    __builtin_prefetch(shared + at);
    single_at[singles] = i;
    single_term[singles] = held;
    singles += single;
    other_at[others] = i;
    other_index[others] = static_cast<int>(index | ~mask);  // -1 outside the shared plans
    others += !single && !kept;
  }
  CountPlans *const *const single_plans = single_.data();
  for (int j = 0; j < singles; ++j) {
    const int i = single_at[j], t = single_term[j];
    const int count = first[static_cast<std::ptrdiff_t>(i) * width + source[t]];
    out[i] = &single_plans[t]->plan(count, scratch[i]);
    __builtin_prefetch(out[i]);
  }
  double p[kLaneBatch];
  for (int j = 0; j < others; ++j) p[j] = frequency<kTerms>(first + static_cast<std::ptrdiff_t>(other_at[j]) * width);
  if (streams == nullptr) {
    for (int j = 0; j < others; ++j) out[other_at[j]] = &make(p[j], other_index[j], scratch[other_at[j]]);
    return;
  }
  // The shared plans made (or found made meanwhile); the rest planned together.
  double fresh_p[kLaneBatch];
  int fresh_at[kLaneBatch], fresh = 0;
  for (int j = 0; j < others; ++j) {
    if (other_index[j] >= 0) {
      out[other_at[j]] = &make(p[j], other_index[j], scratch[other_at[j]]);
      continue;
    }
    fresh_p[fresh] = p[j];
    fresh_at[fresh++] = other_at[j];
    out[other_at[j]] = &scratch[other_at[j]];
  }
  plan_own_rows(newpop_, fresh_p, fresh_at, fresh, *streams, scratch);
}

void MixedPlans::plans(const int *first, int width, int n, const BinomialPlan **out, BinomialPlan *scratch,
                       const BatchStreams *streams) {
  switch (source_.size()) {
    case 2:
      plans_of<2>(first, width, n, out, scratch, streams);
      break;
    case 3:
      plans_of<3>(first, width, n, out, scratch, streams);
      break;
    default:
      plans_of<0>(first, width, n, out, scratch, streams);
  }
}

}  // namespace fast
