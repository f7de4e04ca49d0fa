// Two gamma deviates in a row, as rangam(a) then rangam(b) draw them, for callers that ask
// for many such pairs one after another (ranbinom's levels).
#ifndef BURDEN_GAMMA_PAIR_H
#define BURDEN_GAMMA_PAIR_H

namespace burden {

// The parts of trials worked out ahead that do not depend on the shape, slot by slot:
// slot i of [first, end) is the trial that starts 4 (i - first) values ahead in the
// stream. It stays true only while nothing but gamma_pair takes values from the stream,
// so a caller keeps one for a run of pairs with nothing drawn in between.
struct TrialsAhead {
  static constexpr int kCapacity = 64;
  alignas(32) double r1[kCapacity];
  alignas(32) double g[kCapacity];
  alignas(32) double h[kCapacity];
  alignas(32) double d[kCapacity];
  alignas(32) double log_d[kCapacity];
  int first = 0, end = 0;
};

// rangam(a) in *xa, then rangam(b) in *xb, for a, b > 1: the same values taken and the
// same results.
void gamma_pair(double a, double b, double *xa, double *xb, TrialsAhead *ahead);

}  // namespace burden

#endif
