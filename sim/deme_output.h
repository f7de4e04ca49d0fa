// The output table of a run that follows a history: one column group per deme that exists at
// the present (history.shown()), numbered 0, 1, ... in file order. With two demes every byte is
// that of the built-in run (whose 25th column name reads "recburd11").
#ifndef BURDENSIM_DEME_OUTPUT_H
#define BURDENSIM_DEME_OUTPUT_H

#include "cli.h"
#include "run_state.h"

// The header line of the table.
void write_table_header(FILE *out, int shown);

// The deme against which the burden of shown deme j is measured: shown deme 1 for deme 0, else
// deme 0 (so each of two demes is measured against the other; a lone deme against itself).
inline int burden_reference(int j, int shown) { return j == 0 ? (shown > 1 ? 1 : 0) : 0; }

// The terms one site adds to the statistics of a deme, per bp of a locus of L bp: m of the
// deme's N copies carry the derived allele, mk of the Nk copies of its reference deme.
// Additive burden: f * (1 - f_reference).
inline double additive_burden_term(int m, int N, int mk, int Nk, double L) {
  const double dm = m, dN = N, dmk = mk, dNk = Nk;
  return (dm / dN) * (1.0 - dmk / dNk) / L;
}
// Recessive burden: P(two distinct copies both derived) * P(two distinct reference copies not
// both derived).
inline double recessive_burden_term(int m, int N, int mk, int Nk, double L) {
  const double dm = m, dN = N, dmk = mk, dNk = Nk;
  return (dm * static_cast<double>(m - 1) / (dN * static_cast<double>(N - 1))) *
         (1.0 - dmk * static_cast<double>(mk - 1) / (dNk * static_cast<double>(Nk - 1))) / L;
}
// Nucleotide diversity of a segregating site: the unbiased heterozygosity 2m(N - m)/(N(N - 1)).
inline double pi_term(int m, int N, double L) {
  const double dm = m, dN = N;
  return 2.0 * dm * static_cast<double>(N - m) / (dN * static_cast<double>(N - 1) * L);
}

// One statistics row to run.out and the summary line to standard output, over the shown demes.
// Ends the run with "ERROR" if a recessive-burden term is negative.
void write_statistics(const RunParameters &params, const RunState &run);

// The frequency histogram of every shown deme, appended after the last generation.
void write_histogram(const RunState &run);

#endif
