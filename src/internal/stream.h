// The one process-wide stream of raw values, internal to the library.
//
// The stream is the additive-feedback generator that the reference platform's random()
// runs with its default state: 31 words, each new word the sum (mod 2^32) of the words 31
// and 3 places back, its top 31 bits returned. Seeding fills the words from the seed by
// the multiplier 16807 modulo 2^31 - 1 and discards the first 310 outputs. The library
// carries its own copy so that the same seed gives the same run on every platform, and so
// that a value costs a few instructions instead of a locked library call. Built with
// BURDENSIM_PLATFORM_RANDOM, the stream is the platform's random() itself.
#ifndef BURDEN_STREAM_H
#define BURDEN_STREAM_H

#include <cstdint>
#include <cstdlib>

namespace burden {

#ifdef BURDENSIM_PLATFORM_RANDOM

inline long raw_random() { return random(); }
inline void seed_raw_stream(unsigned int seed) { srandom(seed); }

#else

class AdditiveStream {
 public:
  static constexpr int kDegree = 31;     // words of state
  static constexpr int kSeparation = 3;  // the nearer of the two taps
  static constexpr int kDiscard = 10 * kDegree;

  constexpr explicit AdditiveStream(unsigned int seed) { reseed(seed); }

  constexpr void reseed(unsigned int seed) {
    if (seed == 0) seed = 1;
    // The seed lands in a signed word: seeds above 2^31 - 1 start the recurrence from a
    // negative value, and the division and remainder then truncate towards zero.
    auto w = static_cast<std::int32_t>(seed);
    word_[0] = static_cast<std::uint32_t>(w);
    for (int i = 1; i < kDegree; ++i) {
      // 16807 w mod (2^31 - 1) without overflow (Schrage's decomposition).
      const long hi = w / 127773;
      const long lo = w % 127773;
      w = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
      if (w < 0) w += 2147483647;
      word_[i] = static_cast<std::uint32_t>(w);
    }
    front_ = kSeparation;
    rear_ = 0;
    for (int i = 0; i < kDiscard; ++i) next();
  }

  // The next raw value, 0 .. 2^31 - 1.
  constexpr long next() {
    const std::uint32_t v = word_[front_] += word_[rear_];
    if (++front_ == kDegree) front_ = 0;
    if (++rear_ == kDegree) rear_ = 0;
    return static_cast<long>(v >> 1);
  }

 private:
  std::uint32_t word_[kDegree] = {};
  int front_ = 0;  // the word replaced next; rear_ trails it by kSeparation
  int rear_ = 0;
};

// The stream; before any seeding it holds the state of seed 1, as the platform's does.
extern AdditiveStream stream;

inline long raw_random() { return stream.next(); }
inline void seed_raw_stream(unsigned int seed) { stream.reseed(seed); }

#endif

// The part of a raw value that drand2 uses, r mod (2^31 - 1). A raw value is at most
// 2^31 - 1, so the remainder only maps 2^31 - 1 itself to 0: a comparison does it.
inline long reduced_raw() {
  const long r = raw_random();
  return r == 2147483647L ? 0 : r;
}

// The scale of drand2's fine part: 1 - 2^-52 (the second-largest double below 1) less
// 1 - 2^-31, a little less than one coarse step, so the fine part never reaches the next
// coarse value. Both operands and the difference are exact.
constexpr double kFineScale = (1.0 - 0x1p-52) - (1.0 - 0x1p-31);
constexpr double kRawDivisor = 2147483647.0;

// drand2 itself, for the deviates to inline: the coarse part from the first raw value,
// then the fine part from the second, x + eps y with the product formed first.
inline double uniform_deviate() {
  const double x = static_cast<double>(reduced_raw()) / kRawDivisor;
  const double y = static_cast<double>(reduced_raw()) / kRawDivisor;
  return x + kFineScale * y;
}

}  // namespace burden

#endif
