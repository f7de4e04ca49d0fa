// The fast pass over a run's demes in its plain form, the twin of FastDemes::drift.
#ifndef BURDENSIM_PLAIN_FAST_DEMES_H
#define BURDENSIM_PLAIN_FAST_DEMES_H

#include <cstdint>

#include "engine/run_state.h"

// Draws every row and alive deme of run's table from its own fresh stream (seed, row, gen,
// deme) with a fresh plan of its parents' frequency (with the row's own coefficient, times
// the speed-up, and h where the table keeps them; else s and dom), shows the mirrors, then
// removes the finished rows slot by slot.
void plain_fast_drift(RunState *run, std::uint64_t seed, double s, double dom);

#endif
