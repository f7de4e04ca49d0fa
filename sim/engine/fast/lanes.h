// Binomial draws of many rows at once: the first trial of every rejection plan worked out in
// vector lanes, the rest by the scalar sampler, each row getting the value binomial() gives it.
#ifndef BURDENSIM_ENGINE_FAST_LANES_H
#define BURDENSIM_ENGINE_FAST_LANES_H

#include <cstdint>

#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"

namespace fast {

// The most draws one call of draw_binomials takes.
constexpr int kLaneBatch = 64;

// True when the lanes are in use: the processor has AVX2 and the environment variable
// BURDENSIM_NO_AVX2 is unset, empty or "0" (read once). The values are the same either way.
bool lanes_enabled();

// What the first BTRS trial of a draw decides.
enum TrialVerdict : unsigned char {
  kTrialAccepts,  // the deviate is the trial's (unflipped) k
  kTrialRejects,  // the sampler goes on from the stream's second block
  kTrialUnsure,   // the scalar sampler decides, from the first block
};

// The first BTRS trial of draws i < n in lanes, four at a time: plan[i] a rejection plan and
// first[i] the first block of the draw's stream. The squeeze, and for plans completed by
// complete_binomial the exact test from a bounded logarithm, decide it where binomial_btrs
// would decide the same; verdict[i] says what was decided, with the trial's k in k[i]. k and
// verdict hold n rounded up to a multiple of 4 (the spare lanes' values mean nothing). Needs AVX2.
void btrs_first_trials(const BinomialPlan *const *plan, const Block *first, int n, int *k,
                       unsigned char *verdict);

// The deviate of an inversion plan with thresholds from the first word of its stream, as
// unflipped k, or -1 when the search itself must decide (past the thresholds held).
int inversion_by_thresholds(const BinomialPlan &plan, std::uint64_t word);

// first_blocks, with BMI2's multiply where the processor has it (its products go to any
// register, which saves the moves of the others): the same blocks.
void first_blocks_fast(std::uint64_t seed, std::uint32_t step, std::uint32_t purpose, int w, int n, Block *out);

// The streams of a batch of draws: draw i of a batch starting at row w is row w + i's.
struct BatchStreams {
  std::uint64_t seed;
  std::uint32_t w, step, purpose;
  const Block *first;  // the first block of each draw's stream
};

// out[i] = binomial(stream of draw i, *plan[i]) for i < n <= kLaneBatch. With use_lanes, the
// first trials of the rejection plans in lanes and the inversion plans with thresholds by
// their thresholds; every other draw, and every further trial, by the scalar sampler.
void draw_binomials(const BinomialPlan *const *plan, const BatchStreams &streams, int n, int *out,
                    bool use_lanes);

}  // namespace fast

#endif
