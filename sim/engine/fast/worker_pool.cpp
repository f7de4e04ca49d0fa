#include "engine/fast/worker_pool.h"

#include <sched.h>

#include <system_error>

#include "strsubs.h"

namespace fast {

namespace {

// Spins of a waiting worker before it sleeps: it stays awake through the serial part of
// a step (removal, new mutations), but not through a long wait.
constexpr int kSpinsBeforeSleep = 1 << 12;

}  // namespace

WorkerPool::WorkerPool(int threads)
    // Workers that outnumber the processors sleep at once when idle: their spinning would
    // take the processors from the workers that have draws to make.
    : spins_(threads <= allowed_processors() ? kSpinsBeforeSleep : 0), runs_(new Run[threads > 1 ? threads : 1]) {
  try {
    for (int t = 1; t < threads; ++t) workers_.emplace_back(&WorkerPool::worker_loop, this, t - 1);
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

void WorkerPool::claim_blocks(int self) {
  const int threads = static_cast<int>(workers_.size()) + 1;
  int done = 0;
  for (int k = 0; k < threads; ++k) {
    Run &run = runs_[(self + k) % threads];
    // Another thread's run is looked at before it is claimed from: a read leaves the line
    // shared, where a claim would take it from the thread still working through it.
    if (k > 0 && run.next.load(std::memory_order_relaxed) >= run.end) continue;
    for (;;) {
      const int b = run.next.fetch_add(1, std::memory_order_relaxed);
      if (b >= run.end) break;
      const int begin = b * block_;
      const int end = n_ - begin < block_ ? n_ : begin + block_;
      body_(context_, begin, end);
      done += end - begin;
    }
  }
  if (done > 0) done_.fetch_add(done, std::memory_order_release);
}

void WorkerPool::worker_loop(int self) {
  std::uint64_t seen = 0;
  const auto published = [&] {
    const std::uint64_t e = epoch_.load();
    return e != seen && (e & 1) == 0;
  };
  for (;;) {
    for (int spins = 0; !published() && spins < spins_; ++spins) cpu_relax();
    if (!published()) {
      std::unique_lock<std::mutex> lock(mutex_);
      // Counted before the loop is looked at again: a loop published after that look sees
      // the sleeper, and takes the lock before it wakes it.
      sleepers_.fetch_add(1);
      wake_.wait(lock, [&] { return published() || stop_; });
      sleepers_.fetch_sub(1);
      if (stop_) return;
    }
    // Announce the visit before reading the epoch again: a loop seen published here cannot be
    // replaced until the visit ends.
    in_loop_.fetch_add(1);
    const std::uint64_t e = epoch_.load();
    if (e != seen && (e & 1) == 0) {
      seen = e;
      claim_blocks(self);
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
  // Thread t's run: blocks t * blocks / threads up to (t + 1) * blocks / threads (the caller
  // is the last thread).
  const int threads = static_cast<int>(workers_.size()) + 1;
  const long long blocks = (static_cast<long long>(n) + block - 1) / block;
  for (int t = 0; t < threads; ++t) {
    runs_[t].next.store(static_cast<int>(t * blocks / threads), std::memory_order_relaxed);
    runs_[t].end = static_cast<int>((t + 1) * blocks / threads);
  }
  done_.store(0, std::memory_order_relaxed);
  epoch_.fetch_add(1);  // even: published
  // The lock and the wake-ups only when a worker sleeps (they cost a step's worth of draws
  // when the steps are short): taking the lock waits for a sleeper that has not seen the
  // loop to be waiting, so that it is woken.
  if (sleepers_.load() != 0) {
    { std::lock_guard<std::mutex> lock(mutex_); }
    // Only as many sleepers are woken as there are blocks for them (the caller takes one).
    const int wanted = blocks - 1 < static_cast<long long>(workers_.size()) ? static_cast<int>(blocks - 1)
                                                                            : static_cast<int>(workers_.size());
    if (wanted == static_cast<int>(workers_.size())) {
      wake_.notify_all();
    } else {
      for (int i = 0; i < wanted; ++i) wake_.notify_one();
    }
  }
  claim_blocks(threads - 1);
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

}  // namespace fast
