#include "engine/fast/mixed_plans.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/fast/lanes.h"
#include "engine/fast/mixed_rows.h"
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
    if (!sharing_)
      share(rows);
    else if (term_at_.empty())
      tabulate(rows);
    return;
  }
  valid_ = true;
  newpop_ = newpop;
  model_ = plan_binomial(newpop, 0.5);
  s_ = s;
  dom_ = dom;
  log_fact_ = log_fact;
  source_.assign(step.source.begin() + b, step.source.begin() + e);
  weight_.assign(step.weight.begin() + b, step.weight.begin() + e);
  oldsize_.resize(static_cast<std::size_t>(terms));
  for (int t = 0; t < terms; ++t) oldsize_[t] = oldsize[source_[t]];
  // The rows are sorted (and the shared tuples indexed) by the sources in increasing order,
  // so that demes with the same sources sort alike.
  term_of_.resize(static_cast<std::size_t>(terms));
  for (int t = 0; t < terms; ++t) term_of_[t] = t;
  std::stable_sort(term_of_.begin(), term_of_.end(), [this](int x, int y) { return source_[x] < source_[y]; });
  sorted_source_.resize(static_cast<std::size_t>(terms));
  sorted_of_.resize(static_cast<std::size_t>(terms));
  for (int k = 0; k < terms; ++k) {
    sorted_source_[k] = source_[term_of_[k]];
    sorted_of_[term_of_[k]] = k;
  }
  term_.clear();
  term_at_.clear();
  side_ = 0;
  sharing_ = false;
}

void MixedPlans::tabulate(int rows) {
  const int terms = static_cast<int>(source_.size());
  constexpr long long kCountsPerRow = 4;
  long long counts = 0;
  for (int t = 0; t < terms; ++t) counts += oldsize_[t] + 1LL;
  if (counts > kCountsPerRow * rows) return;
  term_.resize(static_cast<std::size_t>(terms));
  for (std::size_t t = 0; t < term_.size(); ++t) {
    std::vector<double> &table = term_[t];
    const int oldpop = oldsize_[t];
    table.resize(oldpop >= 0 ? static_cast<std::size_t>(oldpop) + 1 : 0);
    for (int c = 0; c <= oldpop; ++c)
      table[c] = weight_[t] * selected_frequency(static_cast<double>(c) / static_cast<double>(oldpop), s_, dom_);
  }
  for (const std::vector<double> &table : term_) term_at_.push_back(table.data());
}

void MixedPlans::share(int rows) {
  sharing_ = true;
  tabulate(rows);
  const int terms = static_cast<int>(source_.size());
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

namespace {

// The sort, row by row without branches: which kind a row is cannot be foretold.
template <int kTerms>
void sort_rows(const int *first, int width, int n, const MixedKeys &keys, MixedRows &s) {
  const int terms = kTerms > 0 ? kTerms : keys.terms;
  s.singles = s.shareds = s.others = 0;
  const int *old = first;
  for (int i = 0; i < n; ++i, old += width) {
    int holders = 0, held = 0;
    unsigned any = 0, index = 0;
    for (int t = 0; t < terms; ++t) {
      const int c = old[keys.source[t]];
      const bool has = c != 0;
      held = has ? t : held;
      holders += has;
      any |= static_cast<unsigned>(c);
      index = index * keys.side + static_cast<unsigned>(c);
    }
    // With at most one holder, the counts or-ed together are the holder's.
    const bool single = holders <= 1, in_shared = !single && any < keys.side;
    s.single[s.singles] = i;
    s.single_term[s.singles] = held;
    s.single_count[s.singles] = static_cast<int>(any);
    s.singles += single;
    s.shared[s.shareds] = i;
    s.shared_index[s.shareds] = static_cast<int>(index);
    s.shareds += in_shared;
    s.other[s.others] = i;
    for (int t = 0; t < terms && t < kOtherCounts; ++t) s.other_count[t][s.others] = old[keys.source[t]];
    s.others += !single && !in_shared;
  }
}

// For each mask of eight lanes, its lanes in order (the rest 0), a byte each.
constexpr std::uint64_t pack_of(unsigned mask) {
  std::uint64_t packed = 0;
  for (unsigned lane = 0, at = 0; lane < 8; ++lane)
    if (mask & (1u << lane)) packed |= static_cast<std::uint64_t>(lane) << (8 * at++);
  return packed;
}
struct PackTable {
  std::uint64_t lanes[256];
  constexpr PackTable() : lanes() {
    for (unsigned m = 0; m < 256; ++m) lanes[m] = pack_of(m);
  }
};
constexpr PackTable kPack{};

// The lanes of mask (eight bits) moved to the front, as a permutation.
__attribute__((target("avx2"))) inline __m256i packing(unsigned mask) {
  return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kPack.lanes[mask])));
}

