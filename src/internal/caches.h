// The values the deviates keep from one call to the next, internal to the library: read and
// set only to save and restore the stream's whole state (gds/state.cpp).
#ifndef BURDEN_CACHES_H
#define BURDEN_CACHES_H

namespace burden {

// poidev's constants of the mean of its previous call (oldm is NaN before the first call).
struct PoissonCache {
  double oldm, sq, alxm, g;
};
PoissonCache poisson_cache();
void set_poisson_cache(const PoissonCache &c);

// gauss's held-over deviate of its last pair (iset 1 while gset holds it).
struct HeldNormal {
  int iset;
  double gset;
};
HeldNormal held_normal();
void set_held_normal(const HeldNormal &h);

// The calls of randis so far (only the first exhausted table prints the long report).
int randis_calls();
void set_randis_calls(int n);

}  // namespace burden

#endif
