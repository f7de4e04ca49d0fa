// The terms one site adds to the statistics of the tables: diversity and the two burdens.
#ifndef BURDENSIM_OUTPUT_SITE_TERMS_H
#define BURDENSIM_OUTPUT_SITE_TERMS_H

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

#endif
