/*
 * Bins each population's segregating sites by frequency and prints the bins as proportions of that
 * population's own total.
 */
#include "plain/histogram.h"

#include <cstdio>

namespace {
constexpr int kBins = 100;
}

void printhist(int muts, const MutationRow *mat, const int pop[2]) {
  int hist[kBins][2] = {};
  int count[2] = {0, 0};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < muts; ++i) {
      const int m = mat[i][j];
      if (m > 0 && m < pop[j]) {
        // The strict bounds above keep the index within 0 to 99: 999 of 1000 gives 99.9, bin 99.
        ++hist[static_cast<int>(m * 100.0 / pop[j])][j];
        ++count[j];
      }
    }
  }
  std::fputs("\nlower\tupper\tpop0\tpop1\n", fout);
  for (int b = 0; b < kBins; ++b)
    std::fprintf(fout, "%3.2lf\t%3.2lf\t%6.5lf\t%6.5lf\n", b / 100.0, (b + 1) / 100.0,
                 static_cast<double>(hist[b][0]) / count[0], static_cast<double>(hist[b][1]) / count[1]);
}