// The top bits of eight 32-bit lanes.
__attribute__((target("avx2"))) inline unsigned lane_bits(__m256i m) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

__attribute__((target("avx2"))) inline void store(int *to, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), v);
}

// sort_rows eight rows at a time, the same lists: each row's counts gathered from the table,
// its kind found in the lanes, each kind's rows packed to the front of a vector and stored.
template <int kTerms>
__attribute__((target("avx2"))) void sort_rows_avx2(const int *first, int width, int n, const MixedKeys &keys,
                                                    MixedRows &s) {
  const int terms = kTerms > 0 ? kTerms : keys.terms;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), zero = _mm256_setzero_si256();
  // The side is a power of two (or 0, when no tuple is shared).
  const __m128i shift = _mm_cvtsi32_si128(keys.side > 1 ? __builtin_ctz(keys.side) : 0);
  const __m256i side = _mm256_set1_epi32(static_cast<int>(keys.side)), two = _mm256_set1_epi32(2);
  // The lists' lengths in locals: the stores below cannot be taken to change them.
  int singles = 0, shareds = 0, others = 0;
  const bool three_wide = kTerms == 2 && width == 3 && keys.source[0] == 0 && keys.source[1] == 1;
  for (int i = 0; i < n; i += 8) {
    const __m256i rows = _mm256_add_epi32(lane, _mm256_set1_epi32(i));
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), rows);
    const int *const base = first + static_cast<std::ptrdiff_t>(i) * width;
    // The rows' offsets, those past the last row reading the last row again.
    std::ptrdiff_t row[8];
    for (int l = 0; l < 8; ++l) row[l] = static_cast<std::ptrdiff_t>(i + l < n ? l : n - 1 - i) * width;
    // Two demes' counts and the origin (three ints a row): eight whole rows in three loads.
    __m256i three[2];
    if (three_wide && i + 8 <= n) {
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(base));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(base + 8));
      const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(base + 16));
      // Row l's count of deme 0 is int 3l, of deme 1 int 3l + 1: lanes of distinct vectors.
      three[0] = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, 0x92), v2, 0x24),
                                             _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
      three[1] = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, 0x24), v2, 0x49),
                                             _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    }
    __m256i holders = zero, held = zero, any = zero, index = zero, counts[kOtherCounts];
    for (int t = 0; t < terms; ++t) {
      const int *const at = base + keys.source[t];
      const __m256i c =
          three_wide && i + 8 <= n
              ? three[t & 1]
              : _mm256_and_si256(live, _mm256_setr_epi32(at[row[0]], at[row[1]], at[row[2]], at[row[3]], at[row[4]],
                                                         at[row[5]], at[row[6]], at[row[7]]));
      const __m256i has = _mm256_andnot_si256(_mm256_cmpeq_epi32(c, zero), live);
      holders = _mm256_sub_epi32(holders, has);
      held = _mm256_blendv_epi8(held, _mm256_set1_epi32(t), has);
      any = _mm256_or_si256(any, c);
      index = _mm256_add_epi32(_mm256_sll_epi32(index, shift), c);
      if (t < kOtherCounts) counts[t] = c;
    }
    const __m256i single = _mm256_and_si256(_mm256_cmpgt_epi32(two, holders), live);
    const __m256i several = _mm256_andnot_si256(single, live);
    const __m256i in_shared = _mm256_and_si256(several, _mm256_cmpgt_epi32(side, any));
    const __m256i other = _mm256_andnot_si256(_mm256_or_si256(single, in_shared), live);
    const unsigned single_bits = lane_bits(single), shared_bits = lane_bits(in_shared), other_bits = lane_bits(other);
    __m256i perm = packing(single_bits);
    store(s.single + singles, _mm256_permutevar8x32_epi32(rows, perm));
    store(s.single_term + singles, _mm256_permutevar8x32_epi32(held, perm));
    store(s.single_count + singles, _mm256_permutevar8x32_epi32(any, perm));
    singles += __builtin_popcount(single_bits);
    perm = packing(shared_bits);
    store(s.shared + shareds, _mm256_permutevar8x32_epi32(rows, perm));
    store(s.shared_index + shareds, _mm256_permutevar8x32_epi32(index, perm));
    shareds += __builtin_popcount(shared_bits);
    perm = packing(other_bits);
    store(s.other + others, _mm256_permutevar8x32_epi32(rows, perm));
    for (int t = 0; t < terms && t < kOtherCounts; ++t)
      store(s.other_count[t] + others, _mm256_permutevar8x32_epi32(counts[t], perm));
    others += __builtin_popcount(other_bits);
  }
  s.singles = singles;
  s.shareds = shareds;
  s.others = others;
}

}  // namespace

