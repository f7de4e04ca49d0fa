/*
 * Writes a double as text, with one spelling for NaN.
 */
#include "output/format.h"

#include <cmath>

void print_number(FILE *out, double x) {
  if (std::isnan(x))
    std::fputs("nan", out);
  else
    std::fprintf(out, "%.10g", x);
}
