// The plans of the rows of a chunk that have a frequency of their own, most of them drawn
// by rejection (as a deme's rows held by several of its sources are): their hats worked out
// four rows to a vector straight from the frequencies, in one pass.
#ifndef BURDENSIM_ENGINE_FAST_MIXED_ROWS_H
#define BURDENSIM_ENGINE_FAST_MIXED_ROWS_H

#include "engine/fast/lanes.h"
#include "engine/fast/samplers.h"

namespace fast {

// Where plan_mixed_rows leaves the draws of its rows: the values of those not drawn by
// rejection in out (indexed by row), the rows of the rejection plans (in scratch) listed.
struct OwnDraws {
  int *out;
  int rejected_at[kLaneBatch + 4];  // room for a group's full store past the end
  int rejections = 0;
};

// plan_own_rows(n, p, at, count, streams, scratch), the same plans, for model =
// plan_binomial(n, 0.5): with use_lanes (which needs AVX2) the rejection plans are made here,
// four frequencies at a time, and the other rows are left to plan_own_rows; without, all of
// them are. With draws, the rows' draws are left there too.
void plan_mixed_rows(const BinomialPlan &model, const double *p, const int *at, int count,
                     const BatchStreams &streams, BinomialPlan *scratch, bool use_lanes, OwnDraws *draws = nullptr);

}  // namespace fast

#endif
