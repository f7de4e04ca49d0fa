#include "model/selection.h"

double selected_frequency(double p, double s, double h) {
  const double q = 1.0 - p;
  const double hom = p * p * (1.0 + s);
  const double het = 1.0 + h * s;
  return (hom + p * q * het) / (hom + 2.0 * p * q * het + q * q);
}

double site_selected_frequency(double p, double s, double h) {
  if (p == 1.0) return 1.0;
  // Each genotype's coefficient on its own: h*s from the untruncated s. With h = 0 the
  // heterozygote is unaffected whatever s is (h * s would be 0 * inf for an infinite s).
  const double hs = h == 0.0 ? 0.0 : h * s;
  const double q = 1.0 - p;
  const double hom = p * p * (1.0 + (s < -1.0 ? -1.0 : s));
  const double het = 1.0 + (hs < -1.0 ? -1.0 : hs);
  return (hom + p * q * het) / (hom + 2.0 * p * q * het + q * q);
}
