// Bad arguments over every exported family: NaN, infinities, negative counts, zero
// parameters and values past their type's range. Each row names a call and what it must
// do: return the value its header documents, or end through fatalx with its message. A row
// runs in a child process under an alarm, so that a hang or a crash fails that row alone.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gauss.h"
#include "gds.h"
#include "linsubs.h"
#include "sortit.h"
#include "statsubs.h"
#include "strsubs.h"
#include "testing.h"
#include "vsubs.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr unsigned kSeconds = 20;  // a row still running then is taken to hang

// ---- What a row may do ----

struct Outcome {
  enum Kind { kValue, kFatal, kFatalNaming } kind;
  std::string text;  // the value returned, the whole message, or the name in the message
};

Outcome value(const std::string &v) { return {Outcome::kValue, v}; }
Outcome fatal(const std::string &message) { return {Outcome::kFatal, message}; }
// Any fatal message that names the function (for the rows of another unit's work).
Outcome fatal_naming(const std::string &name) { return {Outcome::kFatalNaming, name}; }

struct Row {
  std::string call;
  std::function<std::string()> run;  // makes the call, and says what came of it
  std::vector<Outcome> accepted;
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.call; }

// ---- Results as text ----

std::string str(double x) { return bt::exact_text(x); }
std::string str(long x) { return std::to_string(x); }
std::string str(int x) { return std::to_string(x); }

template <typename T>
std::string str(const std::vector<T> &v) {
  std::string s;
  for (const T &x : v) s += (s.empty() ? "" : " ") + str(x);
  return s;
}

// A message's number as printf writes it.
std::string fmt(const char *format, double x) {
  char buf[400];
  std::snprintf(buf, sizeof buf, format, x);
  return buf;
}

// "ok" when every one of draws values of f lies in [lo, hi], else the first that does not.
std::string all_within(double lo, double hi, const std::function<double()> &f, int draws = 1) {
  for (int i = 0; i < draws; ++i) {
    const double x = f();
    if (!(x >= lo && x <= hi)) return str(x);
  }
  return "ok";
}

