/*
 * Sums the per-site burden terms for one ordered pair of demes, and writes such sums for all
 * ordered pairs of living shown demes. Both directions are computed because the terms treat the
 * two demes differently: frequencies 0.5 and 0.2 give 0.5 * 0.8 = 0.4 one way and 0.2 * 0.5 = 0.1
 * the other.
 */
#include "output/pair_burden.h"

#include <vector>

#include "output/format.h"
#include "output/site_terms.h"

PairBurden pair_burden(const RunState &run, int len, int cj, int ck) {
  const double L = static_cast<double>(len);
  const int N = run.step.size[cj], Nk = run.step.size[ck];
  PairBurden b;
  for (int i = 0; i < run.table.rows; ++i) {
    const int m = run.table.row(i)[cj], mk = run.table.row(i)[ck];
    b.additive += additive_burden_term(m, N, mk, Nk, L);
    b.recessive += recessive_burden_term(m, N, mk, Nk, L);
  }
  return b;
}

void write_pair_burden_header(FILE *out) {
  std::fputs("generation\tpopulation\tagainst\tadditive_burden\trecessive_burden\n", out);
}

void write_pair_burden_rows(FILE *out, const RunParameters &params, const RunState &run) {
  // The shown demes that exist at this step: an unborn one only mirrors its ancestor.
  std::vector<int> living;
  // Looping over shown() on the outside keeps column order, whatever the order of alive.
  for (int d : run.history->shown())
    for (int a : run.step.alive)
      if (a == d) living.push_back(d);
  for (int cj : living)
    for (int ck : living) {
      // Three living demes therefore give six rows, and a single one gives none.
      if (ck == cj) continue;
      const PairBurden b = pair_burden(run, params.len, cj, ck);
      std::fprintf(out, "%d\t%s\t%s\t", run.gen, run.history->name(cj).c_str(), run.history->name(ck).c_str());
      print_number(out, b.additive);
      std::fputc('\t', out);
      print_number(out, b.recessive);
      std::fputc('\n', out);
    }
}
