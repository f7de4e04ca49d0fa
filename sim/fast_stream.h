// The counter-based stream of the fast mode: Philox4x32-10, keyed by the run's seed.
//
// Every value is a pure function of (key, counter), so a draw can be computed anywhere, in any
// order and on any thread. The 128-bit counter names what a value is for:
//   word 0  the index of the block within one sampler's stream (each block gives 4 words),
//   word 1  the row of the mutation table at the start of the pass (0 for new mutations),
//   word 2  the generation of the step,
//   word 3  the purpose (drift or new mutations) and the population.
// A FastStream walks word 0 from 0 upwards, so one sampler call sees an endless private stream.
#ifndef BURDENSIM_FAST_STREAM_H
#define BURDENSIM_FAST_STREAM_H

#include <cstdint>

namespace fast {

// Purposes of the counter's word 3 (the population goes in the low byte).
constexpr std::uint32_t kDriftPurpose = 0x44520000u;   // "DR"
constexpr std::uint32_t kMutatePurpose = 0x4d550000u;  // "MU"

struct Block {
  std::uint32_t v[4];
};

// One Philox4x32 block with 10 rounds.
inline Block philox(const std::uint32_t key_in[2], const std::uint32_t ctr_in[4]) {
  constexpr std::uint32_t kM0 = 0xD2511F53u, kM1 = 0xCD9E8D57u;
  constexpr std::uint32_t kW0 = 0x9E3779B9u, kW1 = 0xBB67AE85u;
  std::uint32_t c0 = ctr_in[0], c1 = ctr_in[1], c2 = ctr_in[2], c3 = ctr_in[3];
  std::uint32_t k0 = key_in[0], k1 = key_in[1];
  for (int round = 0; round < 10; ++round) {
    const std::uint64_t p0 = static_cast<std::uint64_t>(kM0) * c0;
    const std::uint64_t p1 = static_cast<std::uint64_t>(kM1) * c2;
    const std::uint32_t hi0 = static_cast<std::uint32_t>(p0 >> 32), lo0 = static_cast<std::uint32_t>(p0);
    const std::uint32_t hi1 = static_cast<std::uint32_t>(p1 >> 32), lo1 = static_cast<std::uint32_t>(p1);
    c0 = hi1 ^ c1 ^ k0;
    c1 = lo1;
    c2 = hi0 ^ c3 ^ k1;
    c3 = lo0;
    k0 += kW0;
    k1 += kW1;
  }
  return Block{{c0, c1, c2, c3}};
}

// The private stream of one sampler call: key and counter words 1-3 fixed, word 0 counting blocks.
class FastStream {
 public:
  FastStream(std::uint64_t seed, std::uint32_t row, std::uint32_t step, std::uint32_t purpose)
      : key_{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)},
        ctr_{0, row, step, purpose} {}

  // The next 64 random bits.
  std::uint64_t next64() {
    if (used_ >= 4) {
      block_ = philox(key_, ctr_);
      ++ctr_[0];
      used_ = 0;
    }
    const std::uint64_t hi = block_.v[used_], lo = block_.v[used_ + 1];
    used_ += 2;
    return (hi << 32) | lo;
  }

  // A uniform deviate strictly inside (0, 1): 52 random bits, centred in their cell, so
  // that k + 0.5 is exact and the largest value is 1 - 2^-53.
  double uniform() {
    return (static_cast<double>(next64() >> 12) + 0.5) * 0x1.0p-52;
  }

  // Blocks computed so far (for tests of the stream's use).
  std::uint32_t blocks_used() const { return ctr_[0]; }

 private:
  std::uint32_t key_[2];
  std::uint32_t ctr_[4];
  Block block_{};
  int used_ = 4;
};

}  // namespace fast

#endif
