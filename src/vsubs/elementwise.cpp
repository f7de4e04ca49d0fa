// Element-wise vector operations: arithmetic, functions of one vector, fills, clipping,
// conversion and recoding. Element i of every input is read before a[i] is written, so
// the output may be an input.
#include <cmath>

#include "strsubs.h"
#include "vsubs.h"
#include "vsubs/detail.h"

namespace {

namespace vd = burden::vsubs_detail;

constexpr double kLn2 = 0.6931471805599453;
constexpr double kLn10 = 2.302585092994046;

// a[i] = f(b[i]) in ascending i.
template <typename A, typename B, typename F>
void map1(A *a, const B *b, int n, F f) {
  for (int i = 0; i < n; ++i) a[i] = f(b[i]);
}

// a[i] = f(b[i], c[i]) in ascending i.
template <typename T, typename F>
void map2(T *a, const T *b, const T *c, int n, F f) {
  for (int i = 0; i < n; ++i) a[i] = f(b[i], c[i]);
}

// a[i] = c; the count type is long for some of the fills.
template <typename T, typename N>
void fill(T *a, T c, N n) {
  for (N i = 0; i < n; ++i) a[i] = c;
}

}  // namespace

extern "C" {

void vsp(double *a, double *b, double c, int n) {
  map1(a, b, n, [c](double x) { return x + c; });
}

void vst(double *a, double *b, double c, int n) {
  map1(a, b, n, [c](double x) { return x * c; });
}

void vvp(double *a, double *b, double *c, int n) {
  map2(a, b, c, n, [](double x, double y) { return x + y; });
}

void vvm(double *a, double *b, double *c, int n) {
  map2(a, b, c, n, [](double x, double y) { return x - y; });
}

void vvt(double *a, double *b, double *c, int n) {
  map2(a, b, c, n, [](double x, double y) { return x * y; });
}

void vvd(double *a, double *b, double *c, int n) {
  map2(a, b, c, n, [](double x, double y) {
    if (y == 0.0) fatalx("(vvd): zero value in denominator\n");
    return x / y;
  });
}

void vsqrt(double *a, double *b, int n) {
  map1(a, b, n, [](double x) {
    if (x < 0.0) fatalx("(vsqrt): negative value %g\n", x);
    // Both signed zeros give +0.0, where sqrt would keep the sign of -0.0.
    return x == 0.0 ? 0.0 : std::sqrt(x);
  });
}

void vinvert(double *a, double *b, int n) {
  map1(a, b, n, [](double x) {
    if (x == 0.0) fatalx("(vinvert): zero value\n");
    return 1.0 / x;
  });
}

void vabs(double *a, double *b, int n) {
  map1(a, b, n, [](double x) { return std::fabs(x); });
}

void vlog(double *a, double *b, int n) {
  map1(a, b, n, [](double x) {
    if (x <= 0.0) fatalx("(vlog): negative or zero value %g\n", x);
    return std::log(x);
  });
}

void vlog2(double *a, double *b, int n) {
  map1(a, b, n, [](double x) {
    if (x <= 0.0) fatalx("(vlog2): negative or zero value %g\n", x);
    return std::log(x) / kLn2;
  });
}

void vexp(double *a, double *b, int n) {
  map1(a, b, n, [](double x) { return std::exp(x); });
}

void vpow10(double *a, double *b, int n) {
  // Through the natural exponential, so the results carry the rounding of kLn10 * x.
  map1(a, b, n, [](double x) { return std::exp(kLn10 * x); });
}

void vlog10(double *a, double *b, int n) {
  map1(a, b, n, [](double x) { return std::log10(x); });
}

void vcompl(double *a, double *b, int n) {
  map1(a, b, n, [](double x) { return 1.0 - x; });
}

void vclear(double *a, double c, int n) { fill(a, c, n); }

void vzero(double *a, int n) { vclear(a, 0.0, n); }

void ivclear(int *a, int c, long n) { fill(a, c, n); }

void ivzero(int *a, int n) { ivclear(a, 0, n); }

void lvclear(long *a, long c, long n) { fill(a, c, n); }

void cclear(unsigned char *a, unsigned char c, long n) { fill(a, c, n); }

void cpzero(char **a, int n) { fill<char *>(a, nullptr, n); }

void ivvp(int *a, int *b, int *c, int n) { map2(a, b, c, n, vd::add<int>); }

void ivvm(int *a, int *b, int *c, int n) { map2(a, b, c, n, vd::sub<int>); }

void ivsp(int *a, int *b, int c, int n) {
  map1(a, b, n, [c](int x) { return vd::add(x, c); });
}

void ivst(int *a, int *b, int c, int n) {
  map1(a, b, n, [c](int x) { return vd::mul(x, c); });
}

double clip(double x, double lo, double hi) {
  if (lo > x) return lo;
  if (x > hi) return hi;
  return x;
}

void vclip(double *a, double *b, double loval, double hival, int n) {
  // The comparisons are written so that a NaN element ends as hival.
  map1(a, b, n, [loval, hival](double x) {
    const double t = loval > x ? loval : x;
    return hival > t ? t : hival;
  });
}

void ivclip(int *a, int *b, int loval, int hival, int n) {
  map1(a, b, n, [loval, hival](int x) {
    const int t = x > loval ? x : loval;
    return t < hival ? t : hival;
  });
}

void floatit(double *a, int *b, int n) {
  map1(a, b, n, [](int x) { return static_cast<double>(x); });
}

void int2c(char *cc, int *b, int n) {
  map1(cc, b, n, [](int x) { return static_cast<char>(x); });
  // A negative count writes no characters, so the terminator goes at cc[0].
  cc[n > 0 ? n : 0] = '\0';
}

void mapit(int *a, int *b, int n, int inval, int outval) {
  map1(a, b, n, [inval, outval](int x) { return x == inval ? outval : x; });
}

void ismatch(int *a, int *b, int n, int val) {
  map1(a, b, n, [val](int x) { return x == val ? 1 : 0; });
}

}  // extern "C"
