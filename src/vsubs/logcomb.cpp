// Log-combinatorics, powers, rounding, primes, digit codes, packed reverse complements
// and the heap probe.
#include <climits>
#include <cmath>
#include <cstdlib>

#include <unistd.h>

#include "strsubs.h"
#include "vsubs.h"
#include "vsubs/detail.h"

namespace {

namespace vd = burden::vsubs_detail;

constexpr double kLn2 = 0.6931471805599453;
constexpr double kLn10 = 2.302585092994046;
// The log of an impossible event: finite, so sums of such terms stay comparable.
constexpr double kLogZero = -1e30;
// Below this difference of logs the smaller term no longer changes the larger.
constexpr double kAddlogCutoff = -50.0;
// The largest prime a long holds, 2^63 - 25: nextprime of anything above has no answer.
constexpr long kLargestLongPrime = 9223372036854775783L;
// lrint gives a defined result only below 2^63 in magnitude.
constexpr double kLrintLimit = 0x1p63;

// ln n! as lgamma(n + 1), the sum formed in double so that n = INT_MAX does not wrap.
double log_factorial(double n) { return std::lgamma(n + 1.0); }

// ln C(n, k) for 0 <= k <= n as logbino forms it; the difference n - k in double.
double log_binomial(double n, double k) {
  if (k < 0.0 || k > n) return -HUGE_VAL;
  return log_factorial(n) - (log_factorial(n - k) + log_factorial(k));
}

// lrint(x) narrowed to int; name opens the message for an x lrint cannot round.
int round_to_int(double x, const char *name) {
  if (!(std::fabs(x) < kLrintLimit)) fatalx("(%s) bad value: %g\n", name, x);
  return static_cast<int>(std::lrint(x));
}

// t = t * base_of(i) + xx[i] for i = 0 .. len-1, wrapping; with check, a negative running
// code is fatal.
template <typename Base>
int pack(const int *xx, int len, Base base_of, bool check) {
  int t = 0;
  for (int i = 0; i < len; ++i) {
    t = vd::add(vd::mul(t, base_of(i)), xx[i]);
    if (check && t < 0) fatalx("(kodeitbb) overflow\n");
  }
  return t;
}

// The low len digits of kode, least significant at xx[len-1]; returns their sum.
template <typename Base>
int unpack(int *xx, int kode, int len, Base base_of) {
  int t = kode;
  for (int i = len - 1; i >= 0; --i) {
    const int b = base_of(i);
    xx[i] = t % b;
    t = t / b;
  }
  return intsum(xx, len);
}

// Reverse complement of stringlen 2-bit codes: the lowest input pair becomes the highest
// result pair, each code c replaced by 3 - c. Worked in the unsigned type so that a full
// 16 (or 32) base result may set the sign bit.
template <typename T>
T revcomp(T xx, int stringlen) {
  using U = std::make_unsigned_t<T>;
  const U v = static_cast<U>(xx);
  U r = 0;
  for (int k = 0; k < stringlen; ++k) {
    const U code = (v >> (2 * k)) & 3u;
    r = static_cast<U>(r << 2) + (3u - code);
  }
  return static_cast<T>(r);
}

}  // namespace

