// Deviates built on the normal one: correlated normal vectors, Wishart matrices,
// Student's t, a normal truncated to one tail, and a power-law deviate.
//
// genmultgauss: gauss() per element, then the Cholesky factor of the covariance.
// raninvwis: a Wishart matrix from gauss() deviates. rant: gauss() over the root of a
// scaled rangam. rantruncnorm: inversion of the normal tail (one drand2). samppow:
// inversion of a power law on an interval (one drand2).
#include <cmath>
#include <cstdlib>

#include "gauss.h"
#include "gds.h"
#include "gds/gamma_limits.h"
#include "internal/alloc.h"
#include "linsubs.h"
#include "statsubs.h"
#include "strsubs.h"
#include "vsubs.h"
#include "vsubs/counts.h"

extern "C" {

void genmultgauss(double *rvec, int num, int n, double *covar) {
  const int count = burden::checked_count(num, n, "genmultgauss");
  double *cf = burden::zalloc<double>(burden::element_count(n, n, "genmultgauss"));
  cholesky(cf, covar, n);
  transpose(cf, cf, n, n);
  gaussa(rvec, count);
  // Row r of the result is L times row r of the deviates.
  mulmat(rvec, rvec, cf, num, n, n);
  free(cf);
}

double raninvwis(double *wis, int t, int d, double *s) {
  if (t < d) fatalx("(raninvwis) d.o.f. too small %d %d\n", t, d);
  const int dd = burden::checked_count(d, d, "raninvwis");
  double *b = burden::zalloc<double>(dd);
  double *n = burden::zalloc<double>(dd);
  double *cf = burden::zalloc<double>(dd);
  double *ww = burden::zalloc<double>(dd);
  double *v = burden::zalloc<double>(d);

  // Bartlett: chi-squares on the diagonal, normals below it; row by row, the
  // chi-square of a row before its normals.
  for (int i = 0; i < d; ++i) {
    v[i] = ranchi(t - i);
    for (int j = 0; j < i; ++j) {
      const double z = gauss();
      n[i * d + j] = z;
      n[j * d + i] = z;
    }
  }

  // b = A A^T for the lower-triangular A with sqrt(v) on its diagonal and n below it:
  // a Wishart deviate with identity scale.
  if (d > 0) b[0] = v[0];
  for (int j = 1; j < d; ++j) {
    b[j] = std::sqrt(v[0]) * n[j];
    b[j * d] = b[j];
  }
  for (int j = 1; j < d; ++j) {
    b[j * d + j] = v[j] + asum2(n + j * d, j);
    for (int i = 1; i < j; ++i) {
      const double y = std::sqrt(v[i]) * n[i * d + j] + vdot(n + i * d, n + j * d, i);
      b[i * d + j] = y;
      b[j * d + i] = y;
    }
  }

  // wis = L b L^T with s = L L^T.
  cholesky(cf, s, d);
  mulmat(ww, cf, b, d, d, d);
  transpose(cf, cf, d, d);
  mulmat(wis, ww, cf, d, d, d);

  free(b);
  free(n);
  free(cf);
  free(ww);
  free(v);
  return 0.0;
}

double rant(double df) {
  // The gamma deviate's shape is df / 2.
  if (!(df > 0.0 && df / 2.0 <= burden::kMaxGammaShape)) fatalx("(rant) %9.3f\n", df);
  const double p = df / 2.0;
  const double zkon = std::sqrt(p);
  double y = rangam(p);
  if (y == 0.0) y = p;
  return (gauss() * zkon) / std::sqrt(y);
}

double rantruncnorm(double T, int upper) {
  // Nothing lies above +infinity or below -infinity.
  if (std::isnan(T) || T == (upper != 0 ? HUGE_VAL : -HUGE_VAL))
    fatalx("(rantruncnorm) bad parameters: %9.3f %d\n", T, upper);
  if (upper == 0) return -rantruncnorm(-T, 1);
  double u = drand2();
  if (u == 0.0) u = 0.5;
  // A uniform position within the tail beyond T, inverted.
  u = u * ntail(T);
  if (u == 0.0) return T < 50.0 ? 50.0 : T;
  return zprob(u);
}

double samppow(double e, double a, double b) {
  const double ee = e + 1.0;
  if (ee <= 0.0) fatalx("e must be > -1 \n");
  if (std::isnan(e) || std::isinf(e) || !(a >= 0.0 && b >= 0.0) || std::isinf(a) || std::isinf(b))
    fatalx("(samppow) bad parameters: %9.3f %9.3f %9.3f\n", e, a, b);
  if (a > b) return samppow(e, b, a);
  if (a == b) return a;
  double u = drand2();
  if (u == 0.0) u = 0.5;
  // x^ee = u b^ee + (1 - u) a^ee, in logarithms so that large exponents do not overflow.
  const double y1 = ee * std::log(b) + std::log(u);
  double zlog = y1;
  if (a != 0.0) {
    const double y2 = ee * std::log(a) + std::log(1.0 - u);
    zlog = addlog(y1, y2);
  }
  if (std::isinf(y1)) {
    // ee ln b overflows: x is then formed as b (u + (1 - u) (a / b)^ee)^(1 / ee), whose
    // power of a / b <= 1 cannot.
    const double lb = std::log(b);
    if (a == 0.0) return std::exp(lb + std::log(u) / ee);
    return std::exp(lb + std::log(u + (1.0 - u) * std::exp(ee * std::log(a / b))) / ee);
  }
  return std::exp(zlog / ee);
}

}  // extern "C"
