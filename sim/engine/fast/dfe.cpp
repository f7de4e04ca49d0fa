#include "engine/fast/dfe.h"

#include "engine/fast/samplers.h"

namespace {

// A site's fast stream as the source of a mixture's draws.
struct FastSource {
  fast::FastStream &stream;
  double uniform() { return stream.uniform(); }
  double gamma(double a) { return fast::gamma(stream, a); }
  double normal() { return fast::normal(stream); }
  double exponential() { return fast::exponential(stream); }
};

}  // namespace

SiteEffect draw_site(const Dfe &dfe, fast::FastStream &stream) { return draw_from(dfe, FastSource{stream}); }