void sort_mixed_rows(const int *first, int width, int n, const MixedKeys &keys, bool use_lanes, MixedRows &rows) {
  switch (keys.terms) {
    case 2:
      return use_lanes ? sort_rows_avx2<2>(first, width, n, keys, rows) : sort_rows<2>(first, width, n, keys, rows);
    case 3:
      return use_lanes ? sort_rows_avx2<3>(first, width, n, keys, rows) : sort_rows<3>(first, width, n, keys, rows);
    default:
      return use_lanes ? sort_rows_avx2<0>(first, width, n, keys, rows) : sort_rows<0>(first, width, n, keys, rows);
  }
}

template <int kTerms>
void MixedPlans::frequencies(const int *first, int width, const MixedRows &rows, double *p) const {
  const int *const at = rows.other, count = rows.others;
  if (kTerms == 0 || kTerms > kOtherCounts || term_at_.empty()) {
    for (int j = 0; j < count; ++j) p[j] = frequency<kTerms>(first + static_cast<std::ptrdiff_t>(at[j]) * width);
    return;
  }
  // The terms in locals, each row's counts from the sort; a count past its table reads entry
  // 0 and the row is formed again.
  constexpr int kHeld = kTerms > 0 ? kTerms : 1;
  const double *table[kHeld];
  const int *counts[kHeld];
  unsigned most[kHeld];
  for (int t = 0; t < kHeld; ++t) {
    table[t] = term_at_[t];
    counts[t] = rows.other_count[sorted_of_[t]];
    most[t] = static_cast<unsigned>(oldsize_[t]);
  }
  for (int j = 0; j < count; ++j) {
    double sum = 0;
    bool inside = true;
    for (int t = 0; t < kHeld; ++t) {
      const auto c = static_cast<unsigned>(counts[t][j]);
      inside = inside && c <= most[t];
      sum += table[t][c <= most[t] ? c : 0];
    }
    p[j] = inside ? sum : frequency<kTerms>(first + static_cast<std::ptrdiff_t>(at[j]) * width);
  }
}

