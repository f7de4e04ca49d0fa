// The number format of the tables written beside OUTFILE.
#ifndef BURDENSIM_OUTPUT_FORMAT_H
#define BURDENSIM_OUTPUT_FORMAT_H

#include <cstdio>

// Prints x with "%.10g", and every not-a-number as "nan": the number format of the tables
// written beside OUTFILE.
void print_number(FILE *out, double x);

#endif
