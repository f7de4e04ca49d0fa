#include "gds.h"
#include "internal/stream.h"
#include "strsubs.h"

#ifndef BURDENSIM_PLATFORM_RANDOM
// Constant-initialised to the state of seed 1, so an unseeded stream is seed 1's.
burden::AdditiveStream burden::stream{1u};

void burden::AdditiveStream::refill() {
  // The last kAhead words come to the front: the history of the new block, and any values
  // looked ahead at but not yet handed out.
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
}
#endif

namespace {

constexpr long kBig = 1073741823L;  // 2^30 - 1, the first reduction of ranmod

}  // namespace

extern "C" void ranseed(unsigned int seed) { burden::seed_raw_stream(seed); }

extern "C" double drand2(void) { return burden::uniform_deviate(); }

extern "C" int ranmod(int n) {
  // Reduced twice, first by 2^30 - 1 and then by n.
  const long r = burden::raw_random() % kBig;
  return static_cast<int>(r % static_cast<long>(n));
}

extern "C" double uniform(double lo, double hi) {
  const double width = hi - lo;
  if (width < 0.0) return uniform(hi, lo);
  return drand2() * width + lo;
}

extern "C" int prob1(double p) {
  if (p < 0.0 || p > 1.0) fatalx("bad p %12.6f\n", p);
  const double z = drand2();
  return p > z ? 1 : 0;
}
