/*
 * Sums per-site terms over the whole table, once for each population j with k as the other one,
 * then writes a row to fout and a summary to standard output. The burden sums take every row,
 * while diversity and mean frequency take only the sites segregating in j.
 */
#include "plain/statistics.h"

#include <cmath>
#include <cstdio>

#include "strsubs.h"

void calcstats(long x, int gen, int speedup1, int speedup2, int burnin1, int burnin2, int lastgen,
               double mu, double s, double dom, const MutationRow *mat, const int pop[2], int muts,
               int len, int speed) {
  double pi[2] = {0, 0}, theta[2] = {0, 0}, mean[2] = {0, 0}, sum[2] = {0, 0};
  double recburden[2] = {0, 0}, addburden[2] = {0, 0};
  const double L = static_cast<double>(len);

  for (int j = 0; j < 2; ++j) {
    const int k = 1 - j;
    const int N = pop[j], Nk = pop[k];
    const double dN = N, dNk = Nk;
    // 0.577 stands in for Euler's constant in the harmonic number of Watterson's estimator.
    const double theta_term = 1.0 / ((std::log(dN) + 0.577) * L);
    for (int i = 0; i < muts; ++i) {
      const int m = mat[i][j], mk = mat[i][k];
      const double dm = m, dmk = mk;
      const double vv = (dm / dN) * (1.0 - dmk / dNk);
      // Negative when mk exceeds Nk and m is above 0: mk = 12 of Nk = 10 makes the second factor
      // -0.2.
      if (vv < 0) std::printf("%d\t%d\t%d\t\t%d\t%d\t%d\t%d\n", gen, j, i, m, N, mk, Nk);
      addburden[j] += (dm / dN) * (1.0 - dmk / dNk) / L;
      // Chance that two chromosomes drawn from j without replacement both carry the site, times
      // the chance that two from k do not both carry it; m = 1 gives 0.
      const double gval = (dm * static_cast<double>(m - 1) / (dN * static_cast<double>(N - 1))) *
                          (1.0 - dmk * static_cast<double>(mk - 1) / (dNk * static_cast<double>(Nk - 1))) / L;
      if (gval < 0) fatalx("ERROR\n");
      recburden[j] += gval;
      if (m > 0 && m < N) {
        // Chance that two distinct chromosomes differ, per unit of length: m = 1 of N = 4 gives
        // 2*1*3/(4*3) = 0.5, then divided by L.
        pi[j] += 2.0 * dm * static_cast<double>(N - m) / (dN * static_cast<double>(N - 1) * L);
        theta[j] += theta_term;
        mean[j] += dm / dN;
        sum[j] += 1.0;
      }
    }
    mean[j] = mean[j] / sum[j];  // 0/0 when nothing segregates: printed as not-a-number
  }

  std::fprintf(fout,
               "%ld\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%3.2lf\t%10.9lf\t%4.3lf\t%lld\t%lld\t%d\t%d\t%d\t"
               "%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\t%10.9lf\n",
               x, gen, gen - lastgen, speedup1, speedup2, -burnin1, -burnin2, lastgen, len, mu * 100000000,
               s, dom, totmuts, fixedmuts, muts, pop[0] * speed, pop[1] * speed, pi[0], pi[1], theta[0],
               theta[1], mean[0], mean[1], recburden[0], recburden[1], addburden[0], addburden[1]);
  std::printf("%d\t%d\t%d\t%7.6lf\t%7.6lf\t%7.6lf\t%7.6lf\n", gen, pop[0] * speed, pop[1] * speed, pi[0],
              pi[1], addburden[0], addburden[1]);
}
