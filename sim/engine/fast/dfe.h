// The fast mode's draw of a new site's selection coefficient and dominance (the order of its
// draws: model/dfe.h).
#ifndef BURDENSIM_ENGINE_FAST_DFE_H
#define BURDENSIM_ENGINE_FAST_DFE_H

#include "engine/fast/stream.h"
#include "model/dfe.h"

// One new site from its fast stream (per-site forms only).
SiteEffect draw_site(const Dfe &dfe, fast::FastStream &stream);

#endif
