// Statistics by class of effect (output/effect_classes.h) and the table OUTFILE.classes.tsv.
#ifndef BURDENSIM_OUTPUT_CLASSES_H
#define BURDENSIM_OUTPUT_CLASSES_H

#include <cstdio>
#include <vector>

#include "engine/run_state.h"
#include "model/parameters.h"
#include "output/effect_classes.h"

// ---- Statistics ----
// The statistics of one class of sites in one deme: all per bp but mean_frequency.
struct ClassStatistics {
  double segregating_sites = 0;  // sites with 0 < m < N
  double pi = 0;                 // as the main table's pi
  double mean_frequency = 0;     // mean m/N over the segregating sites (not a number without any)
  double additive_burden = 0;    // as the main table's, against the same reference deme
  double recessive_burden = 0;
  double load = 0;               // -sum of s (f^2 + 2 f (1 - f) h), each site's own h: expected loss of fitness
};
// Fills out[0 .. kAllSites] with the statistics of shown deme j (0, 1, ... as in the main
// table) per class of classes (one entry a row), every site last.
void class_statistics(const RunParameters &params, const RunState &run, const unsigned char *classes, int j,
                      ClassStatistics *out);

// ---- The table OUTFILE.classes.tsv ----
// Its header line.
void write_class_header(FILE *out);
// Its rows of the current reporting generation: every shown deme, every class, "all" last.
void write_class_rows(FILE *out, const RunParameters &params, const RunState &run, const unsigned char *classes);

#endif
