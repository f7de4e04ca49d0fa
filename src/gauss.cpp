// The standard normal deviate: Marsaglia's polar method, the second deviate of each
// pair held over for the next call. A point takes two drand2 (v1, then v2) and is drawn
// again until it lies inside the unit circle and off its centre.
#include <cmath>

#include "gauss.h"
#include "gds.h"
#include "internal/caches.h"

namespace {
int iset = 0;       // 1 while gset holds the unused deviate of the last pair
double gset = 0.0;  // the held-over deviate
}  // namespace

burden::HeldNormal burden::held_normal() { return {iset, gset}; }

void burden::set_held_normal(const HeldNormal &h) {
  iset = h.iset;
  gset = h.gset;
}

extern "C" {

double gauss(void) {
  if (iset == 1) {
    iset = 0;
    return gset;
  }
  double v1 = 0.0;
  double v2 = 0.0;
  double rsq = 0.0;
  do {
    v1 = 2.0 * drand2() - 1.0;
    v2 = 2.0 * drand2() - 1.0;
    rsq = v1 * v1 + v2 * v2;
  } while (rsq >= 1.0 || rsq == 0.0);
  const double fac = std::sqrt((-2.0 * std::log(rsq)) / rsq);
  gset = v1 * fac;
  iset = 1;
  return v2 * fac;
}

void gaussa(double *a, int n) {
  for (int i = 0; i < n; ++i) a[i] = gauss();
}

}  // extern "C"
