// A block of memory held while a model is read, resolved or written as JSON. When an
// allocation fails, the block is given back before std::bad_alloc is thrown: the JSON trees
// unwound on the way to the handler allocate in their destructors, and without room for that
// the process would end in std::terminate instead of refusing the model with one line.
#ifndef BURDENSIM_DEMES_MEMORY_RESERVE_H
#define BURDENSIM_DEMES_MEMORY_RESERVE_H

#include <cstddef>
#include <cstdlib>
#include <new>

class MemoryReserve {
 public:
  MemoryReserve() : previous_(std::set_new_handler(release)) { block() = std::malloc(kSize); }
  ~MemoryReserve() {
    std::set_new_handler(previous_);
    std::free(block());
    block() = nullptr;
  }
  MemoryReserve(const MemoryReserve &) = delete;
  MemoryReserve &operator=(const MemoryReserve &) = delete;

 private:
  // Room for the destructors of the trees in flight; a tree's own nodes are freed as it goes.
  static constexpr std::size_t kSize = std::size_t{4} << 20;

  static void *&block() {
    static void *held = nullptr;
    return held;
  }
  static void release() {
    std::free(block());
    block() = nullptr;
    throw std::bad_alloc();
  }

  std::new_handler previous_;
};

#endif
