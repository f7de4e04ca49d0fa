// The stream object and the generator's block refill.
#include "internal/stream.h"

#include <cstdio>

[[noreturn]] void burden::invariant_failed(const char *condition, const char *file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "burden: internal rule broken: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

#ifndef BURDENSIM_PLATFORM_RANDOM
// Constant-initialised to the state of seed 1, so an unseeded stream is seed 1's.
burden::AdditiveStream burden::stream{1u};

void burden::AdditiveStream::refill() {
  // The last kAhead words come to the front: the history of the new block, and any values
  // looked ahead at but not yet handed out.
  BURDEN_EXPECTS(next_ >= kBlock - kAhead);
  for (int j = 0; j < kAhead; ++j) word_[j] = word_[kBlock + j];
  // The kSeparation newest words ride in registers: reading them back from the words just
  // stored would make every step wait for its own stores. Taken three at a time, each of
  // the three is the one its own next word needs, so they never move between registers.
  static_assert(kSeparation == 3 && kBlock % 3 == 0, "the loop holds three words back");
  const std::uint32_t *back31 = word_ + kAhead - kDegree;  // word n - 31 for the block's word n
  std::uint32_t *block = word_ + kAhead;
  std::uint32_t back3 = block[-3], back2 = block[-2], back1 = block[-1];
  for (int j = 0; j < kBlock; j += 3) {
    back3 += back31[j];
    block[j] = back3;
    back2 += back31[j + 1];
    block[j + 1] = back2;
    back1 += back31[j + 2];
    block[j + 2] = back1;
  }
  next_ -= kBlock;
#ifdef BURDEN_CHECK_INVARIANTS
  handed_out_ += kBlock;
  ensured_end_ -= kBlock;
#endif
}
#endif
