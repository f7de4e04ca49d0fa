// Distributions of fitness effects (--dfe DIST): the selection coefficient, and where it varies
// the dominance, that a new site takes when it arises, kept in its row for the rest of the run.
//
// The forms of DIST:
//   fixed                       every site has the run's S (the default)
//   gamma:MEAN,SHAPE            deleterious: s = -X, X gamma-distributed with mean |MEAN| and
//                               shape SHAPE (MEAN may be written negative or positive)
//   neutral:F,gamma:MEAN,SHAPE  with probability F the site is neutral (s = 0), else as gamma
//   FILE.yaml or NAME           a mixture of components read from a file (model/dfe_file.h), each with
//                               its own distribution and dominance; NAME one of the shipped files
// The two gamma forms are mixtures too: neutral:F,gamma with F > 0 is a fixed component s = 0 of
// proportion F followed by the gamma, and either gamma form with F = 0 is the gamma alone. Their
// sites have the run's H.
//
// The draws of one new site, after the count of new sites of its deme:
//   when the mixture has more than one component, one uniform u, and the site takes the first
//   component c with u < p_0 + ... + p_c (the last when none is); then that component's deviates:
//     fixed        none: s = value
//     gamma        one gamma deviate g of the shape: s = sign * (g * (|mean| / shape))
//     lognormal    one standard normal deviate z: s = sign * exp(meanlog + sdlog * z)
//     exponential  one unit exponential deviate e: s = sign * (e * |mean|)
//     uniform      one uniform u: s = low + (high - low) * u
//   and the site's dominance is the component's, from its s where it depends on it (no draw).
// Reference mode draws from the library's stream: drand2() for the uniforms, rangam(shape),
// gauss() (whose second deviate of a pair waits for the next lognormal site) and ranexp().
// Fast mode draws new site i (0-based among the step's new sites of deme d) from the stream
// keyed (seed, i, gen, kDfePurpose | d): its uniform(), fast::gamma, fast::normal and
// fast::exponential.
// s is a coefficient per generation: a step of k generations selects with k * s (model/selection.h).
// The fast mode's draw is engine/fast/dfe.h.
#ifndef BURDENSIM_MODEL_DFE_H
#define BURDENSIM_MODEL_DFE_H

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// One component of a mixture: its share of new sites, its distribution of s and its dominance.
struct DfeComponent {
  enum class Distribution { kFixed, kGamma, kLognormal, kExponential, kUniform };
  enum class Dominance { kRun, kConstant, kBreaks, kHs };
  double proportion = 1;
  Distribution distribution = Distribution::kFixed;
  double value = 0;           // fixed: s
  double mean = 0;            // gamma and exponential: the mean, signed as written
  double shape = 0;           // gamma: the shape
  double scale = 0;           // gamma: |mean| / shape
  double meanlog = 0, sdlog = 0;  // lognormal: of ln|s|
  double sign = -1;           // gamma, exponential (the mean's sign) and lognormal: the sign of s
  double low = 0, high = 0;   // uniform: the bounds
  Dominance dominance = Dominance::kRun;  // kRun: the run's H (the gamma forms of the command line)
  double h = 0;                           // kConstant: h
  std::vector<double> breaks, values;     // kBreaks: h = values[i] for breaks[i-1] <= |s| < breaks[i]
  double intercept = 0, rate = 0;         // kHs: h = 1 / (1 / intercept - rate * s)
};

struct Dfe {
  bool per_site = false;  // false: the fixed form, every site has the run's S
  double neutral = 0;     // the gamma forms: F, the share of neutral sites
  double mean = 0;        // the gamma forms: |MEAN|
  double shape = 0;       // the gamma forms: SHAPE
  double scale = 0;       // the gamma forms: |MEAN| / SHAPE, the gamma's scale
  std::vector<DfeComponent> components;  // the mixture, in the order of its draws
  std::vector<double> cumulative;        // p_0 + ... + p_c, summed in order, for the component draw
  // Read from a file: the run's H is not used. With a dominance that varies from site to site
  // (per_site_h) every row keeps its own h; else every site has h.
  bool from_file = false;
  bool per_site_h = false;
  double h = 0;
  std::string source;       // the file as given, or the shipped NAME
  std::string file_name;    // the file read (models/dfe/NAME.yaml for a shipped one)
  std::string sha256;       // of the file's bytes
  std::string description;
  std::vector<std::string> citations;
};

// The forms of DIST, for messages and the usage text.
extern const char *const kDfeForms;
// The largest shape the library's gamma deviate takes.
constexpr double kMaxGammaShape = 1e288;
// The smallest shape taken. A gamma deviate of shape a lies below the smallest double, 2^-1074,
// with probability about e^(-744.4 a) / Gamma(1 + a); the reference deviate puts 1e-20 there,
// the fast one 0. From 0.04 on that is below 1.2e-13, so no run draws enough sites for the two
// modes to part; below it, they would.
constexpr double kMinGammaShape = 0.04;

// ---- Reading ----

// Reads DIST into *out: one of the command line's forms, a shipped NAME or a file (a DIST
// ending in .yaml or .yml, or one with a '/'). False with the reason in *message, one line
// ending in a newline that names the option, DIST and what is wrong.
bool parse_dfe(const std::string &dist, Dfe *out, std::string *message);

// Sets dfe->cumulative from the proportions of its components, summed in order.
void set_cumulative(Dfe *dfe);

// The dominance every site of a run has when rows keep none of their own: a file's one h,
// else the run's H.
inline double run_dominance(const Dfe &dfe, double H) { return dfe.from_file && !dfe.per_site_h ? dfe.h : H; }

// ---- Drawing ----

// What a new site takes: its coefficient and, where rows keep their own, its dominance.
struct SiteEffect {
  double s = 0;
  double h = 0;
  SiteEffect() = default;
  SiteEffect(double coefficient, double dominance = 0) : s(coefficient), h(dominance) {}  // NOLINT: a bare s
};

// The dominance of a site of coefficient s in component c (kRun: 0, not used).
double component_dominance(const DfeComponent &c, double s);

// One new site from the library's stream (per-site forms only).
SiteEffect draw_site(const Dfe &dfe);

// One new site with its draws from source, which gives uniform(), gamma(shape), normal() and
// exponential() deviates: the order of draws above, shared by both modes.
template <class Source>
SiteEffect draw_from(const Dfe &dfe, Source &&source) {
  std::size_t c = 0;
  const std::size_t n = dfe.components.size();
  if (n > 1) {
    const double u = source.uniform();
    while (c + 1 < n && !(u < dfe.cumulative[c])) ++c;
  }
  const DfeComponent &k = dfe.components[c];
  double s = 0;
  switch (k.distribution) {
    case DfeComponent::Distribution::kFixed:
      s = k.value;
      break;
    case DfeComponent::Distribution::kGamma:
      s = k.sign * (source.gamma(k.shape) * k.scale);
      break;
    case DfeComponent::Distribution::kLognormal:
      s = k.sign * std::exp(k.meanlog + k.sdlog * source.normal());
      break;
    case DfeComponent::Distribution::kExponential:
      s = k.sign * (source.exponential() * std::fabs(k.mean));
      break;
    case DfeComponent::Distribution::kUniform:
      s = k.low + (k.high - k.low) * source.uniform();
      break;
  }
  return SiteEffect(s, component_dominance(k, s));
}

#endif