template <int kTerms>
void MixedPlans::plans_of(const int *first, int width, int n, const BinomialPlan **out, BinomialPlan *scratch,
                          const BatchStreams *streams, MixedRows *rows, bool sorted, int *drawn) {
  const int terms = kTerms > 0 ? kTerms : static_cast<int>(source_.size());
  MixedRows own;
  MixedRows &s = rows != nullptr ? *rows : own;
  if (rows == nullptr || !sorted) {
    const MixedKeys keys{sorted_source_.data(), terms, static_cast<unsigned>(side_)};
    sort_mixed_rows(first, width, n, keys, lanes_enabled(), s);
  }
  // The plans kept for the rows: a single holder's, a shared tuple's. Found last, so that
  // their first lines are fetched just before the draws read them.
  const auto find_kept = [&] {
    CountPlans *const *const single_plans = single_.data();
    const int *const term_of = term_of_.data();
    if (kTerms > 0) {
      // Each sorted term's kept plans in locals: a row's plan is found without going through the
      // term's object.
      constexpr int kHeld = kTerms > 0 ? kTerms : 1;
      CountPlans::Kept kept[kHeld];
      for (int k = 0; k < kHeld; ++k) kept[k] = single_plans[term_of[k]]->kept();
      for (int j = 0; j < s.singles; ++j) {
        const int i = s.single[j], k = s.single_term[j];
        const BinomialPlan *found = kept[k].find(s.single_count[j]);
        out[i] = found != nullptr ? found : &single_plans[term_of[k]]->plan(s.single_count[j], scratch[i]);
        __builtin_prefetch(out[i]);
      }
    } else {
      for (int j = 0; j < s.singles; ++j) {
        const int i = s.single[j];
        out[i] = &single_plans[term_of[s.single_term[j]]]->plan(s.single_count[j], scratch[i]);
        __builtin_prefetch(out[i]);
      }
    }
    const std::atomic<unsigned char> *const state = state_.get();
    const BinomialPlan *const shared = shared_.get();
    for (int j = 0; j < s.shareds; ++j) {
      const int i = s.shared[j], index = s.shared_index[j];
      if (state[index].load(std::memory_order_acquire) == kReady) {
        out[i] = shared + index;
        __builtin_prefetch(out[i]);
        continue;
      }
      out[i] = &make(frequency<kTerms>(first + static_cast<std::ptrdiff_t>(i) * width), index, scratch[i]);
    }
  };
  double p[kLaneBatch];
  frequencies<kTerms>(first, width, s, p);
  if (streams == nullptr) {
    for (int j = 0; j < s.others; ++j) out[s.other[j]] = &make(p[j], -1, scratch[s.other[j]]);
    find_kept();
    return;
  }
  if (drawn == nullptr) {
    for (int j = 0; j < s.others; ++j) out[s.other[j]] = &scratch[s.other[j]];
    plan_mixed_rows(model_, p, s.other, s.others, *streams, scratch, lanes_enabled());
    find_kept();
    return;
  }
  // The rows with plans of their own drawn with the others, those drawn by rejection put
  // straight into the lanes' rounds.
  OwnDraws own_draws;
  own_draws.out = drawn;
  plan_mixed_rows(model_, p, s.other, s.others, *streams, scratch, true, &own_draws);
  find_kept();
  draw_listed(out, s.single, s.singles, s.shared, s.shareds, scratch, own_draws.rejected_at, own_draws.rejections,
              *streams, drawn);
}

void MixedPlans::plans(const int *first, int width, int n, const BinomialPlan **out, BinomialPlan *scratch,
                       const BatchStreams *streams, MixedRows *rows, bool sorted) {
  switch (source_.size()) {
    case 2:
      plans_of<2>(first, width, n, out, scratch, streams, rows, sorted, nullptr);
      break;
    case 3:
      plans_of<3>(first, width, n, out, scratch, streams, rows, sorted, nullptr);
      break;
    default:
      plans_of<0>(first, width, n, out, scratch, streams, rows, sorted, nullptr);
  }
}

void MixedPlans::draw(const int *first, int width, int n, const BinomialPlan **plan, BinomialPlan *scratch,
                      const BatchStreams &streams, MixedRows *rows, bool sorted, int *out) {
  if (!lanes_enabled()) {
    plans(first, width, n, plan, scratch, &streams, rows, sorted);
    draw_binomials(plan, streams, n, out, false);
    return;
  }
  switch (source_.size()) {
    case 2:
      plans_of<2>(first, width, n, plan, scratch, &streams, rows, sorted, out);
      break;
    case 3:
      plans_of<3>(first, width, n, plan, scratch, &streams, rows, sorted, out);
      break;
    default:
      plans_of<0>(first, width, n, plan, scratch, &streams, rows, sorted, out);
  }
}

}  // namespace fast
