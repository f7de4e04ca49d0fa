#include "fast_drift.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "drift.h"
#include "fast_samplers.h"
#include "fast_stream.h"
#include "mutations.h"
#include "strsubs.h"

namespace fast {

namespace {

// Tables smaller than this are drawn on the calling thread alone: waking the others would
// cost more than their share of the draws.
constexpr int kRowsForThreads = 1024;

// Rows per block of the parallel drift pass: about 16 blocks per thread, so that the last
// block to finish keeps the others waiting a few microseconds at most, and at least 64 rows,
// so that claiming a block (an atomic add on a line all threads share) costs little next to
// its draws. A multiple of 64, so that each word of the removal bits belongs to one block.
int rows_per_block(int rows, int threads) {
  const int block = rows / (16 * threads) / 64 * 64;
  return block < 64 ? 64 : block;
}

// Spins of a waiting worker before it sleeps: it stays awake through the serial part of
// a step (removal, new mutations), but not through a long wait.
constexpr int kSpinsBeforeSleep = 1 << 12;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

struct DriftPass {
  std::uint64_t seed;
  std::uint32_t gen;
  int split;
  int newpop[2];
  MutationRow *mat;
  CountPlans *plans;          // per population
  std::uint64_t *removable;   // one bit per row, written a whole word at a time
};

inline BinomialPlan plan_count(int newpop, int oldpop, double s, double dom, int m) {
  const double p = static_cast<double>(m) / static_cast<double>(oldpop);
  return plan_binomial(newpop, selected_frequency(p, s, dom));
}

inline std::uint32_t drift_purpose(int k) { return kDriftPurpose | static_cast<std::uint32_t>(k); }

inline int next_count(const DriftPass &d, int row, int k, int m, const Block &first) {
  FastStream stream(d.seed, static_cast<std::uint32_t>(row), d.gen, drift_purpose(k), first);
  BinomialPlan scratch;
  return binomial(stream, d.plans[k].plan(m, scratch));
}

// Draws rows begin .. end - 1 (begin a multiple of 64) and writes their removal bits.
void draw_rows(void *context, int begin, int end) {
  const DriftPass &d = *static_cast<const DriftPass *>(context);
  Block first[2][64];
  for (int w = begin; w < end; w += 64) {
    const int last = end - w < 64 ? end : w + 64;
    for (int k = 0; k < (d.split ? 2 : 1); ++k) first_blocks(d.seed, d.gen, drift_purpose(k), w, last - w, first[k]);
    std::uint64_t bits = 0;
    for (int r = w; r < last; ++r) {
      int *row = d.mat[r];
      row[0] = next_count(d, r, 0, row[0], first[0][r - w]);
      row[1] = d.split ? next_count(d, r, 1, row[1], first[1][r - w]) : row[0];
      if (is_lost(row) || is_fixed(d.newpop, row)) bits |= std::uint64_t{1} << (r - w);
    }
    d.removable[w / 64] = bits;
  }
}

enum PlanState : unsigned char { kEmpty, kMaking, kReady };

// Removes the rows whose bits are set, with the moves of remove_lost_and_fixed: a freed slot
// takes the last row, and a last row that is itself lost or fixed is removed in its turn. Only
// the marked slots and the rows taken from the end are touched.
int remove_marked(const int newpop[2], MutationRow *mat, int muts, const std::uint64_t *removable) {
  const auto count = [&](const int *row) {
    if (is_fixed(newpop, row) && !is_lost(row)) ++fixedmuts;
  };
  for (int w = 0; w * 64 < muts; ++w) {
    for (std::uint64_t bits = removable[w]; bits != 0; bits &= bits - 1) {
      const int r = w * 64 + __builtin_ctzll(bits);
      // A marked row at or past the end was taken from the end already.
      if (r >= muts) return muts;
      int *row = mat[r];
      for (;;) {
        count(row);
        --muts;
        if (r == muts) return muts;
        row[0] = mat[muts][0];
        row[1] = mat[muts][1];
        row[2] = mat[muts][2];
        if (!is_lost(row) && !is_fixed(newpop, row)) break;
      }
    }
  }
  return muts;
}

}  // namespace

WorkerPool::WorkerPool(int threads)
    // Workers that outnumber the processors sleep at once when idle: their spinning would
    // take the processors from the workers that have draws to make.
    : spins_(threads <= allowed_processors() ? kSpinsBeforeSleep : 0) {
  try {
    for (int t = 1; t < threads; ++t) workers_.emplace_back(&WorkerPool::worker_loop, this);
  } catch (const std::system_error &) {
    stop_workers();
    for (std::thread &w : workers_) w.join();
    fatalx("cannot start %d threads\n", threads);
  }
}

WorkerPool::~WorkerPool() {
  stop_workers();
  for (std::thread &w : workers_) w.join();
}

// Tells the workers to end: the stop flag is read under the lock by a worker about to sleep,
// and the odd epoch sends every spinning worker there.
void WorkerPool::stop_workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    epoch_.fetch_add(1);
  }
  wake_.notify_all();
}

void WorkerPool::claim_blocks() {
  int done = 0;
  for (;;) {
    const int begin = next_.fetch_add(block_, std::memory_order_relaxed);
    if (begin >= n_) break;
    const int end = n_ - begin < block_ ? n_ : begin + block_;
    body_(context_, begin, end);
    done += end - begin;
  }
  if (done > 0) done_.fetch_add(done, std::memory_order_release);
}

