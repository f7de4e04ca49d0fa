// The largest gamma shape the deviates take, internal to gds.
#ifndef BURDEN_GDS_GAMMA_LIMITS_H
#define BURDEN_GDS_GAMMA_LIMITS_H

namespace burden {

// Best's trials form sqrt(c / g) with c = 3 a - 0.75 and g = r1 - r1^2, which can be as
// small as 1e-19 (r1 the smallest positive uniform): that overflows to infinity for shapes
// above about 6e288, and the trial then accepts an infinite deviate.
constexpr double kMaxGammaShape = 1e288;

}  // namespace burden

#endif
