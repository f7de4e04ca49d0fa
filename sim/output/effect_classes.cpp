/*
 * Turns selection coefficients into class indices, which also select the printed names.
 */
#include "output/effect_classes.h"

#include <cmath>

namespace {
// The order must follow the class constants, since the index is used directly.
const char *const kClassNames[kEffectClasses + 1] = {"<1", "1-10", "10-100", ">=100", "neutral", "beneficial", "all"};
}  // namespace

int effect_class(double scaled_effect) {
  // A bound belongs to the class above it: exactly 10 gives class 2.
  if (scaled_effect < 1) return 0;
  if (scaled_effect < 10) return 1;
  if (scaled_effect < 100) return 2;
  return 3;
}

int site_class(double s, double two_n) {
  if (s == 0) return kNeutralSites;
  if (s > 0) return kBeneficialSites;
  return effect_class(two_n * std::fabs(s));
}

const char *effect_class_name(int c) { return kClassNames[c]; }

void classify_rows(const DemeTable &t, double s, double ancestral, std::vector<unsigned char> *classes) {
  classes->resize(static_cast<std::size_t>(t.rows));
  // With ancestral = 10000, s = -0.002 scales to 40, class 2.
  const double two_n = 2.0 * ancestral;
  for (int i = 0; i < t.rows; ++i)
    (*classes)[i] = static_cast<unsigned char>(site_class(row_coefficient(t, i, s), two_n));
}
