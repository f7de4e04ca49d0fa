#include <cmath>
#include <cstdlib>

#include "internal/alloc.h"
#include "statsubs.h"
#include "strsubs.h"
#include "vsubs.h"

namespace {

// The delete-m jackknife for blocks of unequal size, over every block given.
void weightjackx(double *est, double *sig, double mean, double *jmean, double *jwt, int g) {
  if (g <= 1) fatalx("(weightjack) number of blocks <= 1\n");
  double *tdiff = burden::zalloc<double>(g);
  double *xn = burden::zalloc<double>(g);
  double *h = burden::zalloc<double>(g);
  double *xtau = burden::zalloc<double>(g);
  double *hm1 = burden::zalloc<double>(g);

  const double total = asum(jwt, g);
  vsp(tdiff, jmean, -mean, g);
  vst(tdiff, tdiff, -1.0, g);
  const double jackest = vdot(jwt, jmean, g) / total + asum(tdiff, g);

  vclear(xn, total, g);
  vvd(h, xn, jwt, g);
  for (int i = 0; i < g; ++i) {
    xtau[i] = h[i] * mean - (h[i] - 1.0) * jmean[i];  // pseudo-value of block i
  }
  for (int i = 0; i < g; ++i) {
    const double y = xtau[i] - jackest;
    xtau[i] = y * y;
    hm1[i] = h[i] - 1.0;
  }
  vvd(xtau, xtau, hm1, g);  // a block holding all the weight ends the process here
  const double yvar = asum(xtau, g) / g;

  *est = jackest;
  *sig = 0.0;
  if (yvar > 0.0) *sig = std::sqrt(yvar);

  std::free(tdiff);
  std::free(xn);
  std::free(h);
  std::free(xtau);
  std::free(hm1);
}

constexpr int kMaxPop = 20;       // populations 0 .. 19
constexpr int kMaxFactors = 30;   // 2^ndsize subsets must fit in an int
constexpr double kNoEstimate = -10000.0;

}  // namespace

extern "C" void weightjack(double *est, double *sig, double mean, double *jmean, double *jwt, int g) {
  // A negative count keeps no block and so reaches the block-count message.
  const int cap = g > 0 ? g : 0;
  double *jjmean = burden::zalloc<double>(cap);
  double *jjwt = burden::zalloc<double>(cap);
  int n = 0;
  for (int i = 0; i < g; ++i) {
    if (jwt[i] < 1.0e-6) continue;
    jjmean[n] = jmean[i];
    jjwt[n] = jwt[i];
    ++n;
  }
  weightjackx(est, sig, mean, jjmean, jjwt, n);
  std::free(jjmean);
  std::free(jjwt);
}

extern "C" double unbiasedest(int *ndx, int ndsize, int **counts) {
  // The per-population and per-subset tables below are sized by these limits.
  if (ndsize < 1 || ndsize > kMaxFactors) fatalx("(unbiasedest) bad number of factors %d\n", ndsize);
  for (int k = 0; k < ndsize; ++k) {
    if (ndx[k] < 0 || ndx[k] >= kMaxPop) fatalx("(unbiasedest) bad population index %d\n", ndx[k]);
  }
  int popmax = 0;
  ivmaxmin(ndx, ndsize, &popmax, nullptr);

  int *tcounts = burden::zalloc<int>(popmax + 1);
  for (int j = 0; j <= popmax; ++j) tcounts[j] = counts[j][0] + counts[j][1];

  // xmomest[j][k]: unbiased estimate of p_j^k from the falling factorials of the counts.
  double **xmomest = initarray_2Ddouble(popmax + 1, ndsize + 1, 0.0);
  for (int j = 0; j <= popmax; ++j) {
    xmomest[j][0] = 1.0;
    for (int k = 1; k <= ndsize; ++k) {
      const double xtop = ifall(counts[j][0], k);
      const double xbot = ifall(tcounts[j], k);
      xmomest[j][k] = (xbot <= 0.1) ? kNoEstimate : xtop / xbot;
    }
  }

  // One monomial per subset of the factors: bit k set means factor k takes ndx[k].
  double yest = 0.0;
  int popind[kMaxPop];
  const int nsubsets = 1 << ndsize;
  for (int n = 0; n < nsubsets; ++n) {
    for (int j = 0; j <= popmax; ++j) popind[j] = 0;
    for (int k = 0; k < ndsize; ++k) {
      const int pop = ((n >> k) & 1) ? ndx[k] : 0;
      ++popind[pop];
    }
    double yp = 1.0;
    for (int j = 0; j <= popmax; ++j) {
      double y = xmomest[j][popind[j]];
      if (y < -1.0) {
        free2D(&xmomest, popmax + 1);
        std::free(tcounts);
        return kNoEstimate;
      }
      if (j > 0 && (popind[j] % 2) == 1) y = -y;
      yp = yp * y;
    }
    yest = yest + yp;
  }
  if (std::fabs(yest) >= 100.0) yest = kNoEstimate;

  free2D(&xmomest, popmax + 1);
  std::free(tcounts);
  return yest;
}

namespace {
constexpr double kPi = 3.141592653589793;
}

extern "C" void calcfc(double *c, int g, double rho) {
  if (g <= 0) return;
  // l[k] are the eigenvalues of the circulant; d[k] those of its inverse square root.
  double *l = burden::zalloc<double>(g);
  double *d = burden::zalloc<double>(g);
  for (int k = 0; k < g; ++k) {
    l[k] = (rho + rho) * std::cos(((kPi + kPi) * k) / g) + 1.0;
    // Without a positive eigenvalue the matrix has no inverse square root.
    if (l[k] <= 0.0) fatalx("(calcfc) bad parameters: g %d rho %g\n", g, rho);
    d[k] = 1.0 / std::sqrt(l[k]);
  }
  for (int i = 0; i < g; ++i) {
    double sum = 0.0;
    for (int k = 0; k < g; ++k) sum += d[k] * std::cos((((kPi + kPi) * k) * i) / g);
    c[i] = sum;
  }
  const double scale = 1.0 / g;
  for (int i = 0; i < g; ++i) c[i] = c[i] * scale;
  std::free(l);
  std::free(d);
}

extern "C" void circconv(double *jp, double *c, double *jmean, int g) {
  if (g <= 0) return;
  // c twice in a row, so that ww[g + i - k] is c[(i - k) mod g]; the result is gathered
  // apart and copied out, so jp may be the same array as jmean or c.
  double *ww = burden::zalloc<double>(2 * g);
  double *out = burden::zalloc<double>(g);
  copyarr(c, ww, g);
  copyarr(c, ww + g, g);
  for (int i = 0; i < g; ++i) {
    double sum = 0.0;
    for (int k = 0; k < g; ++k) sum += ww[g + i - k] * jmean[k];
    out[i] = sum;
  }
  copyarr(out, jp, g);
  std::free(ww);
  std::free(out);
}
