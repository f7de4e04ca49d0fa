// The fast mode's threads: one pool that runs a loop over a range of rows at a time.
#ifndef BURDENSIM_ENGINE_FAST_WORKER_POOL_H
#define BURDENSIM_ENGINE_FAST_WORKER_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fast {

// A persistent set of threads that runs one loop over [0, n) at a time. The range is cut into
// fixed blocks, and the blocks into one run of consecutive blocks a thread: each thread takes
// the blocks of its own run first (so that from loop to loop it meets the same rows, still in
// its cache), then those left in the others'. A block's results may depend on nothing but its
// indices, so the schedule never shows in them. A loop waits only for its blocks, never for a
// thread that is asleep or descheduled and has claimed none.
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
  void claim_blocks(int self);
  void worker_loop(int self);
  void stop_workers();

  int spins_;  // pauses of an idle thread before it sleeps or yields
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Even: the loop of that number is published (0: none yet); odd: the loop is being replaced.
  std::atomic<std::uint64_t> epoch_{0};
  // Each counter on a line of its own: the threads update them from different cores.
  alignas(64) std::atomic<int> in_loop_{0};  // workers that may read the loop's fields now
  alignas(64) std::atomic<int> done_{0};     // indices finished
  alignas(64) std::atomic<int> sleepers_{0}; // workers waiting on wake_ (or about to)
  // Each thread's run of blocks: the first not yet claimed, and the end.
  struct alignas(64) Run {
    std::atomic<int> next{0};
    int end = 0;
  };
  std::unique_ptr<Run[]> runs_;
  alignas(64) bool stop_ = false;  // under mutex_: the workers end
  // The loop's fields, written only while the epoch is odd and no worker is in the loop.
  int n_ = 0, block_ = 1;
  void (*body_)(void *, int, int) = nullptr;
  void *context_ = nullptr;
};

// One pause of a thread that waits for another, telling the processor so.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The processors this process may run on (its affinity mask; the machine's hardware threads
// if it cannot tell, at least 1).
int allowed_processors();
// The default thread count: the allowed processors.
int default_threads();

}  // namespace fast

#endif
