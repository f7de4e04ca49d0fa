// Binomial draws of many rows at once: BTRS trials in vector lanes, round by round, and
// inversion by exact thresholds; each row gets the value binomial() gives it.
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

// The streams of a batch of draws: draw i of a batch starting at row w is row w + i's.
struct BatchStreams {
  std::uint64_t seed;
  std::uint32_t w, step, purpose;
  // ln(k!) for k = 0 .. n of every plan, or null: with it, the lanes make the exact test's
  // terms of a rejection plan made without complete_binomial when a trial needs them.
  const double *log_fact = nullptr;
};

// out[i] = binomial(stream of draw i, *plan[i]) for i < n <= kLaneBatch.
//
// With use_lanes (which needs AVX2): a rejection plan's trials are worked out four draws to
// a vector with the scalar sampler's operations in its order, one trial a round (trial t
// takes block t of the draw's stream); the squeeze, and for plans completed by
// complete_binomial the exact test from a bounded logarithm, decide a trial wherever the
// scalar sampler would decide it the same, and a draw whose trial is rejected goes on to the
// next round. A trial the bounded logarithm leaves unsure, an inversion plan without
// thresholds or past them, are drawn by the scalar sampler from the start. Without use_lanes
// every draw is the scalar sampler's.
void draw_binomials(const BinomialPlan *const *plan, const BatchStreams &streams, int n, int *out,
                    bool use_lanes);

// draw_binomials' lanes for some draws of a batch alone: out[i] = binomial(stream of draw i,
// *plan[i]) for i in at[0 .. count) and more_at[0 .. more), and by the rejection plan own[i]
// for i in own_at[0 .. owned), all in the same rounds; no draw listed twice, at most
// kLaneBatch of them. Needs AVX2.
void draw_listed(const BinomialPlan *const *plan, const int *at, int count, const int *more_at, int more,
                 const BinomialPlan *own, const int *own_at, int owned, const BatchStreams &streams, int *out);

// out[to[q]] = binomial(stream of draw to[q], *plan[q]) for q < n <= kLaneBatch, each plan a
// rejection plan: draw_binomials' lanes for these draws alone (which needs AVX2).
void draw_rejections(const BinomialPlan *const *plan, const int *to, int n, const BatchStreams &streams, int *out);

// Block `index` of the streams of the draws on rows w + at[i], i < n (FastStream(seed, w + at[i],
// step, purpose), tag = FastStream::tag(step, purpose)), many rows side by side.
void stream_blocks(std::uint64_t seed, std::uint64_t tag, std::uint32_t w, const int *at, int n, std::uint32_t index,
                   Block *out);

// The deviate of an inversion plan with thresholds from the first word of its stream, as
// unflipped k, or -1 when the search itself must decide (past the thresholds held).
int inversion_by_thresholds(const BinomialPlan &plan, std::uint64_t word);

}  // namespace fast

#endif
