// Discrete sampling and permutations on the one stream.
//
// randis: inversion of a probability table (one drand2); ransamp: randis per draw from the
// weights sorted largest first. pick2: two raw values reduced mod n, again until distinct.
// ranperm: the shuffle from the top, one raw value a position. ewens: the Chinese
// restaurant process (one drand2 an item, and a ranmod when it joins a class).
// ranmultinom: one ranbinom a category; randirichlet: one rangam a positive weight;
// randirmult: both. ranhprob: the hypergeometric by rejection from a flat-topped envelope
// with exponential tails (raw-value uniforms, ranexp in the tails, a ranmod for the side).
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gds.h"
#include "gds/gamma_limits.h"
#include "internal/alloc.h"
#include "internal/caches.h"
#include "internal/stream.h"
#include "sortit.h"
#include "statsubs.h"
#include "vsubs.h"
#include "strsubs.h"

namespace {

// Calls of randis in this process; only the first exhausted table prints the long report.
int nfirst = 0;

// One raw value as a uniform in [0, 1): the coarse part of drand2.
double rawuniform() { return burden::coarse_part(burden::raw_random()); }

}  // namespace

int burden::randis_calls() { return nfirst; }

void burden::set_randis_calls(int n) { nfirst = n; }

extern "C" int randis(double *a, int n) {
  if (n < 1) fatalx("(randis) bad parameter: %d\n", n);
  ++nfirst;
  double t = drand2();
  for (int i = 0; i < n; ++i) {
    t -= a[i];
    if (t <= 0.0) return i;
  }
  // A not-a-number in the table leaves no entry that the uniform could fall in.
  for (int i = 0; i < n; ++i)
    if (std::isnan(a[i])) fatalx("(randis) bad probability at %d: %9.3f\n", i, a[i]);
  // The table sums to less than the uniform (rounding, or a caller's fault).
  if (nfirst == 1) {
    std::printf("pos t: %15.9f\n", t);
    for (int i = 0; i < n; ++i) std::printf("zzrand %4d %9.3f\n", i, a[i]);
  }
  std::printf("probable bug (randis)\n");
  printmat(a, 1, n);
  return n - 1;
}

extern "C" void ransamp(int *samp, int nsamp, double *p, int plen) {
  if (plen <= 1) {
    ivzero(samp, nsamp);
    return;
  }
  const double y = asum(p, plen);
  if (!(y > 0.0) || std::isinf(y)) fatalx("(ransamp) bad weights: sum %9.3f\n", y);
  double *px = burden::zalloc<double>(plen);
  int *indx = burden::zalloc<int>(plen);
  // Negated so that the ascending sort puts the largest weights first.
  vst(px, p, -1.0 / y, plen);
  sortit(px, indx, plen);
  vst(px, px, -1.0, plen);
  for (int i = 0; i < nsamp; ++i) {
    const int j = randis(px, plen);
    samp[i] = indx[j];
  }
  std::free(px);
  std::free(indx);
}

extern "C" void pick2(int n, int *k1, int *k2) {
  if (n <= 1) fatalx("bad pick2 call\n");
  long l1 = 0;
  long l2 = 0;
  do {
    l1 = burden::raw_random();
    l2 = burden::raw_random();
    l1 = l1 % n;
    l2 = l2 % n;
  } while (l1 == l2);
  *k1 = static_cast<int>(l1);
  *k2 = static_cast<int>(l2);
}

extern "C" void ranperm(int *a, int n) {
  for (int l = n; l >= 2; --l) {
    const long r = burden::raw_random();
    const int k = static_cast<int>(r % l);
    const int t = a[l - 1];
    a[l - 1] = a[k];
    a[k] = t;
  }
}

extern "C" int ewens(int *a, int n, double theta) {
  if (!(theta >= 0.0) || std::isinf(theta)) fatalx("(ewens) bad parameter: %9.3f\n", theta);
  if (n <= 0) return 0;
  int maxcat = 1;
  a[0] = 1;
  for (int i = 1; i < n; ++i) {
    const double t = theta / (i + theta);  // item i opens a new class
    const double x = drand2();
    if (x > t) {
      const int k = ranmod(i);
      a[i] = a[k];
    } else {
      ++maxcat;
      a[i] = maxcat;
    }
  }
  return maxcat;
}

extern "C" void ranmultinom(int *samp, int n, double *p, int len) {
  if (n < 0 || len < 0) fatalx("(ranmultinom) bad parameters: %d %d\n", n, len);
  if (len == 0) return;
  ivzero(samp, len);
  // Category k takes a binomial share of the trials left, with its weight renormalised
  // over the categories from k on; the last category takes what remains.
  for (int k = 0; n > 0; ++k) {
    if (k == len - 1) {
      samp[k] = n;
      return;
    }
    const int rest = len - k;
    double *pp = burden::zalloc<double>(rest);
    copyarr(p + k, pp, rest);
    bal1(pp, rest);
    const int x = ranbinom(n, pp[0]);
    std::free(pp);
    samp[k] = x;
    n -= x;
  }
}

extern "C" void randirichlet(double *x, double *pp, int n) {
  for (int i = 0; i < n; ++i) {
    if (std::isnan(pp[i]) || pp[i] > burden::kMaxGammaShape)
      fatalx("(randirichlet) bad parameter at %d: %9.3f\n", i, pp[i]);
  }
  vzero(x, n);
  for (int i = 0; i < n; ++i) {
    if (pp[i] > 0.0) x[i] = rangam(pp[i]);
  }
  bal1(x, n);
}

extern "C" void randirmult(double *pp, int *aa, int len, int m) {
  if (len < 0 || m < 0) fatalx("(randirmult) bad parameters: %d %d\n", len, m);
  if (len == 0) return;
  if (len == 1) {
    aa[0] = m;
    return;
  }
  double *x = burden::zalloc<double>(len);
  randirichlet(x, pp, len);
  ranmultinom(aa, m, x, len);
  std::free(x);
}

extern "C" int ranhprob(int n, int a, int m) {
  // The mode's n + 2 must fit an int.
  if (n < 0 || a < 0 || a > n || m < 0 || m > n || n > INT_MAX - 2)
    fatalx("(ranhprob) bad parameters: %d %d %d\n", n, a, m);
  // Rejection from an envelope that is flat out to w/pm on both sides of the mode and
  // falls off exponentially beyond.
  const int mode = modehprob(n, a, m);
  const double logpm = loghprob(n, a, m, mode);
  const double pm = std::exp(logpm);
  const double w = 1.0 + pm;
  for (;;) {
    const double ru = rawuniform();
    double rw = rawuniform();
    double y = 0.0;
    if (ru <= w / (1.0 + w)) {
      y = (rawuniform() * w) / pm;
    } else {
      y = (ranexp() + w) / pm;
    }
    int x = nnint(y);
    if (ranmod(2) == 0) x = -x;
    const int k = mode + x;
    // Outside the support: k marked among m drawn needs k <= m and m - k <= n - a.
    if (k < 0 || k > a || k > m || m - k > n - a) continue;
    const double rat = std::exp(loghprob(n, a, m, k) - logpm);
    const double env = std::exp(w - pm * y);
    rw = rw * (env < 1.0 ? env : 1.0);
    if (rat >= rw) return k;
  }
}
