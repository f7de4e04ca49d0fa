// Pairs of gamma deviates, rangam(a) then rangam(b) for shapes above 1, as ranbinom and
// ranbeta draw them: the same values taken from the stream and the same results as the
// two calls one after the other.
#ifndef BURDEN_GAMMA_PAIR_H
#define BURDEN_GAMMA_PAIR_H

namespace burden {

// ranbinom counts trials one by one up to this size and splits larger ones; a level with
// a <= kDirectTrials + 1 (n <= 2 kDirectTrials + 1) is therefore the last pair of its call.
constexpr int kDirectTrials = 50;

// Trials worked out ahead of the stream for a run of pairs (see gamma_pair.cpp): the
// shape-free parts of one trial a slot, slot i of [first, end) being the trial that starts
// 4 (i - first) values ahead of the stream's position. It is true only while nothing but
// gamma_pair takes values from the stream, so a caller keeps one for a run of pairs with
// nothing drawn in between, and a new one for every run.
struct TrialsAhead {
  static constexpr int kCapacity = 64;
  alignas(32) double r1[kCapacity];
  alignas(32) double g[kCapacity];
  alignas(32) double h[kCapacity];
  alignas(32) double d[kCapacity];
  alignas(32) double log_d[kCapacity];
  int first = 0, end = 0;
  long long origin = -1;  // checked builds: the stream's position at slot first
};

// rangam(a) in *xa, then rangam(b) in *xb, for a, b > 1, with the slots of this run of
// pairs.
void gamma_pair(double a, double b, double *xa, double *xb, TrialsAhead *ahead);

// The same for a single pair, by scalar trials (ranbeta).
void scalar_gamma_pair(double a, double b, double *xa, double *xb);

// True when the vector trials are in use: the processor has AVX2 and the environment
// variable BURDENSIM_NO_AVX2 is unset, empty or "0" (it is read once). The numbers are the
// same either way; the variable lets the plain path be checked on any machine.
bool gamma_pair_vectors();

}  // namespace burden

#endif
