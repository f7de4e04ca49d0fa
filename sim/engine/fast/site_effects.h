// The new sites of a step under a distribution of fitness effects, many at once: their
// streams' blocks side by side and their deviates stage by stage over the batch, each site
// with the values draw_site gives it.
#ifndef BURDENSIM_ENGINE_FAST_SITE_EFFECTS_H
#define BURDENSIM_ENGINE_FAST_SITE_EFFECTS_H

#include <cstdint>

#include "engine/fast/stream.h"
#include "model/dfe.h"

namespace fast {

// The streams of a run of new sites: site i of the run is new site first + i of the step's
// new sites of one deme, FastStream(seed, first + i, step, purpose).
struct SiteStreams {
  std::uint64_t seed;
  std::uint32_t first, step, purpose;
};

// out[i] = draw_site(dfe, stream of site i) for i < n (per-site forms only).
//
// With batched, the sites are drawn 64 at a time: the blocks of their streams side by side
// (in AVX2 lanes where the processor has them), then each deviate's arithmetic over all
// sites that are at it, in the scalar samplers' order of draws and operations, the rejected
// draws going round again; libm forms every logarithm and exponential the scalar samplers
// form; a gamma trial that is rejected draws on by fast::gamma from where it ended. Without
// batched (or without AVX2) every site is draw_site's.
void draw_sites(const Dfe &dfe, const SiteStreams &streams, int n, SiteEffect *out, bool batched);

}  // namespace fast

#endif
