// Distributions of fitness effects (--dfe DIST): the selection coefficient a new site takes
// when it arises, kept in its row for the rest of the run.
//
// The forms of DIST:
//   fixed                       every site has the run's S (the default)
//   gamma:MEAN,SHAPE            deleterious: s = -X, X gamma-distributed with mean |MEAN| and
//                               shape SHAPE (MEAN may be written negative or positive)
//   neutral:F,gamma:MEAN,SHAPE  with probability F the site is neutral (s = 0), else as gamma
//
// The draws of one new site, after the count of new sites of its deme (scale = |MEAN| / SHAPE):
//   reference mode, from the library's stream: when F > 0 one drand2(), and the site is neutral
//     when it is below F, drawing nothing more; otherwise one rangam(SHAPE) = g, s = -(g * scale).
//     With F = 0 no uniform is drawn.
//   fast mode, from the stream of new site i (0-based among the step's new sites of deme d),
//     keyed (seed, i, gen, kDfePurpose | d): when F > 0 one uniform, the site neutral when it is
//     below F; otherwise one fast::gamma(SHAPE) = g, s = -(g * scale).
// s is a coefficient per generation: a step of k generations selects with k * s (model/selection.h).
// The fast mode's draw is engine/fast/dfe.h.
#ifndef BURDENSIM_MODEL_DFE_H
#define BURDENSIM_MODEL_DFE_H

#include <string>

struct Dfe {
  bool per_site = false;  // false: the fixed form, every site has the run's S
  double neutral = 0;     // F, the share of neutral sites
  double mean = 0;        // |MEAN|
  double shape = 0;       // SHAPE
  double scale = 0;       // |MEAN| / SHAPE, the gamma's scale
};

// The forms of DIST, for messages and the usage text.
extern const char *const kDfeForms;

// ---- Reading ----

// Reads DIST into *out. False with the reason in *message, one line ending in a newline that
// names the option, DIST, what is wrong and the forms.
bool parse_dfe(const std::string &dist, Dfe *out, std::string *message);

// ---- Drawing ----

// The coefficient of one new site from the library's stream (per-site forms only).
double draw_coefficient(const Dfe &dfe);

#endif