void WorkerPool::worker_loop() {
  std::uint64_t seen = 0;
  const auto published = [&] {
    const std::uint64_t e = epoch_.load();
    return e != seen && (e & 1) == 0;
  };
  for (;;) {
    for (int spins = 0; !published() && spins < spins_; ++spins) cpu_relax();
    if (!published()) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return published() || stop_; });
      if (stop_) return;
    }
    // Announce the visit before reading the epoch again: a loop seen published here cannot be
    // replaced until the visit ends.
    in_loop_.fetch_add(1);
    const std::uint64_t e = epoch_.load();
    if (e != seen && (e & 1) == 0) {
      seen = e;
      claim_blocks();
    }
    in_loop_.fetch_sub(1);
  }
}

void WorkerPool::run(int n, int block, void (*body)(void *, int, int), void *context) {
  if (n <= 0) return;
  if (workers_.empty() || n <= block) {
    body(context, 0, n);
    return;
  }
  epoch_.fetch_add(1);  // odd: the old loop is closed to new visits
  while (in_loop_.load() != 0) cpu_relax();
  n_ = n;
  block_ = block;
  body_ = body;
  context_ = context;
  next_.store(0, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    epoch_.fetch_add(1);  // even: published
  }
  // Only as many sleepers are woken as there are blocks for them (the caller takes one).
  const int blocks = (n + block - 1) / block;
  const int wanted = blocks - 1 < static_cast<int>(workers_.size()) ? blocks - 1 : static_cast<int>(workers_.size());
  if (wanted == static_cast<int>(workers_.size())) {
    wake_.notify_all();
  } else {
    for (int i = 0; i < wanted; ++i) wake_.notify_one();
  }
  claim_blocks();
  for (int spins = 0; done_.load(std::memory_order_acquire) != n; ++spins) {
    if (spins < spins_)
      cpu_relax();
    else
      std::this_thread::yield();
  }
}

int allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

int default_threads() { return allowed_processors(); }

FastDrift::FastDrift(std::uint64_t seed, int threads)
    : pool_(threads), seed_(seed) {}

void CountPlans::prepare(int newpop, int oldpop, double s, double dom, const double *log_fact) {
  if (valid_ && newpop == newpop_ && oldpop == oldpop_ && s == s_ && dom == dom_ && log_fact == log_fact_) return;
  valid_ = true;
  newpop_ = newpop;
  oldpop_ = oldpop;
  s_ = s;
  dom_ = dom;
  log_fact_ = log_fact;
  const int size = oldpop >= 0 ? oldpop + 1 : 0;
  if (size > size_) {
    plans_.reset(new BinomialPlan[size]);
    state_.reset(new std::atomic<unsigned char>[size]);
    size_ = size;
  }
  for (int m = 0; m < size_; ++m) state_[m].store(kEmpty, std::memory_order_relaxed);
  for (int m = 0; m < kPlannedCounts && m < size_; ++m) {
    plans_[m] = make(m);
    tabulate_binomial(plans_[m], pmf_[m]);
    state_[m].store(kReady, std::memory_order_relaxed);
  }
}

BinomialPlan CountPlans::make(int m) const {
  BinomialPlan plan = plan_count(newpop_, oldpop_, s_, dom_, m);
  complete_binomial(plan, log_fact_);
  return plan;
}

const BinomialPlan &CountPlans::plan(int m, BinomialPlan &scratch) {
  if (m < 0 || m >= size_) return scratch = plan_count(newpop_, oldpop_, s_, dom_, m);
  std::atomic<unsigned char> &state = state_[m];
  unsigned char seen = state.load(std::memory_order_acquire);
  if (seen == kReady) return plans_[m];
  scratch = make(m);
  // The first thread to need the plan keeps it; any other uses its own, the same, meanwhile.
  if (seen == kEmpty && state.compare_exchange_strong(seen, kMaking, std::memory_order_acq_rel)) {
    plans_[m] = scratch;
    state.store(kReady, std::memory_order_release);
  }
  return scratch;
}

int FastDrift::drift(int gen, int split, const int newpop[2], const int oldpop[2], MutationRow *mat,
                     int muts, double s, double dom) {
  if (muts <= 0) return 0;
  // One removal bit per row, grown with the table (each word is written before it is read).
  const std::size_t words = (static_cast<std::size_t>(muts) + 63) / 64;
  if (removable_.size() < words) removable_.resize(words < 2 * removable_.size() ? 2 * removable_.size() : words);
  // ln(k!) for every count a draw can reach; the plans read it, so they go when it grows.
  extend_log_factorials(log_fact_, newpop[0] > newpop[1] ? newpop[0] : newpop[1]);
  for (int k = 0; k < (split ? 2 : 1); ++k) plans_[k].prepare(newpop[k], oldpop[k], s, dom, log_fact_.data());
  DriftPass pass{seed_, static_cast<std::uint32_t>(gen), split, {newpop[0], newpop[1]}, mat, plans_,
                 removable_.data()};
  if (muts < kRowsForThreads)
    draw_rows(&pass, 0, muts);
  else
    pool_.run(muts, rows_per_block(muts, pool_.threads()), draw_rows, &pass);
  return remove_marked(newpop, mat, muts, removable_.data());
}

int remove_lost_and_fixed(const int newpop[2], MutationRow *mat, int muts) {
  int i = 0;
  while (i < muts) {
    if (!remove_if_finished(newpop, mat, i, muts)) ++i;
  }
  return muts;
}

int fast_mutate(std::uint64_t seed, int split, double param, const int pop[2], MutationTable *table,
                int gen, int muts) {
  const int populations = split ? 2 : 1;
  for (int k = 0; k < populations; ++k) {
    FastStream stream(seed, 0, static_cast<std::uint32_t>(gen), kMutatePurpose | static_cast<std::uint32_t>(k));
    muts = append_sites(k, split, poisson(stream, static_cast<double>(pop[k]) * param), table, gen, muts);
  }
  return muts;
}

}  // namespace fast
