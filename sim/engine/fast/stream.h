// The counter-based stream of the fast mode: Philox2x64-10, keyed by the run's seed.
//
// Every value is a pure function of (key, counter), so a draw can be computed anywhere, in any
// order and on any thread. The 128-bit counter names what a value is for, in four 32-bit fields:
//   the index of the block within one sampler's stream (each block gives two 64-bit values),
//   the row of the mutation table at the start of the pass (0 for the number of new mutations,
//   the index among the step's new sites of the deme for a site's coefficient),
//   the generation of the step,
//   the purpose (drift, new mutations or coefficients) and the population.
// A FastStream counts its blocks from 0 upwards, so one sampler call sees an endless private
// stream. Philox2x64 takes one 64 x 64 -> 128-bit product per round, a third of the work of the
// 32-bit Philox4x32 for the same 128 bits.
#ifndef BURDENSIM_FAST_STREAM_H
#define BURDENSIM_FAST_STREAM_H

#include <cstdint>

namespace fast {

// Purposes of the counter (the population goes in the low 16 bits).
constexpr std::uint32_t kDriftPurpose = 0x44520000u;   // "DR"
constexpr std::uint32_t kMutatePurpose = 0x4d550000u;  // "MU"
constexpr std::uint32_t kDfePurpose = 0x44460000u;     // "DF": a new site's coefficient

struct Block {
  std::uint64_t v[2];
};

// The high and low 64 bits of a * b.
inline void multiply_wide(std::uint64_t a, std::uint64_t b, std::uint64_t &hi, std::uint64_t &lo) {
#ifdef __SIZEOF_INT128__
  __extension__ typedef unsigned __int128 wide;
  const wide p = static_cast<wide>(a) * b;
  hi = static_cast<std::uint64_t>(p >> 64);
  lo = static_cast<std::uint64_t>(p);
#else
  const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  lo = a * b;
#endif
}

constexpr std::uint64_t kPhiloxM = 0xD2B74407B1CE6E93ull;  // the round's multiplier
constexpr std::uint64_t kPhiloxW = 0x9E3779B97F4A7C15ull;  // the key's increment (golden ratio)

// One round of Philox2x64 on the counter words (c0, c1) with the round's key.
inline void philox_round(std::uint64_t &c0, std::uint64_t &c1, std::uint64_t key) {
  std::uint64_t hi, lo;
  multiply_wide(kPhiloxM, c0, hi, lo);
  c0 = hi ^ key ^ c1;
  c1 = lo;
}

// One Philox2x64 block with 10 rounds.
inline Block philox(std::uint64_t key, std::uint64_t c0, std::uint64_t c1) {
  for (int round = 0; round < 10; ++round, key += kPhiloxW) philox_round(c0, c1, key);
  return Block{{c0, c1}};
}

// Four blocks of the same key and second counter word, round by round side by side: each
// is philox(key, c0[i], c1), but the four chains of products overlap.
inline void philox4(std::uint64_t key, const std::uint64_t c0[4], std::uint64_t c1, Block out[4]) {
  std::uint64_t a[4] = {c0[0], c0[1], c0[2], c0[3]};
  std::uint64_t b[4] = {c1, c1, c1, c1};
  for (int round = 0; round < 10; ++round, key += kPhiloxW)
    for (int i = 0; i < 4; ++i) philox_round(a[i], b[i], key);
  for (int i = 0; i < 4; ++i) out[i] = Block{{a[i], b[i]}};
}

// The private stream of one sampler call: key and the counter's row, step and purpose fixed,
// the block index counting.
class FastStream {
 public:
  FastStream(std::uint64_t seed, std::uint32_t row, std::uint32_t step, std::uint32_t purpose)
      : key_(seed), row_(first_counter(row)), tag_(tag(step, purpose)) {}

  // The same stream, its first block worked out already (philox(seed, first_counter(row),
  // tag(step, purpose))).
  FastStream(std::uint64_t seed, std::uint32_t row, std::uint32_t step, std::uint32_t purpose,
             const Block &first)
      : key_(seed), row_(first_counter(row)), tag_(tag(step, purpose)), blocks_(1), block_(first), used_(0) {}

  // The same stream part way through: blocks 0 .. index worked out, block `index` being
  // `block`, of which `used` words (0, 1 or 2) are taken.
  FastStream(std::uint64_t seed, std::uint32_t row, std::uint32_t step, std::uint32_t purpose, std::uint32_t index,
             const Block &block, int used)
      : key_(seed), row_(first_counter(row)), tag_(tag(step, purpose)), blocks_(index + 1), block_(block), used_(used) {}

  // The counter words of a stream: the first of its first block, and the second of every block.
  static std::uint64_t first_counter(std::uint32_t row) { return static_cast<std::uint64_t>(row) << 32; }
  static std::uint64_t tag(std::uint32_t step, std::uint32_t purpose) {
    return (static_cast<std::uint64_t>(purpose) << 32) | step;
  }

  // The next 64 random bits.
  std::uint64_t next64() {
    if (used_ >= 2) {
      block_ = philox(key_, row_ | blocks_, tag_);
      ++blocks_;
      used_ = 0;
    }
    return block_.v[used_++];
  }

  // A uniform deviate strictly inside (0, 1): 52 random bits, centred in their cell, so
  // that k + 0.5 is exact and the largest value is 1 - 2^-53.
  double uniform() {
    return (static_cast<double>(next64() >> 12) + 0.5) * 0x1.0p-52;
  }

  // Blocks computed so far (for tests of the stream's use).
  std::uint32_t blocks_used() const { return blocks_; }

 private:
  std::uint64_t key_;
  std::uint64_t row_;  // the row in the high half of the first counter word
  std::uint64_t tag_;  // purpose and step, the second counter word
  std::uint32_t blocks_ = 0;
  Block block_{};
  int used_ = 2;
};

// The first blocks of the streams of rows w .. w + n - 1 for one step and purpose, four rows
// at a time so that their rounds' products overlap instead of waiting on each other.
inline void first_blocks(std::uint64_t seed, std::uint32_t step, std::uint32_t purpose, int w, int n, Block *out) {
  const std::uint64_t tag = FastStream::tag(step, purpose);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t rows[4] = {FastStream::first_counter(static_cast<std::uint32_t>(w + i)),
                                   FastStream::first_counter(static_cast<std::uint32_t>(w + i + 1)),
                                   FastStream::first_counter(static_cast<std::uint32_t>(w + i + 2)),
                                   FastStream::first_counter(static_cast<std::uint32_t>(w + i + 3))};
    philox4(seed, rows, tag, out + i);
  }
  for (; i < n; ++i) out[i] = philox(seed, FastStream::first_counter(static_cast<std::uint32_t>(w + i)), tag);
}

}  // namespace fast

#endif
