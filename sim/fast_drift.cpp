#include "fast_drift.h"

#include <system_error>

#include "drift.h"
#include "fast_samplers.h"
#include "fast_stream.h"
#include "strsubs.h"

namespace fast {

namespace {

// Rows per block of the parallel drift pass: large enough that claiming a block costs
// nothing next to its draws, small enough that the blocks of a 10,000-row table balance
// eight threads.
constexpr int kRowsPerBlock = 256;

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

// Counts below this share one precomputed plan per population and pass: most sites are rare,
// and a plan costs as much as the draw itself.
constexpr int kPlannedCounts = 32;

struct DriftPass {
  std::uint64_t seed;
  std::uint32_t gen;
  int split;
  int newpop[2];
  int oldpop[2];
  MutationRow *mat;
  double s;
  double dom;
  BinomialPlan plans[2][kPlannedCounts];
};

inline BinomialPlan plan_count(const DriftPass &d, int k, int m) {
  const double p = static_cast<double>(m) / static_cast<double>(d.oldpop[k]);
  return plan_binomial(d.newpop[k], selected_frequency(p, d.s, d.dom));
}

inline int next_count(const DriftPass &d, int row, int k, int m) {
  FastStream stream(d.seed, static_cast<std::uint32_t>(row), d.gen, kDriftPurpose | static_cast<std::uint32_t>(k));
  if (m >= 0 && m < kPlannedCounts) return binomial(stream, d.plans[k][m]);
  return binomial(stream, plan_count(d, k, m));
}

void draw_rows(void *context, int begin, int end) {
  const DriftPass &d = *static_cast<const DriftPass *>(context);
  for (int r = begin; r < end; ++r) {
    int *row = d.mat[r];
    row[0] = next_count(d, r, 0, row[0]);
    row[1] = d.split ? next_count(d, r, 1, row[1]) : row[0];
  }
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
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
  for (;;) {
    const int begin = next_.fetch_add(block_, std::memory_order_relaxed);
    if (begin >= n_) return;
    const int end = n_ - begin < block_ ? n_ : begin + block_;
    body_(context_, begin, end);
    done_.fetch_add(end - begin, std::memory_order_release);
  }
}

void WorkerPool::worker_loop() {
  std::uint64_t seen = 0;
  const auto published = [&] {
    const std::uint64_t e = epoch_.load();
    return e != seen && (e & 1) == 0;
  };
  for (;;) {
    for (int spins = 0; !published() && spins < kSpinsBeforeSleep; ++spins) cpu_relax();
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
  wake_.notify_all();
  claim_blocks();
  for (int spins = 0; done_.load(std::memory_order_acquire) != n; ++spins) {
    if (spins < kSpinsBeforeSleep)
      cpu_relax();
    else
      std::this_thread::yield();
  }
}

int default_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

int fast_drift(WorkerPool &pool, std::uint64_t seed, int gen, int split, const int newpop[2],
               const int oldpop[2], MutationRow *mat, int muts, double s, double dom) {
  if (muts <= 0) return 0;
  // Field by field: the plans are large and every one in use is written below.
  DriftPass pass;
  pass.seed = seed;
  pass.gen = static_cast<std::uint32_t>(gen);
  pass.split = split;
  for (int k = 0; k < 2; ++k) {
    pass.newpop[k] = newpop[k];
    pass.oldpop[k] = oldpop[k];
  }
  pass.mat = mat;
  pass.s = s;
  pass.dom = dom;
  for (int k = 0; k < (split ? 2 : 1); ++k)
    for (int m = 0; m < kPlannedCounts; ++m) {
      pass.plans[k][m] = plan_count(pass, k, m);
      tabulate_binomial(pass.plans[k][m]);
    }
  pool.run(muts, kRowsPerBlock, draw_rows, &pass);
  return remove_lost_and_fixed(newpop, mat, muts);
}

int remove_lost_and_fixed(const int newpop[2], MutationRow *mat, int muts) {
  int i = 0;
  while (i < muts) {
    int *row = mat[i];
    const bool lost = row[0] + row[1] == 0;
    const bool fixed = row[0] == newpop[0] && row[1] == newpop[1];
    if (lost || fixed) {
      --muts;
      row[0] = mat[muts][0];
      row[1] = mat[muts][1];
      row[2] = mat[muts][2];
      if (fixed && !lost) ++fixedmuts;
    } else {
      ++i;
    }
  }
  return muts;
}

int fast_mutate(std::uint64_t seed, int split, double param, const int pop[2], MutationRow *mat,
                int gen, int muts) {
  const int populations = split ? 2 : 1;
  for (int k = 0; k < populations; ++k) {
    FastStream stream(seed, 0, static_cast<std::uint32_t>(gen), kMutatePurpose | static_cast<std::uint32_t>(k));
    const double draw = poisson(stream, static_cast<double>(pop[k]) * param);
    // A draw beyond the free rows (or beyond int, for a huge locus) cannot fit.
    if (!(draw <= static_cast<double>(kTableRows - muts))) fatalx("overflow\n");
    const int newmuts = static_cast<int>(draw);
    totmuts += newmuts;
    for (int r = muts; r < muts + newmuts; ++r) {
      mat[r][k] = 1;
      mat[r][1 - k] = split ? 0 : 1;
      mat[r][2] = gen;
    }
    muts += newmuts;
  }
  return muts;
}

}  // namespace fast
