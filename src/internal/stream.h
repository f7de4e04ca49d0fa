// The one process-wide stream of raw values, internal to the library.
//
// The stream is the additive-feedback generator that the reference platform's random()
// runs with its default state: 31 words, each new word the sum (mod 2^32) of the words 31
// and 3 places back, its top 31 bits returned. Seeding fills the words from the seed by
// the multiplier 16807 modulo 2^31 - 1 and discards the first 310 outputs. The library
// carries its own copy so that the same seed gives the same run on every platform, and so
// that a value costs a few instructions instead of a locked library call. Built with
// BURDENSIM_PLATFORM_RANDOM, the stream is the platform's random() itself.
//
// The arithmetic that turns two raw values into drand2's uniform is written here once
// (uniform_of); every deviate that forms uniforms from raw values uses it.
#ifndef BURDEN_STREAM_H
#define BURDEN_STREAM_H

#include <cstdint>
#include <cstdlib>

// Checked builds (debug and sanitizer builds) test the stream's look-ahead rules on every
// use; a broken rule ends the process with the condition that failed.
#ifdef BURDEN_CHECK_INVARIANTS
#define BURDEN_EXPECTS(cond) \
  ((cond) ? static_cast<void>(0) : ::burden::invariant_failed(#cond, __FILE__, __LINE__))
#else
#define BURDEN_EXPECTS(cond) static_cast<void>(0)
#endif

namespace burden {

// Reports a broken internal rule on standard error and aborts.
[[noreturn]] void invariant_failed(const char *condition, const char *file, int line);

#ifdef BURDENSIM_PLATFORM_RANDOM

inline long raw_random() { return random(); }
inline void seed_raw_stream(unsigned int seed) { srandom(seed); }

#else

// The generator makes its values a block at a time, in a loop without branches or waits.
class AdditiveStream {
 public:
  static constexpr int kDegree = 31;     // words of state
  static constexpr int kSeparation = 3;  // the nearer of the two taps
  static constexpr int kDiscard = 10 * kDegree;
  static constexpr int kBlock = 384;     // values made at a time
  static constexpr int kAhead = 64;      // the most values that can be looked ahead at

  constexpr explicit AdditiveStream(unsigned int seed) { reseed(seed); }

  constexpr void reseed(unsigned int seed) {
    if (seed == 0) seed = 1;
    // The platform's ring of words, filled from the seed by 16807 w mod (2^31 - 1) in
    // Schrage's decomposition. The seed lands in a signed word: seeds above 2^31 - 1 start
    // from a negative value, and the division and remainder then truncate towards zero.
    std::uint32_t ring[kDegree] = {};
    auto w = static_cast<std::int32_t>(seed);
    ring[0] = static_cast<std::uint32_t>(w);
    for (int i = 1; i < kDegree; ++i) {
      const long hi = w / 127773;
      const long lo = w % 127773;
      w = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
      if (w < 0) w += 2147483647;
      ring[i] = static_cast<std::uint32_t>(w);
    }
    // Each step adds the word kSeparation places behind to the word it replaces.
    int front = kSeparation, rear = 0;
    for (int i = 0; i < kDiscard; ++i) {
      ring[front] += ring[rear];
      front = front + 1 == kDegree ? 0 : front + 1;
      rear = rear + 1 == kDegree ? 0 : rear + 1;
    }
    // The same words in a line, oldest (the one replaced next) first, as the end of a
    // block that has been handed out.
    for (int i = 0; i < kDegree; ++i) word_[kAhead + kBlock - kDegree + i] = ring[(front + i) % kDegree];
    next_ = kBlock;
#ifdef BURDEN_CHECK_INVARIANTS
    ensured_end_ = kBlock;
    handed_out_ = -kBlock;
#endif
  }

  // The next raw value, 0 .. 2^31 - 1: the top 31 bits of the next word.
  long next() {
    if (next_ == kBlock) refill();
    return static_cast<long>(word_[kAhead + next_++] >> 1);
  }

  // Looking ahead. After ensure(n) (n <= kAhead), the next n values are readable without
  // taking them: peek(k) for k < n is the raw value that next() would give after k others,
  // ahead(k, m) the words of the m values from k on (k + m <= n), and skip(k) takes k of
  // them, as k calls of next(). Anything else that takes values ends the look-ahead.
  void ensure(int n) {
    BURDEN_EXPECTS(n >= 0 && n <= kAhead);
    if (next_ + n > kBlock) refill();
    mark_ensured(next_ + n);
  }
  long peek(int k) const {
    expect_ensured(k, 1);
    return static_cast<long>(word_[kAhead + next_ + k] >> 1);
  }
  // The words whose top 31 bits are the values peek(k) .. peek(k + m - 1).
  const std::uint32_t *ahead(int k, int m) const {
    expect_ensured(k, m);
    return word_ + kAhead + next_ + k;
  }
  void skip(int k) {
    expect_ensured(0, k);
    next_ += k;
  }

  // Takes n values at once (n <= kAhead): the words whose top 31 bits they are.
  const std::uint32_t *take(int n) {
    ensure(n);
    const std::uint32_t *w = word_ + kAhead + next_;
    next_ += n;
    return w;
  }

  // The generator's whole state: the last kDegree words before the next value, oldest first
  // (every later word follows from them). Between deviates only: it ends any look-ahead.
  void save(std::uint32_t out[kDegree]) {
    // The words ahead are always readable; the history behind them may have been moved out
    // of the array by a refill, so it is worked back from them: word n - 31 = word n - word n - 3.
    ensure(kDegree);
    const std::uint32_t *a = word_ + kAhead + next_;
    for (int j = kDegree - 1; j >= 0; --j) {
      const std::uint32_t back3 = j >= kSeparation ? a[j - kSeparation] : out[j - kSeparation + kDegree];
      out[j] = a[j] - back3;
    }
  }
  // Continues from words saved by save(), as reseed does from a seed's.
  void restore(const std::uint32_t in[kDegree]) {
    for (int i = 0; i < kDegree; ++i) word_[kAhead + kBlock - kDegree + i] = in[i];
    next_ = kBlock;
#ifdef BURDEN_CHECK_INVARIANTS
    ensured_end_ = kBlock;
    handed_out_ = -kBlock;
#endif
  }

#ifdef BURDEN_CHECK_INVARIANTS
  // Values handed out since seeding, in checked builds: a caller that keeps work done
  // ahead of the stream can check that it still belongs where the stream stands.
  long long position() const { return handed_out_ + next_; }
#endif

 private:
  void refill();

#ifdef BURDEN_CHECK_INVARIANTS
  void mark_ensured(int end) { ensured_end_ = end; }
  void expect_ensured(int k, int m) const {
    BURDEN_EXPECTS(k >= 0 && m >= 0 && next_ + k + m <= ensured_end_ && ensured_end_ <= kBlock);
    BURDEN_EXPECTS(next_ + k >= -kAhead);
  }
#else
  void mark_ensured(int) {}
  void expect_ensured(int, int) const {}
#endif

  // The kAhead words before the block, then the block's words: word n is word n - 31
  // plus word n - 3, modulo 2^32. A refill moves the last kAhead words to the front, so
  // the generator's history and the values not yet handed out (at most kAhead) stay
  // readable at negative positions.
  static_assert(kAhead >= kDegree, "the words before a block hold the generator's history");
  std::uint32_t word_[kAhead + kBlock] = {};
  int next_ = kBlock;  // the position in the block of the next word to hand out
#ifdef BURDEN_CHECK_INVARIANTS
  int ensured_end_ = kBlock;     // the end of the values ensure() made readable
  long long handed_out_ = -kBlock;  // values handed out before the block's first
#endif
};

// The stream; before any seeding it holds the state of seed 1, as the platform's does.
extern AdditiveStream stream;

inline long raw_random() { return stream.next(); }
inline void seed_raw_stream(unsigned int seed) { stream.reseed(seed); }

#endif

// Calls f(r1, r2) for the next n pairs of raw values in stream order. The built-in stream
// hands them out a block at a time, so the position is not stored back after every value.
template <class F>
inline void for_raw_pairs(int n, F &&f) {
#ifdef BURDENSIM_PLATFORM_RANDOM
  for (int i = 0; i < n; ++i) {
    const long r1 = raw_random();
    f(r1, raw_random());
  }
#else
  constexpr int kPairs = AdditiveStream::kAhead / 2;
  while (n > 0) {
    const int m = n < kPairs ? n : kPairs;
    const std::uint32_t *w = stream.take(2 * m);
    for (int i = 0; i < m; ++i) f(static_cast<long>(w[2 * i] >> 1), static_cast<long>(w[2 * i + 1] >> 1));
    n -= m;
  }
#endif
}

// The part of a raw value that drand2 uses, r mod (2^31 - 1). A raw value is at most
// 2^31 - 1, so the remainder only maps 2^31 - 1 itself to 0: a comparison does it.
inline long reduced(long r) { return r == 2147483647L ? 0 : r; }

constexpr double kRawDivisor = 2147483647.0;

// The coarse part of drand2 for the raw value r.
inline double coarse_part(long r) { return static_cast<double>(reduced(r)) / kRawDivisor; }

// The scale of drand2's fine part: 1 - 2^-52 (the second-largest double below 1) less
// 1 - 2^-31, a little less than one coarse step, so the fine part never reaches the next
// coarse value. Both operands and the difference are exact.
constexpr double kFineScale = (1.0 - 0x1p-52) - (1.0 - 0x1p-31);

// drand2's uniform from its two raw values: the coarse part from r1, the fine part from
// r2, x + eps y with the product formed first.
inline double uniform_of(long r1, long r2) { return coarse_part(r1) + kFineScale * coarse_part(r2); }

// drand2 itself, for the deviates to inline: the coarse part's value is drawn first.
inline double uniform_deviate() {
  const long r1 = raw_random();
  return uniform_of(r1, raw_random());
}

}  // namespace burden

#endif