extern "C" {

double KVlog2(double y) {
  if (y <= 0.0) fatalx("(KVlog2) negative argument\n");
  return std::log(y) / kLn2;
}

double logfac(int n) { return log_factorial(n); }

double log2fac(int n) { return log_factorial(n) / kLn2; }

double logbino(int n, int k) { return log_binomial(n, k); }

double loghprob(int n, int a, int m, int k) {
  // The differences in long, where they cannot wrap.
  const long nl = n, al = a, ml = m, kl = k;
  if (kl < 0 || kl > al || kl > ml || ml - kl > nl - al) return kLogZero;
  return log_binomial(al, kl) + log_binomial(nl - al, ml - kl) - log_binomial(nl, ml);
}

double logmultinom(int *cc, int n) {
  if (n <= 1) return 0.0;
  // The total in long: counts that add up past INT_MAX do not wrap.
  long t = 0;
  for (int i = 0; i < n; ++i) {
    if (cc[i] < 0) fatalx("(logmultinom) negative count %d at %d\n", cc[i], i);
    t += cc[i];
  }
  if (t == 0) return 0.0;
  double ytot = 0.0;
  // The last class is implied by what remains of the total.
  for (int i = 0; i < n - 1; ++i) {
    ytot += log_binomial(static_cast<double>(t), cc[i]);
    t -= cc[i];
  }
  return ytot;
}

double addlog(double a, double b) {
  double x, y;
  if (b > a) {
    x = a;
    y = b;
  } else {
    x = b;
    y = a;
  }
  // Two equal infinities: ln(2 e^inf) = inf, ln(2 e^-inf) = -inf, where x - y is NaN.
  if (x == y && std::isinf(y)) return y;
  const double z = x - y;
  if (z < kAddlogCutoff) return y;
  return std::log(std::exp(z) + 1.0) + y;
}

double vldot(double *x, double *y, int n) {
  double *z = vd::scratch<double>(n);
  vsp(z, y, 1e-20, n);
  // Every element is checked, also where its weight will be skipped.
  vlog(z, z, n);
  double s = 0.0;
  for (int i = 0; i < n; ++i)
    if (x[i] > 1e-19) s += x[i] * z[i];
  std::free(z);
  return s;
}

double pow10(double x) { return std::exp(kLn10 * x); }

double hlife(double val) { return -kLn2 / std::log(val); }

int nnint(double x) { return round_to_int(x, "nnint"); }

void fixit(int *a, double *b, int n) {
  for (int i = 0; i < n; ++i) a[i] = round_to_int(b[i], "fixit");
}

// From 2^32 on the low 32 bits of 2^l, all that nnint would keep, are zero.
int ipow2(int l) { return l >= 32 ? 0 : nnint(std::pow(2.0, l)); }

int ifall(int n, int k) {
  int r = 1;
  // Once a factor 0 has occurred the product stays 0.
  for (int i = 0; i < k && r != 0; ++i) r = vd::mul(r, vd::sub(n, i));
  return r;
}

int isprime(long num) {
  if (num <= 1) return 0;
  if (num == 2) return 1;
  // The root rounded to nearest, not truncated; held in a long so that the trial
  // divisors reach it for every long.
  const long top = std::lrint(std::sqrt(static_cast<double>(num)));
  for (long x = 2; x <= top; ++x)
    if (num % x == 0) return 0;
  return 1;
}

long nextprime(long num) {
  if (num > kLargestLongPrime) fatalx("(nextprime) no prime from %ld on fits a long\n", num);
  long x = num;
  while (!isprime(x)) ++x;
  return x;
}

void *topheap(void) { return sbrk(0); }

int kodeitb(int *xx, int len, int base) {
  return pack(xx, len, [base](int) { return base; }, false);
}

int dekodeitb(int *xx, int kode, int len, int base) {
  // A radix below 2 has no digits to take apart, and 0 would divide by zero.
  if (base < 2) fatalx("(dekodeitb) bad base: %d\n", base);
  return unpack(xx, kode, len, [base](int) { return base; });
}

int kodeitbb(int *xx, int len, int *baselist) {
  return pack(xx, len, [baselist](int i) { return baselist[i]; }, true);
}

int dekodeitbb(int *xx, int kode, int len, int *baselist) {
  for (int i = 0; i < len; ++i)
    if (baselist[i] < 2) fatalx("(dekodeitbb) bad base %d at %d\n", baselist[i], i);
  return unpack(xx, kode, len, [baselist](int i) { return baselist[i]; });
}

int irevcomp(int xx, int stringlen) {
  if (stringlen > 16) fatalx("stringlen > 16\n");
  return revcomp(xx, stringlen);
}

static_assert(sizeof(long) == 8, "lrevcomp packs 32 bases into a 64-bit long");

long lrevcomp(long xx, int stringlen) {
  if (stringlen > 32) fatalx("stringlen > 32\n");
  return revcomp(xx, stringlen);
}

}  // extern "C"
