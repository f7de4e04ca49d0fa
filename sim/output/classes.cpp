/*
 * Sums the rows of the deme table into totals per class of effect, one shown deme at a time, and
 * prints them as tab-separated lines. The caller passes one class index a row, taken from the same
 * table, because both are indexed by the same row number. The array of totals is reused from deme
 * to deme, so class_statistics resets it before adding.
 */
#include "output/classes.h"

#include <cmath>

#include "output/format.h"
#include "output/site_terms.h"

void class_statistics(const RunParameters &params, const RunState &run, const unsigned char *classes, int j,
                      ClassStatistics *out) {
  const std::vector<int> &shown = run.history->shown();
  const int n = static_cast<int>(shown.size());
  const int cj = shown[j], ck = shown[burden_reference(j, n)];
  const int N = run.step.size[cj], Nk = run.step.size[ck];
  const double L = static_cast<double>(params.len), dN = N, run_h = run_dominance(run.dfe, params.dom);
  const DemeTable &t = run.table;
  double segregating[kEffectClasses + 1] = {};
  for (int c = 0; c <= kAllSites; ++c) out[c] = ClassStatistics();
  // Every class in row order, as the main table adds its rows: "all" gets the main table's sums.
  for (int i = 0; i < t.rows; ++i) {
    const int m = t.row(i)[cj], mk = t.row(i)[ck];
    const double add = additive_burden_term(m, N, mk, Nk, L), rec = recessive_burden_term(m, N, mk, Nk, L);
    // With s = -0.1, h = 0.5 and f = 0.25 the load below is 0.1 * (0.0625 + 0.1875) = 0.025,
    // divided by L.
    const double f = m / dN, s = row_coefficient(t, i, params.s), h = t.dom != nullptr ? t.dom[i] : run_h;
    // Negating s rather than the sum keeps an empty class's load at +0.
    const double load = -s * (f * f + 2.0 * f * (1.0 - f) * h) / L;
    // A row lost or fixed in this deme still reaches the burden and load sums; pi, the count and
    // the mean frequency skip it.
    const bool segregates = m > 0 && m < N;
    const double pi = segregates ? pi_term(m, N, L) : 0.0;
    // Each row is added twice, so its own class must be below kAllSites or "all" would count it
    // double.
    for (const int c : {static_cast<int>(classes[i]), kAllSites}) {
      ClassStatistics &o = out[c];
      o.additive_burden += add;
      o.recessive_burden += rec;
      o.load += load;
      if (segregates) {
        o.pi += pi;
        o.mean_frequency += f;
        segregating[c] += 1.0;
      }
    }
  }
  for (int c = 0; c <= kAllSites; ++c) {
    out[c].segregating_sites = segregating[c] / L;
    // Until here mean_frequency holds a sum, which the raw count divides, not the per-bp value.
    out[c].mean_frequency = segregating[c] > 0 ? out[c].mean_frequency / segregating[c] : NAN;
  }
}

void write_class_header(FILE *out) {
  std::fputs("generation\tpopulation\tclass\tsegregating_sites\tpi\tmean_frequency\tadditive_burden\t"
             "recessive_burden\tload\n",
             out);
}

void write_class_rows(FILE *out, const RunParameters &params, const RunState &run, const unsigned char *classes) {
  ClassStatistics stats[kEffectClasses + 1];
  const int shown = static_cast<int>(run.history->shown().size());
  for (int j = 0; j < shown; ++j) {
    class_statistics(params, run, classes, j, stats);
    for (int c = 0; c <= kAllSites; ++c) {
      const ClassStatistics &s = stats[c];
      std::fprintf(out, "%d\t%s\t%s", run.gen, run.history->name(run.history->shown()[j]).c_str(),
                   effect_class_name(c));
      for (const double x : {s.segregating_sites, s.pi, s.mean_frequency, s.additive_burden, s.recessive_burden, s.load}) {
        std::fputc('\t', out);
        print_number(out, x);
      }
      std::fputc('\n', out);
    }
  }
}
