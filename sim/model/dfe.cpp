#include "model/dfe.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gauss.h"
#include "gds.h"
#include "model/dfe_file.h"

const char *const kDfeForms =
    "fixed, gamma:MEAN,SHAPE, neutral:F,gamma:MEAN,SHAPE, FILE.yaml or NAME (burdensim --dfe list)";

namespace {

struct Reader {
  const std::string &dist;
  std::string *message;

  bool fail(const std::string &why) const {
    *message = "option --dfe '" + dist + "': " + why + " (the forms are " + kDfeForms + ")\n";
    return false;
  }
  // One named number of the distribution.
  bool number(const char *name, const std::string &text, double *out) const {
    const std::string problem = number_problem(text, out);
    return problem.empty() || fail(std::string(name) + " '" + text + "' " + problem);
  }
};

// "MEAN,SHAPE" of a gamma form.
bool read_gamma(const Reader &r, const std::string &rest, Dfe *out) {
  const std::size_t comma = rest.find(',');
  if (comma == std::string::npos) return r.fail("gamma needs two numbers, MEAN,SHAPE");
  const std::string mean = rest.substr(0, comma), shape = rest.substr(comma + 1);
  if (shape.find(',') != std::string::npos)
    return r.fail("gamma takes two numbers, MEAN,SHAPE, but more follow");
  double m = 0, a = 0;
  if (!r.number("MEAN", mean, &m) || !r.number("SHAPE", shape, &a)) return false;
  if (m == 0) return r.fail("MEAN must not be 0");
  if (!(a > 0)) return r.fail("SHAPE '" + shape + "' must be positive");
  if (a > kMaxGammaShape) return r.fail("SHAPE '" + shape + "' must be at most 1e288");
  const double scale = std::fabs(m) / a;
  if (!std::isfinite(scale)) return r.fail("MEAN '" + mean + "' over SHAPE '" + shape + "' is not a finite scale");
  if (a < kMinGammaShape)
    return r.fail("SHAPE '" + shape + "' must be at least 0.04 (below it the gamma's deviates fall below the "
                  "smallest double too often)");
  out->per_site = true;
  out->mean = std::fabs(m);
  out->shape = a;
  out->scale = scale;
  return true;
}

bool starts_with(const std::string &text, const char *prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ends_with(const std::string &text, const char *suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The mixture of a gamma form: a neutral component of proportion F when F > 0, then the gamma;
// their sites have the run's H.
void gamma_form_components(Dfe *dfe) {
  DfeComponent gamma;
  gamma.distribution = DfeComponent::Distribution::kGamma;
  gamma.mean = -dfe->mean;
  gamma.shape = dfe->shape;
  gamma.scale = dfe->scale;
  gamma.proportion = 1.0 - dfe->neutral;
  if (dfe->neutral > 0) {
    DfeComponent neutral;
    neutral.proportion = dfe->neutral;
    dfe->components.push_back(neutral);
  }
  dfe->components.push_back(gamma);
  set_cumulative(dfe);
}

// The library's stream as the source of a mixture's draws.
struct ReferenceSource {
  double uniform() { return drand2(); }
  double gamma(double a) { return rangam(a); }
  double normal() { return gauss(); }
  double exponential() { return ranexp(); }
};

}  // namespace

bool parse_dfe(const std::string &dist, Dfe *out, std::string *message) {
  const Reader r{dist, message};
  Dfe dfe;
  if (dist == "fixed") {
    *out = dfe;
    return true;
  }
  if (starts_with(dist, "gamma:")) {
    if (!read_gamma(r, dist.substr(6), &dfe)) return false;
  } else if (starts_with(dist, "neutral:")) {
    const std::string rest = dist.substr(8);
    const std::size_t comma = rest.find(',');
    if (comma == std::string::npos || !starts_with(rest.substr(comma + 1), "gamma:"))
      return r.fail("neutral:F must be followed by ,gamma:MEAN,SHAPE");
    const std::string share = rest.substr(0, comma);
    if (!r.number("F", share, &dfe.neutral)) return false;
    if (!(dfe.neutral >= 0 && dfe.neutral <= 1)) return r.fail("F '" + share + "' must lie between 0 and 1");
    if (!read_gamma(r, rest.substr(comma + 1 + 6), &dfe)) return false;
  } else if (ends_with(dist, ".yaml") || ends_with(dist, ".yml") || dist.find('/') != std::string::npos) {
    std::string problem;
    if (!load_dfe_file(dist, &dfe, &problem)) {
      *message = "option --dfe '" + dist + "': " + problem + "\n";
      return false;
    }
  } else {
    std::string problem;
    if (!load_shipped_dfe(dist, &dfe, &problem)) {
      if (!problem.empty()) {
        *message = "option --dfe '" + dist + "': " + problem + "\n";
        return false;
      }
      return r.fail("unknown form");
    }
  }
  if (!dfe.from_file) gamma_form_components(&dfe);
  dfe.source = dist;
  *out = dfe;
  return true;
}

void set_cumulative(Dfe *dfe) {
  dfe->cumulative.clear();
  double sum = 0;
  for (const DfeComponent &c : dfe->components) {
    sum += c.proportion;
    dfe->cumulative.push_back(sum);
  }
}

double component_dominance(const DfeComponent &c, double s) {
  switch (c.dominance) {
    case DfeComponent::Dominance::kRun:
      return 0;
    case DfeComponent::Dominance::kConstant:
      return c.h;
    case DfeComponent::Dominance::kBreaks: {
      // The number of breaks at or below |s| is the index of its value.
      const double a = std::fabs(s);
      std::size_t i = 0;
      while (i < c.breaks.size() && c.breaks[i] <= a) ++i;
      return c.values[i];
    }
    case DfeComponent::Dominance::kHs:
      return 1.0 / (1.0 / c.intercept - c.rate * s);
  }
  return 0;
}

SiteEffect draw_site(const Dfe &dfe) { return draw_from(dfe, ReferenceSource{}); }
