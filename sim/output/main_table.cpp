/*
 * Turns the derived counts in run.table and the deme sizes in run.step.size into text. The
 * statistics are a row in run.out and a shorter line on standard output, and the histogram sorts
 * site frequencies into 100 equal bins. Each call recomputes its figures from the run's current
 * state and keeps nothing for the next. The header and the rows are built separately, so the order
 * of names in one must match the order of values in the other.
 */
#include "output/main_table.h"

#include <cmath>
#include <string>
#include <vector>

#include "output/site_terms.h"
#include "strsubs.h"

namespace {
constexpr int kBins = 100;

std::string group(const char *name, int shown) {
  std::string names;
  for (int j = 0; j < shown; ++j) {
    names += name;
    // The built-in table names population 1's recessive burden "recburd11".
    names += std::string(name) == "recburd" && j == 1 ? "11" : std::to_string(j);
    names += '\t';
  }
  return names;
}
}  // namespace

void write_table_header(FILE *out, int shown) {
  std::string line =
      "seed\tabsolute_gen\tgen_in_past\tspeedup1\tspeedup2\tburnin1\tburnin2\tenddate\t"
      "locus_length_in_bp\tmu\ts\th\ttotmuts\tfixmuts\tsegmuts\t";
  for (const char *name : {"pop", "pi", "theta", "mean", "recburd", "addburd"}) line += group(name, shown);
  // Every name from group() ends in a tab, so the last tab becomes the line end.
  line.back() = '\n';
  std::fputs(line.c_str(), out);
}

// The burdens take in every row of the table, while pi, theta and mean use just the rows that
// segregate in the deme itself (0 < m < N).
void write_statistics(const RunParameters &params, const RunState &run) {
  const std::vector<int> &shown = run.history->shown();
  const int n = static_cast<int>(shown.size());
  std::vector<double> pi(n, 0), theta(n, 0), mean(n, 0), sum(n, 0), recburden(n, 0), addburden(n, 0);
  const double L = static_cast<double>(params.len);
  const DemeTable &t = run.table;
  for (int j = 0; j < n; ++j) {
    const int cj = shown[j], ck = shown[burden_reference(j, n)];
    const int N = run.step.size[cj], Nk = run.step.size[ck];
    const double dN = N, dNk = Nk;
    // 0.577 stands in for Euler's constant in the harmonic number of Watterson's estimator.
    const double theta_term = 1.0 / ((std::log(dN) + 0.577) * L);
    for (int i = 0; i < t.rows; ++i) {
      const int m = t.row(i)[cj], mk = t.row(i)[ck];
      const double dm = m, dmk = mk;
      const double vv = (dm / dN) * (1.0 - dmk / dNk);
      // The product turns negative when mk exceeds Nk while m is positive; the row's counts and
      // sizes are printed and the loop goes on.
      if (vv < 0) std::printf("%d\t%d\t%d\t\t%d\t%d\t%d\t%d\n", run.gen, j, i, m, N, mk, Nk);
      addburden[j] += additive_burden_term(m, N, mk, Nk, L);
      const double gval = recessive_burden_term(m, N, mk, Nk, L);
      if (gval < 0) fatalx("ERROR\n");
      recburden[j] += gval;
      if (m > 0 && m < N) {
        pi[j] += pi_term(m, N, L);
        // The same amount is added per segregating site, so theta is their number divided by (ln N
        // + 0.577) L; for N = 28948 the bracket is about 10.850.
        theta[j] += theta_term;
        mean[j] += dm / dN;
        sum[j] += 1.0;
      }
    }
    mean[j] = mean[j] / sum[j];  // 0/0 when nothing segregates: printed as not-a-number
  }
  const int lastgen = run.history->lastgen();
  std::fprintf(run.out, "%ld\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%3.2lf\t%10.9lf\t%4.3lf\t%lld\t%lld\t%d", run.seed,
               run.gen, run.gen - lastgen, params.speedup1, params.speedup2, -params.burnin1, -params.burnin2,
               lastgen, params.len, params.mu * 100000000, params.s, params.dom, run.totmuts, run.fixedmuts,
               t.rows);
  // A size times the speed-up factor may pass the range of an int: the product is formed in 64 bits.
  for (int j = 0; j < n; ++j) std::fprintf(run.out, "\t%lld", static_cast<long long>(run.step.size[shown[j]]) * run.speed);
  // The order of the header's groups after "pop"; a change here needs the same change in
  // write_table_header.
  for (const std::vector<double> *v : {&pi, &theta, &mean, &recburden, &addburden})
    for (int j = 0; j < n; ++j) std::fprintf(run.out, "\t%10.9lf", (*v)[j]);
  std::fputc('\n', run.out);
  std::printf("%d", run.gen);
  for (int j = 0; j < n; ++j) std::printf("\t%lld", static_cast<long long>(run.step.size[shown[j]]) * run.speed);
  for (const std::vector<double> *v : {&pi, &addburden})
    for (int j = 0; j < n; ++j) std::printf("\t%7.6lf", (*v)[j]);
  std::printf("\n");
}

void write_histogram(const RunState &run) {
  const std::vector<int> &shown = run.history->shown();
  const int n = static_cast<int>(shown.size());
  // Laid out bin by bin: bin b of shown deme j is at b * n + j.
  std::vector<int> hist(static_cast<std::size_t>(kBins) * n, 0), count(n, 0);
  for (int j = 0; j < n; ++j) {
    const int c = shown[j], N = run.step.size[c];
    for (int i = 0; i < run.table.rows; ++i) {
      const int m = run.table.row(i)[c];
      if (m > 0 && m < N) {
        // Truncation picks the bin: m = 5 of N = 200 gives 2.5, so bin 2, printed as 0.02 to 0.03.
        // As m < N, the fixed class never needs a bin 100.
        ++hist[static_cast<std::size_t>(static_cast<int>(m * 100.0 / N)) * n + j];
        ++count[j];
      }
    }
  }
  std::string header = "\nlower\tupper";
  for (int j = 0; j < n; ++j) header += "\tpop" + std::to_string(j);
  header += '\n';
  std::fputs(header.c_str(), run.out);
  for (int b = 0; b < kBins; ++b) {
    std::fprintf(run.out, "%3.2lf\t%3.2lf", b / 100.0, (b + 1) / 100.0);
    // Fractions of the deme's own segregating sites; a deme with none divides 0 by 0 and prints
    // not-a-number.
    for (int j = 0; j < n; ++j)
      std::fprintf(run.out, "\t%6.5lf", static_cast<double>(hist[static_cast<std::size_t>(b) * n + j]) / count[j]);
    std::fputc('\n', run.out);
  }
}