// A file of the given text in the temporary directory, for the duration of one call.
struct TempText {
  std::string path;
  explicit TempText(const std::string &text)
      : path(testing::TempDir() + "bad_arguments_" + std::to_string(getpid())) {
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  ~TempText() { std::remove(path.c_str()); }
  char *name() { return &path[0]; }
};

// The temporary directory itself, which opens for reading but cannot be read.
std::string directory() { return testing::TempDir(); }
std::string read_error(const char *routine) {
  return std::string("(") + routine + ") read error on " + directory() + ": " + std::strerror(EISDIR) + "\n";
}

// ---- The rows ----

std::vector<Row> rows() {
  using V = std::vector<double>;
  using I = std::vector<int>;
  return {
      // Uniform source.
      {"ranmod(0)", [] { return str(ranmod(0)); }, {fatal("(ranmod) bad parameter: 0\n")}},
      {"ranmod(-5)", [] { return str(ranmod(-5)); }, {fatal("(ranmod) bad parameter: -5\n")}},
      {"uniform(NaN, 1)", [] { return str(uniform(kNaN, 1.0)); },
       {fatal("(uniform) bad parameters:       nan     1.000\n")}},
      {"uniform(0, inf)", [] { return str(uniform(0.0, kInf)); },
       {fatal("(uniform) bad parameters:     0.000       inf\n")}},
      {"uniform(-1e308, 1e308)", [] { return all_within(-1e308, 1e308, [] { return uniform(-1e308, 1e308); }, 1000); },
       {value("ok")}},
      {"uniform(DBL_MAX, -DBL_MAX)", [] { return all_within(-DBL_MAX, DBL_MAX, [] { return uniform(DBL_MAX, -DBL_MAX); }, 1000); },
       {value("ok")}},
      {"prob1(NaN)", [] { return str(prob1(kNaN)); }, {fatal("(prob1) bad parameter:          nan\n")}},
      {"prob1(inf)", [] { return str(prob1(kInf)); }, {fatal("bad p          inf\n")}},

      // Poisson deviates. Each row is the process's first call, with the cache empty.
      {"ranpoiss(-1), first call", [] { return str(ranpoiss(-1.0)); }, {value("0")}},
      {"poidev(-1), first call", [] { return str(poidev(-1.0)); }, {value("0")}},
      {"ranpoiss(-inf)", [] { return str(ranpoiss(-kInf)); }, {value("0")}},
      {"poidev(NaN)", [] { return str(poidev(kNaN)); }, {fatal("(poidev) bad parameter:       nan\n")}},
      {"ranpoiss(inf)", [] { return str(ranpoiss(kInf)); }, {fatal("(ranpoiss) bad parameter:       inf\n")}},
      {"ranpoiss(1e301)", [] { return str(ranpoiss(1e301)); },
       {fatal("(ranpoiss) bad parameter: " + fmt("%9.3f", 1e301) + "\n")}},
      {"ranpoiss(1e300)", [] { return all_within(0.0, DBL_MAX, [] { return ranpoiss(1e300); }, 100); }, {value("ok")}},
      {"ranpoissx(-1)", [] { return str(ranpoissx(-1.0)); }, {fatal("(ranpoissx) bad parameter:    -1.000\n")}},
      {"ranpoissx(NaN)", [] { return str(ranpoissx(kNaN)); }, {fatal("(ranpoissx) bad parameter:       nan\n")}},
      {"ranpoissx(inf)", [] { return str(ranpoissx(kInf)); }, {fatal("(ranpoissx) bad parameter:       inf\n")}},
      {"ranpoissx(0)", [] { return str(ranpoissx(0.0)); }, {value("1")}},

      // Gamma, beta and chi-square deviates.
      {"rangam(NaN)", [] { return str(rangam(kNaN)); }, {fatal("rangam called with bad param.  a:        nan\n")}},
      {"rangam(inf)", [] { return str(rangam(kInf)); }, {fatal("rangam called with bad param.  a:        inf\n")}},
      {"rangam(-inf)", [] { return str(rangam(-kInf)); }, {fatal("rangam called with bad param.  a:       -inf\n")}},
      {"rangam(1e289)", [] { return str(rangam(1e289)); },
       {fatal("rangam called with bad param.  a:  " + fmt("%9.3f", 1e289) + "\n")}},
      {"rangam(1e288)", [] { return all_within(0.0, DBL_MAX, [] { return rangam(1e288); }, 10000); }, {value("ok")}},
      {"rangam(1e-310)", [] { return str(rangam(1e-310)); }, {value(str(1e-20))}},
      {"gds(NaN)", [] { return str(gds(kNaN)); }, {fatal("rangam called with bad param.  a:        nan\n")}},
      {"ranchi(-2)", [] { return str(ranchi(-2)); }, {fatal("rangam called with bad param.  a:     -1.000\n")}},
      {"ranbeta(NaN, 1)", [] { return str(ranbeta(kNaN, 1.0)); },
       {fatal("(ranbeta) bad parameters:       nan     1.000\n")}},
      {"ranbeta(1, inf)", [] { return str(ranbeta(1.0, kInf)); },
       {fatal("(ranbeta) bad parameters:     1.000       inf\n")}},
      {"ranbeta(0.001, 0.001) is never exactly 0.5",
       [] {
         int halves = 0;
         for (int i = 0; i < 100000; ++i) halves += ranbeta(0.001, 0.001) == 0.5;
         return str(halves);
       },
       {value("0")}},
      {"ranbeta(1e-310, 3e-310)", [] { return all_within(0.0, 1.0, [] { return ranbeta(1e-310, 3e-310); }, 10000); },
       {value("ok")}},
      {"ranbeta(1e288, 0.5)", [] { return all_within(0.0, 1.0, [] { return ranbeta(1e288, 0.5); }, 10000); },
       {value("ok")}},

      // Binomial deviates.
      {"ranbinom(1000, NaN)", [] { return str(ranbinom(1000, kNaN)); },
       {fatal("(ranbinom) bad parameters: 1000       nan\n")}},
      {"ranbinom(-3, 1.5)", [] { return str(ranbinom(-3, 1.5)); }, {value("-3")}},
      {"ranbinom(10, -inf)", [] { return str(ranbinom(10, -kInf)); }, {value("0")}},
      {"ranbinom(INT_MAX, 0.5)", [] { return all_within(0, INT_MAX, [] { return ranbinom(INT_MAX, 0.5); }, 100); },
       {value("ok")}},

      // Discrete sampling and permutations.
      {"randis(a, 0)",
       [] {
         double a[1] = {1.0};
         return str(randis(a, 0));
       },
       {fatal("(randis) bad parameter: 0\n")}},
      {"randis({NaN, 0.5}, 2)",
       [] {
         double a[2] = {kNaN, 0.5};
         return str(randis(a, 2));
       },
       {fatal("(randis) bad probability at 0:       nan\n")}},
      {"ransamp(weights {0, 0})",
       [] {
         double p[2] = {0.0, 0.0};
         int samp[3];
         ransamp(samp, 3, p, 2);
         return std::string("returned");
       },
       {fatal("(ransamp) bad weights: sum     0.000\n")}},
      {"ransamp(weights {1, NaN})",
       [] {
         double p[2] = {1.0, kNaN};
         int samp[3];
         ransamp(samp, 3, p, 2);
         return std::string("returned");
       },
       {fatal("(ransamp) bad weights: sum       nan\n")}},
      {"ransamp(nsamp -1)",
       [] {
         double p[2] = {1.0, 3.0};
         int samp[1] = {7};
         ransamp(samp, -1, p, 2);
         return str(samp[0]);
       },
       {value("7")}},
      {"ranperm(a, -1)",
       [] {
         int a[2] = {4, 5};
         ranperm(a, -1);
         return str(I(a, a + 2));
       },
       {value("4 5")}},
      {"ewens(a, 5, NaN)",
       [] {
         int a[5];
         return str(ewens(a, 5, kNaN));
       },
       {fatal("(ewens) bad parameter:       nan\n")}},
      {"ewens(a, 5, -1)",
       [] {
         int a[5];
         return str(ewens(a, 5, -1.0));
       },
       {fatal("(ewens) bad parameter:    -1.000\n")}},
      {"ewens(a, 5, inf)",
       [] {
         int a[5];
         return str(ewens(a, 5, kInf));
       },
       {fatal("(ewens) bad parameter:       inf\n")}},
      {"ewens(a, -2, 1)",
       [] {
         int a[1];
         return str(ewens(a, -2, 1.0));
       },
       {value("0")}},
      {"ranmultinom(n -1)",
       [] {
         double p[2] = {1.0, 1.0};
         int samp[2];
         ranmultinom(samp, -1, p, 2);
         return str(I(samp, samp + 2));
       },
       {fatal("(ranmultinom) bad parameters: -1 2\n")}},
      {"ranmultinom(len -1)",
       [] {
         double p[2] = {1.0, 1.0};
         int samp[2];
         ranmultinom(samp, 5, p, -1);
         return std::string("returned");
       },
       {fatal("(ranmultinom) bad parameters: 5 -1\n")}},
      {"ranmultinom(weights {1, NaN})",
       [] {
         double p[2] = {1.0, kNaN};
         int samp[2];
         ranmultinom(samp, 5, p, 2);
         return str(I(samp, samp + 2));
       },
       {fatal("bad bal1\n")}},
      {"ranmultinom(n 0)",
       [] {
         double p[3] = {1.0, 1.0, 1.0};
         int samp[3] = {9, 9, 9};
         ranmultinom(samp, 0, p, 3);
         return str(I(samp, samp + 3));
       },
       {value("0 0 0")}},
      {"randirichlet({1, NaN})",
       [] {
         double pp[2] = {1.0, kNaN}, x[2];
         randirichlet(x, pp, 2);
         return str(V(x, x + 2));
       },
       {fatal("(randirichlet) bad parameter at 1:       nan\n")}},
      {"randirichlet({inf, 1})",
       [] {
         double pp[2] = {kInf, 1.0}, x[2];
         randirichlet(x, pp, 2);
         return str(V(x, x + 2));
       },
       {fatal("(randirichlet) bad parameter at 0:       inf\n")}},
      {"randirichlet(n 0)",
       [] {
         double pp[1] = {1.0}, x[1];
         randirichlet(x, pp, 0);
         return std::string("returned");
       },
       {fatal("bad bal1\n")}},
      {"randirmult(len -1)",
       [] {
         double pp[1] = {1.0};
         int aa[1];
         randirmult(pp, aa, -1, 5);
         return std::string("returned");
       },
       {fatal("(randirmult) bad parameters: -1 5\n")}},
      {"randirmult(m -3)",
       [] {
         double pp[2] = {1.0, 1.0};
         int aa[2];
         randirmult(pp, aa, 2, -3);
         return std::string("returned");
       },
       {fatal("(randirmult) bad parameters: 2 -3\n")}},
      {"ranhprob(5, 0, 10)", [] { return str(ranhprob(5, 0, 10)); }, {fatal("(ranhprob) bad parameters: 5 0 10\n")}},
      {"ranhprob(0, 0, 5)", [] { return str(ranhprob(0, 0, 5)); }, {fatal("(ranhprob) bad parameters: 0 0 5\n")}},
      {"ranhprob(-1, 2, 3)", [] { return str(ranhprob(-1, 2, 3)); }, {fatal("(ranhprob) bad parameters: -1 2 3\n")}},
      {"ranhprob(10, 11, 3)", [] { return str(ranhprob(10, 11, 3)); }, {fatal("(ranhprob) bad parameters: 10 11 3\n")}},
      {"ranhprob(INT_MAX, 1, 1)", [] { return str(ranhprob(INT_MAX, 1, 1)); },
       {fatal("(ranhprob) bad parameters: 2147483647 1 1\n")}},
      {"ranhprob(0, 0, 0)", [] { return str(ranhprob(0, 0, 0)); }, {value("0")}},
      {"ranhprob(INT_MAX - 2, 1000, 1000)",
       [] { return all_within(0, 1000, [] { return ranhprob(INT_MAX - 2, 1000, 1000); }, 100); },
       {value("ok")}},

      // Normal, t and multivariate deviates.
      {"gaussa(a, -1)",
       [] {
         double a[1] = {3.0};
         gaussa(a, -1);
         return str(a[0]);
       },
       {value("3")}},
      {"genmultgauss(covar holding NaN)",
       [] {
         double covar[4] = {kNaN, 0.0, 0.0, 1.0}, r[2];
         genmultgauss(r, 1, 2, covar);
         return str(V(r, r + 2));
       },
       {fatal("(cholesky) matrix not positive definite\n")}},
      {"genmultgauss(covar with an infinite off-diagonal)",
       [] {
         double covar[4] = {1.0, kInf, kInf, 1.0}, r[2];
         genmultgauss(r, 1, 2, covar);
         return str(V(r, r + 2));
       },
       {fatal("(cholesky) matrix not positive definite\n")}},
      {"genmultgauss(num -1)",
       [] {
         double covar[4] = {1.0, 0.0, 0.0, 1.0}, r[2];
         genmultgauss(r, -1, 2, covar);
         return std::string("returned");
       },
       {fatal("(genmultgauss) bad dimensions: -1 2\n")}},
      {"genmultgauss(n 50000)",
       [] {
         double r[1];
         genmultgauss(r, 1, 50000, r);
         return std::string("returned");
       },
       {fatal("(genmultgauss) 50000 x 50000 elements are more than an int counts\n")}},
      {"raninvwis(d -1)",
       [] {
         double s[1] = {1.0}, w[1];
         return str(raninvwis(w, 3, -1, s));
       },
       {fatal("(raninvwis) bad dimensions: -1 -1\n")}},
      {"raninvwis(scale holding NaN)",
       [] {
         double s[4] = {1.0, 0.0, 0.0, kNaN}, w[4];
         return str(raninvwis(w, 3, 2, s));
       },
       {fatal("(cholesky) matrix not positive definite\n")}},
      {"rant(NaN)", [] { return str(rant(kNaN)); }, {fatal("(rant)       nan\n")}},
      {"rant(inf)", [] { return str(rant(kInf)); }, {fatal("(rant)       inf\n")}},
      {"rant(1e300)", [] { return str(rant(1e300)); }, {fatal("(rant) " + fmt("%9.3f", 1e300) + "\n")}},
      {"rantruncnorm(NaN, 1)", [] { return str(rantruncnorm(kNaN, 1)); },
       {fatal("(rantruncnorm) bad parameters:       nan 1\n")}},
      {"rantruncnorm(inf, 1)", [] { return str(rantruncnorm(kInf, 1)); },
       {fatal("(rantruncnorm) bad parameters:       inf 1\n")}},
      {"rantruncnorm(-inf, 0)", [] { return str(rantruncnorm(-kInf, 0)); },
       {fatal("(rantruncnorm) bad parameters:      -inf 0\n")}},
      {"rantruncnorm(-inf, 1)",
       [] { return all_within(-DBL_MAX, DBL_MAX, [] { return rantruncnorm(-kInf, 1); }, 1000); },
       {value("ok")}},
      {"samppow(NaN, 1, 2)", [] { return str(samppow(kNaN, 1.0, 2.0)); },
       {fatal("(samppow) bad parameters:       nan     1.000     2.000\n")}},
      {"samppow(1, -1, 2)", [] { return str(samppow(1.0, -1.0, 2.0)); },
       {fatal("(samppow) bad parameters:     1.000    -1.000     2.000\n")}},
      {"samppow(1, 0, inf)", [] { return str(samppow(1.0, 0.0, kInf)); },
       {fatal("(samppow) bad parameters:     1.000     0.000       inf\n")}},
      {"samppow(-inf, 1, 2)", [] { return str(samppow(-kInf, 1.0, 2.0)); }, {fatal("e must be > -1 \n")}},
      {"samppow(1e300, 0, 10)", [] { return all_within(0.0, 10.000001, [] { return samppow(1e300, 0.0, 10.0); }, 1000); },
       {value("ok")}},
      {"samppow(1e300, 2, 10)", [] { return all_within(2.0, 10.000001, [] { return samppow(1e300, 2.0, 10.0); }, 1000); },
       {value("ok")}},

      // Normal tails and their inverse, from the statistical functions (src/statsubs).
      {"zprob(NaN)", [] { return str(zprob(kNaN)); }, {value("nan"), fatal_naming("zprob")}},
      {"rtlchsq(3, inf)", [] { return str(rtlchsq(3, kInf)); }, {value("0")}},
      {"critchi(-1, 0.05)", [] { return str(critchi(-1, 0.05)); }, {value("nan"), fatal_naming("critchi")}},
      {"probks(-1)", [] { return str(probks(-1.0)); }, {value("1"), fatal_naming("probks")}},

      // Reductions and element-wise functions.
      {"bal1({1, NaN})",
       [] {
         double a[2] = {1.0, kNaN};
         return str(bal1(a, 2));
       },
       {fatal("bad bal1\n")}},
      {"bal1({1, inf})",
       [] {
         double a[2] = {1.0, kInf};
         return str(bal1(a, 2));
       },
       {fatal("bad bal1\n")}},
      {"variance(a, 0)",
       [] {
         double a[1] = {1.0};
         return str(variance(a, 0));
       },
       {fatal("(variance) bad length: 0\n")}},
      {"corr(a, b, 0)",
       [] {
         double a[1] = {1.0};
         return str(corr(a, a, 0));
       },
       {fatal("(corr) constant vector\n")}},
      {"vlog({NaN})",
       [] {
         double a[1] = {kNaN};
         vlog(a, a, 1);
         return str(a[0]);
       },
       {value("nan")}},
      {"countcat(nclass -1)",
       [] {
         int tags[1] = {0}, ncat[1];
         countcat(tags, 1, ncat, -1);
         return std::string("returned");
       },
       {fatal("(countcat) bounds error\n")}},
      {"binsearch(a, -1, 3)",
       [] {
         int a[1] = {3};
         return str(binsearch(a, -1, 3));
       },
       {value("-1")}},
      {"setidmat(a, 50000)",
       [] {
         double a[1];
         setidmat(a, 50000);
         return std::string("returned");
       },
       {fatal("(setidmat) 50000 x 50000 elements are more than an int counts\n")}},
      {"transpose(a, a, 70000, 70000)",
       [] {
         double a[1];
         transpose(a, a, 70000, 70000);
         return std::string("returned");
       },
       {fatal("(transpose) 70000 x 70000 elements are more than an int counts\n")}},

      // Log-combinatorics and integer codes.
      {"addlog(-inf, -inf)", [] { return str(addlog(-kInf, -kInf)); }, {value("-inf")}},
      {"addlog(inf, inf)", [] { return str(addlog(kInf, kInf)); }, {value("inf")}},
      {"addlog(NaN, 0)", [] { return str(addlog(kNaN, 0.0)); }, {value("nan")}},
      {"logbino(INT_MAX, 1) = ln INT_MAX",
       [] { return all_within(21.4875, 21.4876, [] { return logbino(INT_MAX, 1); }); },
       {value("ok")}},
      {"logbino(-1, -1)", [] { return str(logbino(-1, -1)); }, {value("-inf")}},
      {"logbino(5, -1)", [] { return str(logbino(5, -1)); }, {value("-inf")}},
      {"logfac(INT_MAX)", [] { return all_within(0.0, DBL_MAX, [] { return logfac(INT_MAX); }); }, {value("ok")}},
      {"logfac(-1)", [] { return str(logfac(-1)); }, {value("inf")}},
      {"loghprob(INT_MIN, 1, 1, 0)", [] { return str(loghprob(INT_MIN, 1, 1, 0)); }, {value("-1e+30")}},
      {"logmultinom({-1, 1})",
       [] {
         int cc[2] = {-1, 1};
         return str(logmultinom(cc, 2));
       },
       {fatal("(logmultinom) negative count -1 at 0\n")}},
      {"logmultinom({INT_MAX, INT_MAX})",
       [] {
         int cc[2] = {INT_MAX, INT_MAX};
         return all_within(0.0, DBL_MAX, [&] { return logmultinom(cc, 2); });
       },
       {value("ok")}},
      {"nnint(NaN)", [] { return str(nnint(kNaN)); }, {fatal("(nnint) bad value: nan\n")}},
      {"nnint(-inf)", [] { return str(nnint(-kInf)); }, {fatal("(nnint) bad value: -inf\n")}},
      {"nnint(1e19)", [] { return str(nnint(1e19)); }, {fatal("(nnint) bad value: 1e+19\n")}},
      {"fixit({1, NaN})",
       [] {
         double b[2] = {1.0, kNaN};
         int a[2];
         fixit(a, b, 2);
         return str(I(a, a + 2));
       },
       {fatal("(fixit) bad value: nan\n")}},
      {"ipow2(40)", [] { return str(ipow2(40)); }, {value("0")}},
      {"ipow2(5000)", [] { return str(ipow2(5000)); }, {value("0")}},
      {"isprime(LONG_MIN)", [] { return str(isprime(LONG_MIN)); }, {value("0")}},
      {"nextprime(LONG_MAX)", [] { return str(nextprime(LONG_MAX)); },
       {fatal("(nextprime) no prime from 9223372036854775807 on fits a long\n")}},
      {"nextprime(2^63 - 24)", [] { return str(nextprime(9223372036854775784L)); },
       {fatal("(nextprime) no prime from 9223372036854775784 on fits a long\n")}},
      {"dekodeitb(base 0)",
       [] {
         int xx[3];
         return str(dekodeitb(xx, 5, 3, 0));
       },
       {fatal("(dekodeitb) bad base: 0\n")}},
      {"dekodeitb(INT_MIN, base -1)",
       [] {
         int xx[3];
         return str(dekodeitb(xx, INT_MIN, 3, -1));
       },
       {fatal("(dekodeitb) bad base: -1\n")}},
      {"dekodeitbb(bases {2, 0, 2})",
       [] {
         int xx[3], bases[3] = {2, 0, 2};
         return str(dekodeitbb(xx, 5, 3, bases));
       },
       {fatal("(dekodeitbb) bad base 0 at 1\n")}},
      {"irevcomp(5, -1)", [] { return str(irevcomp(5, -1)); }, {value("0")}},

      // Linear algebra.
      {"choldc({NaN, 0; 0, 1})",
       [] {
         double a[4] = {kNaN, 0.0, 0.0, 1.0}, p[2];
         return str(choldc(a, 2, p));
       },
       {value("-1")}},
      {"choldc({1, NaN; NaN, 1})",
       [] {
         double a[4] = {1.0, kNaN, kNaN, 1.0}, p[2];
         return str(choldc(a, 2, p));
       },
       {value("-1")}},
      {"choldc({1, 0; 0, inf})",
       [] {
         double a[4] = {1.0, 0.0, 0.0, kInf}, p[2];
         return str(choldc(a, 2, p));
       },
       {value("-1")}},
      {"choldc(n -1)",
       [] {
         double a[1], p[1];
         return str(choldc(a, -1, p));
       },
       {fatal("(choldc) bad dimensions: -1 -1\n")}},
      {"cholsl(n -1)",
       [] {
         double a[1], p[1], b[1], x[1];
         cholsl(a, -1, p, b, x);
         return std::string("returned");
       },
       {fatal("(cholsl) bad dimensions: -1 -1\n")}},
      {"cholesky({1, 0; 0, NaN})",
       [] {
         double a[4] = {1.0, 0.0, 0.0, kNaN}, cf[4];
         cholesky(cf, a, 2);
         return str(V(cf, cf + 4));
       },
       {fatal("(cholesky) matrix not positive definite\n")}},
      {"solvit({NaN, 0; 0, 1})",
       [] {
         double a[4] = {kNaN, 0.0, 0.0, 1.0}, rhs[2] = {1.0, 1.0}, ans[2] = {7.0, 7.0};
         return str(solvit(a, rhs, 2, ans)) + " " + str(V(ans, ans + 2));
       },
       {value("-1 7 7")}},
      {"pdinv({1, 0; 0, NaN})",
       [] {
         double a[4] = {1.0, 0.0, 0.0, kNaN}, inv[4];
         return str(pdinv(inv, a, 2));
       },
       {fatal("(vlog): negative or zero value 0\n")}},
      {"linsolv({NaN, 0; 0, 1})",
       [] {
         double a[4] = {kNaN, 0.0, 0.0, 1.0}, b[2] = {1.0, 1.0}, x[2] = {7.0, 7.0};
         return str(linsolv(2, a, b, x)) + " " + str(V(x, x + 2));
       },
       {value("1 7 7")}},
      {"linsolv({1, 2; 3, NaN})",
       [] {
         double a[4] = {1.0, 2.0, 3.0, kNaN}, b[2] = {1.0, 1.0}, x[2] = {7.0, 7.0};
         return str(linsolv(2, a, b, x)) + " " + str(V(x, x + 2));
       },
       {value("1 7 7")}},
      {"linsolv({1, inf, 0; 0, 1, 0; 0, 0, 1})",
       [] {
         double a[9] = {1.0, kInf, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}, b[3] = {1.0, 1.0, 1.0}, x[3] = {7.0, 7.0, 7.0};
         return str(linsolv(3, a, b, x)) + " " + str(V(x, x + 3));
       },
       {value("1 7 7 7")}},
      {"linsolv(n -1)",
       [] {
         double a[1], b[1], x[1];
         return str(linsolv(-1, a, b, x));
       },
       {fatal("(linsolv) bad dimensions: -1 -1\n")}},
      {"mulmat(-2 x 2 by 2 x -2)",
       [] {
         double a[4], b[4], c[4];
         mulmat(a, b, c, -2, 2, -2);
         return std::string("returned");
       },
       {fatal("(mulmat) bad dimensions: -2 2 -2\n")}},
      {"imulmat(70000 x 1 by 1 x 70000)",
       [] {
         int a[1], b[1], c[1];
         imulmat(a, b, c, 70000, 1, 70000);
         return std::string("returned");
       },
       {fatal("(imulmat) 70000 x 70000 elements are more than an int counts\n")}},
      {"pmat(a, -1)",
       [] {
         double a[1];
         pmat(a, -1);
         return std::string("returned");
       },
       {fatal("(pmat) bad dimensions: -1 -1\n")}},
      {"bal(a, b, 0)",
       [] {
         double a[1] = {5.0}, b[1] = {1.0};
         bal(a, b, 0);
         return str(a[0]);
       },
       {value("5")}},

      // Index sorting.
      {"sortit({3, NaN, 1, NaN, 2})",
       [] {
         double a[5] = {3.0, kNaN, 1.0, kNaN, 2.0};
         sortit(a, nullptr, 5);
         return str(V(a, a + 5));
       },
       {value("1 2 3 nan nan")}},
      {"invperm(a, b, -1)",
       [] {
         int a[1], b[1] = {0};
         invperm(a, b, -1);
         return std::string("returned");
       },
       {fatal("Unable to allocate -1 unit(s) for item \n")}},

      // Line splitting, table files and number strings.
      {"splitup(line, spt, -1)",
       [] {
         char line[] = "a b";
         char *spt[1] = {};
         return str(splitup(line, spt, -1));
       },
       {value("0")}},
      {"getxx(a line of 2000 fields 12345)",
       [] {
         std::string line;
         for (int i = 0; i < 2000; ++i) line += "12345 ";
         TempText file(line + "\n");
         double c0[2] = {}, c1[2] = {};
         double *xx[2] = {c0, c1};
         const int n = getxx(xx, 2, 2, file.name());
         return str(n) + ": " + str(V{c0[0], c1[0]});
       },
       {value("1: 12345 12345")}},
      {"numlines(a directory)",
       [] {
         std::string d = directory();
         return str(numlines(&d[0]));
       },
       {fatal(read_error("numlines"))}},
      {"numcols(a directory)",
       [] {
         std::string d = directory();
         return str(numcols(&d[0]));
       },
       {fatal(read_error("numcols"))}},
      {"getxx(a directory)",
       [] {
         std::string d = directory();
         double c0[1];
         double *xx[1] = {c0};
         return str(getxx(xx, 1, 1, &d[0]));
       },
       {fatal(read_error("getxx"))}},
      {"getss(a directory)",
       [] {
         std::string d = directory();
         char *ss[1];
         return str(getss(ss, &d[0]));
       },
       {fatal(read_error("getss"))}},
      {"getxxnamesf(a directory's stream)",
       [] {
         FILE *f = std::fopen(directory().c_str(), "r");
         double c0[1];
         double *xx[1] = {c0};
         return str(getxxnamesf(nullptr, xx, 1, 1, f));
       },
       {fatal("(getxxnamesf) read error on its stream: " + std::string(std::strerror(EISDIR)) + "\n")}},
      {"int_string(-5, 3, 10)", [] { return std::string(int_string(-5, 3, 10)); },
       {fatal("(int_string) negative value: -5\n")}},
      {"int_string(5, 3, 209)", [] { return std::string(int_string(5, 3, 209)); },
       {fatal("(int_string) base 209 above 208\n")}},
      {"binary_string(-1, 4)", [] { return std::string(binary_string(-1, 4)); },
       {fatal("(binary_string) negative value: -1\n")}},
      {"string_binary(1 and 31 zeros)",
       [] {
         std::string s = "1" + std::string(31, '0');
         return str(string_binary(&s[0]));
       },
       {fatal("(string_binary) value does not fit an int: 1" + std::string(31, '0') + "\n")}},
      {"int2char(INT_MAX)", [] { return str(static_cast<int>(static_cast<unsigned char>(int2char(INT_MAX)))); },
       {value("47")}},
      {"string_binary(40 zeros and 1)",
       [] {
         std::string s = std::string(40, '0') + "1";
         return str(string_binary(&s[0]));
       },
       {value("1")}},
  };
}

// ---- Running a row in a child process ----

std::string slurp(FILE *f) {
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

struct Observed {
  int status;
  std::string result;  // what run() returned, if it did
  std::string err;     // the child's standard error
};

Observed run_in_child(const Row &row) {
  FILE *result = std::tmpfile();
  FILE *err = std::tmpfile();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Reports that some routines print on standard output are not the row's concern.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    alarm(kSeconds);
    const std::string r = row.run();
    if (std::fwrite(r.data(), 1, r.size(), result) != r.size()) _exit(3);
    std::fflush(nullptr);
    _exit(0);
  }
  Observed o{};
  waitpid(pid, &o.status, 0);
  o.result = slurp(result);
  o.err = slurp(err);
  std::fclose(result);
  std::fclose(err);
  return o;
}

bool matches(const Outcome &want, const Observed &o) {
  const bool returned = WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0;
  const bool aborted = WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGABRT;
  switch (want.kind) {
    case Outcome::kValue:
      return returned && o.err.empty() && o.result == want.text;
    case Outcome::kFatal:
      return aborted && o.err == "fatalx:\n" + want.text;
    case Outcome::kFatalNaming:
      return aborted && o.err.rfind("fatalx:\n", 0) == 0 && o.err.find(want.text) != std::string::npos;
  }
  return false;
}

std::string describe(const Outcome &want) {
  switch (want.kind) {
    case Outcome::kValue: return "returns \"" + want.text + "\"";
    case Outcome::kFatal: return "fatal \"" + want.text + "\"";
    case Outcome::kFatalNaming: return "fatal naming " + want.text;
  }
  return "";
}

std::string describe(const Observed &o) {
  if (WIFEXITED(o.status))
    return "exited " + std::to_string(WEXITSTATUS(o.status)) + " with \"" + o.result + "\", stderr \"" + o.err + "\"";
  const int sig = WTERMSIG(o.status);
  if (sig == SIGALRM) return "no result within " + std::to_string(kSeconds) + " s (hangs)";
  return std::string("died of ") + strsignal(sig) + ", stderr \"" + o.err + "\"";
}

class BadArguments : public testing::TestWithParam<Row> {};

TEST_P(BadArguments, ReturnTheDocumentedValueOrEndThroughFatalx) {
  const Row &row = GetParam();
  const Observed o = run_in_child(row);
  std::string wanted;
  for (const Outcome &want : row.accepted) {
    if (matches(want, o)) return;
    wanted += (wanted.empty() ? "" : " or ") + describe(want);
  }
  ADD_FAILURE() << row.call << ": expected " << wanted << "; got " << describe(o);
}

std::string test_name(const testing::TestParamInfo<Row> &info) {
  std::string name = "r" + std::to_string(info.index) + "_";
  for (char c : info.param.call) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, BadArguments, testing::ValuesIn(rows()), test_name);

}  // namespace
