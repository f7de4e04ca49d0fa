// The reference mode's model operations of a run that follows a history (engine/run_state.h):
// drift with selection and mixing between demes, the removal of finished sites (engine/sites.h),
// and new mutations, drawn from the library's stream. The fast mode (engine/fast/pass.h) shares
// every rule and differs only in how a deviate is drawn.
#ifndef BURDENSIM_ENGINE_REFERENCE_H
#define BURDENSIM_ENGINE_REFERENCE_H

#include "engine/run_state.h"

// Reference mode: every row, slot by slot, draws its alive demes in file order with ranbinom
// and is removed when done; then each alive deme in file order draws its number of new sites
// with ranpoiss and, with a per-site distribution (run->dfe), their coefficients in row order
// (model/dfe.h). s is the step's coefficient of rows without their own; a row with its own selects
// with run->speed times it (site_parent_frequency), and with its own dominance where the table
// keeps one (else dom).
void drift_demes(RunState *run, double s, double dom);
void mutate_demes(RunState *run, double param);

#endif
