// The library's deviates against a plain reference drawn straight from the platform's
// random(), value for value, over long runs of the calls a simulation makes.
//
// Each chunk of calls runs twice from the same seed: first the reference on srandom(seed),
// then the library on ranseed(seed). That works whether the library's stream is its
// built-in copy of the generator or random() itself.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gds.h"
#include "testing.h"

namespace {

// ---- The reference: every deviate written out plainly, one uniform at a time ----

namespace ref {

long raw_count = 0;  // raw values taken since the last srandom, to say where a difference is

long raw() {
  ++raw_count;
  return random();
}

void seed(unsigned int s) {
  srandom(s);
  raw_count = 0;
}

// Coarse part from the first raw value, fine part from the second. The fine scale is
// (1 - 2^-52) - (1 - 2^-31), just under one coarse step.
double drand2() {
  static double eps = -1.0;
  if (eps < 0.0) eps = (1.0 - 0x1p-52) - (1.0 - 0x1p-31);
  const long r1 = raw();
  const double x = static_cast<double>(r1 % 2147483647L) / 2147483647.0;
  const long r2 = raw();
  const double y = static_cast<double>(r2 % 2147483647L) / 2147483647.0;
  return x + eps * y;
}

double ranexp() { return -std::log(1.0 - drand2()); }

// Gamma for shape 0 < a < 1: a power-law piece below t = 1 - a, an exponential tail above.
double randev0(double a) {
  const double t = 1.0 - a;
  const double p = t / (t + a * std::exp(-t));
  const double s = 1.0 / a;
  double x;
  for (;;) {
    const double r1 = drand2();
    double w;
    if (r1 <= p) {
      x = t * std::pow(r1 / p, s);
      w = x;
    } else {
      x = t + std::log((1.0 - p) / (1.0 - r1));
      w = t * std::log(x / t);
    }
    const double r2 = drand2();
    if (w < 1.0 - r2) break;
    if (w >= 1.0 / r2 - 1.0) continue;
    if (w >= -std::log(r2)) continue;
    break;
  }
  return x == 0.0 ? 1e-20 : x;
}

// Gamma for shape a > 1 by Best's trials; a first uniform of 0, or a proposal x <= 0, is
// rejected before the second uniform is drawn.
double randev1(double a) {
  const double e = a - 1.0;
  const double c = 3.0 * a - 0.75;
  for (;;) {
    const double r1 = drand2();
    const double g = r1 - r1 * r1;
    if (g <= 0.0) continue;
    const double f = (r1 - 0.5) * std::sqrt(c / g);
    const double x = e + f;
    if (x <= 0.0) continue;
    const double r2 = drand2();
    const double d = 64.0 * r2 * r2 * g * g * g;
    if (d < 1.0 + ((-2.0 * f) * f) / x) return x;
    if (std::log(d) >= 2.0 * (e * std::log(x / e) - f)) continue;
    return x;
  }
}

double rangam(double a) {
  if (a < 1.0) return randev0(a);
  if (a == 1.0) return ranexp();
  return randev1(a);
}

double ranbeta(double a, double b) {
  const double xa = rangam(a);
  const double xb = rangam(b);
  return xa / (xa + xb);
}

int ranb1(int n, double p) {
  int cnt = 0;
  for (int i = 0; i < n; ++i) {
    if (drand2() <= p) ++cnt;
  }
  return cnt;
}

// Splits on the a-th of n uniform order statistics until at most 50 trials are left.
int ranbinom(int n, double p) {
  if (p >= 1.0) return n;
  if (p <= 0.0) return 0;
  if (n <= 0) return 0;
  if (n <= 50) return ranb1(n, p);
  const int a = n / 2 + 1;
  const int b = n + 1 - a;
  const double x = ranbeta(a, b);
  if (x >= p) return ranbinom(a - 1, p / x);
  return a + ranbinom(b - 1, (p - x) / (1.0 - x));
}

// Products of uniforms below a mean of 12, Lorentzian rejection from 12 up; the constants
// of the last mean are kept (this cache is the reference's own, apart from the library's).
double poidev(double xm) {
  constexpr double kPi = 3.14159265358979;
  static double oldm = -1.0, sq = 0.0, alxm = 0.0, g = 0.0;
  if (xm < 12.0) {
    if (xm != oldm) {
      oldm = xm;
      g = std::exp(-xm);
    }
    double em = -1.0, t = 1.0;
    do {
      em += 1.0;
      t *= drand2();
    } while (t > g);
    return em;
  }
  if (xm != oldm) {
    oldm = xm;
    sq = std::sqrt(2.0 * xm);
    alxm = std::log(xm);
    g = xm * alxm - std::lgamma(xm + 1.0);
  }
  double em, t;
  do {
    double y;
    do {
      y = std::tan(kPi * drand2());
      em = sq * y + xm;
    } while (em < 0.0);
    em = std::floor(em);
    t = (0.9 * (1.0 + y * y)) * std::exp(em * alxm - std::lgamma(em + 1.0) - g);
  } while (drand2() > t);
  return em;
}

}  // namespace ref

// ---- Calls and their comparison ----

enum class Kind { kBinom, kPoiss, kGamma, kBeta, kUniform };

// One deviate, after gap raw values drawn straight from the stream.
struct Call {
  Kind kind;
  int n;     // ranbinom's trials
  double x;  // ranbinom's p, ranpoiss's mean, rangam's shape, ranbeta's a
  double y;  // ranbeta's b
  int gap;
};

double run_reference(const Call &c) {
  switch (c.kind) {
    case Kind::kBinom: return ref::ranbinom(c.n, c.x);
    case Kind::kPoiss: return ref::poidev(c.x);
    case Kind::kGamma: return ref::rangam(c.x);
    case Kind::kBeta: return ref::ranbeta(c.x, c.y);
    case Kind::kUniform: return ref::drand2();
  }
  return 0.0;
}

double run_library(const Call &c) {
  switch (c.kind) {
    case Kind::kBinom: return ranbinom(c.n, c.x);
    case Kind::kPoiss: return ranpoiss(c.x);
    case Kind::kGamma: return rangam(c.x);
    case Kind::kBeta: return ranbeta(c.x, c.y);
    case Kind::kUniform: return drand2();
  }
  return 0.0;
}

std::string describe(const Call &c) {
  std::ostringstream s;
  s << std::setprecision(17);
  switch (c.kind) {
    case Kind::kBinom: s << "ranbinom(" << c.n << ", " << c.x << ")"; break;
    case Kind::kPoiss: s << "ranpoiss(" << c.x << ")"; break;
    case Kind::kGamma: s << "rangam(" << c.x << ")"; break;
    case Kind::kBeta: s << "ranbeta(" << c.x << ", " << c.y << ")"; break;
    case Kind::kUniform: s << "drand2()"; break;
  }
  return s.str();
}

constexpr int kTail = 4;  // raw values compared after a chunk, to check where it left the stream

// Runs the calls on the reference, then on the library from the same seed, and asserts
// that every gap value, every deviate and the stream after the last call agree. A
// difference names the raw values drawn since seeding before the call: seeding, drawing
// that many raw values and making the call alone is the place to start looking.
void check_chunk(unsigned int seed, const std::vector<Call> &calls) {
  std::vector<long> gaps, offsets;
  std::vector<double> values;
  values.reserve(calls.size());
  offsets.reserve(calls.size());
  ref::seed(seed);
  for (const Call &c : calls) {
    for (int k = 0; k < c.gap; ++k) gaps.push_back(ref::raw());
    offsets.push_back(ref::raw_count);
    values.push_back(run_reference(c));
  }
  long tail[kTail];
  for (long &v : tail) v = ref::raw();

  bt::seed_stream(seed);
  std::size_t g = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call &c = calls[i];
    for (int k = 0; k < c.gap; ++k, ++g) {
      ASSERT_EQ(bt::raw_value(), gaps[g])
          << "seed " << seed << ": the stream is out of place before call " << i << ", after "
          << (i == 0 ? std::string("seeding") : describe(calls[i - 1]));
    }
    ASSERT_EQ(run_library(c), values[i]) << "seed " << seed << ", call " << i << ", after " << offsets[i]
                                         << " raw values: " << describe(c) << " (library, reference)";
  }
  for (long v : tail) {
    ASSERT_EQ(bt::raw_value(), v) << "seed " << seed << ": stream out of place after the last call "
                                  << describe(calls.back());
  }
}

// ---- Call parameters, from a generator apart from the stream under test ----

// BURDEN_STRESS_SCALE multiplies the number of calls (1 by default, about ten seconds in
// a release build): a sanitizer build runs a share of them, a long run many times as many.
double stress_scale() {
  const char *s = std::getenv("BURDEN_STRESS_SCALE");
  if (s == nullptr || *s == '\0') return 1.0;
  const double v = std::strtod(s, nullptr);
  return v > 0.0 ? v : 1.0;
}

class Draws {
 public:
  explicit Draws(std::uint64_t seed) : g_(seed) {}
  double unit() { return static_cast<double>(g_() >> 11) * 0x1p-53; }
  int below(int n) { return static_cast<int>(g_() % static_cast<std::uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(double q) { return unit() < q; }
  double log_uniform(double lo, double hi) { return lo * std::pow(hi / lo, unit()); }
  unsigned int seed() {
    // Mostly full 32-bit seeds (half of them above 2^31 - 1), some small ones.
    return chance(0.9) ? static_cast<unsigned int>(g_() >> 32) : static_cast<unsigned int>(below(1000));
  }
  template <class T, std::size_t N>
  T pick(const T (&table)[N]) { return table[below(static_cast<int>(N))]; }

 private:
  std::mt19937_64 g_;
};

// Sizes a simulation meets: its usual chromosome counts, the edges of the splitting rule,
// and sizes whose halves are odd and even.
constexpr int kTypicalSizes[] = {28948, 28949, 500, 51, 52, 53, 100, 101, 102, 227, 1000, 1001, 2000,
                                 10000, 14474, 57896, 100000, 1000000};

// Half of the calls follow straight on from the last; the others after a short or a long
// gap, so that calls start at every offset of the built-in stream's block and look-ahead.
int gap(Draws &d) {
  const double u = d.unit();
  if (u < 0.5) return 0;
  if (u < 0.9) return d.between(1, 31);
  return d.between(32, 447);
}

double probability(Draws &d) {
  const double u = d.unit();
  if (u < 0.2) return d.log_uniform(1e-9, 1e-4);
  if (u < 0.35) return 0.1 + 0.4 * d.unit();
  if (u < 0.85) return d.unit();
  return 1.0 - d.log_uniform(1e-9, 1e-2);
}

int size(Draws &d) {
  const double u = d.unit();
  if (u < 0.4) return static_cast<int>(d.log_uniform(51.0, 1e6));
  if (u < 0.6) return d.between(20000, 30000);
  if (u < 0.85) return d.pick(kTypicalSizes);
  return d.between(1, 50);
}

Call binomial_call(Draws &d) {
  Call c{Kind::kBinom, size(d), probability(d), 0.0, gap(d)};
  if (d.chance(0.01)) {
    // The cases settled before any draw.
    constexpr double kEdges[] = {0.0, 1.0, -0.25, 1.5};
    c.x = d.pick(kEdges);
    if (d.chance(0.5)) c.n = -d.below(5);
  }
  return c;
}

// A mean kept from the last call half of the time, otherwise a new one over both methods
// (and their boundary), so that the cache is both reused and rebuilt.
double mean(Draws &d, double last) {
  constexpr double kEdges[] = {11.999, 12.0, 5.0, 20.0, 0.0, -1.0};
  if (last >= -1.0 && d.chance(0.5)) return last;
  if (d.chance(0.05)) return d.pick(kEdges);
  return d.log_uniform(0.01, 5000.0);
}

// Binomial calls in every shape, each after its own gap.
std::vector<Call> binomial_sweep(Draws &d, int count) {
  std::vector<Call> calls;
  for (int i = 0; i < count; ++i) calls.push_back(binomial_call(d));
  return calls;
}

// The drift step: one or two populations' sizes, a run of sites with nothing in between.
std::vector<Call> drift_run(Draws &d, int count) {
  const int sizes[2] = {d.chance(0.5) ? d.pick(kTypicalSizes) : size(d), size(d)};
  const bool two = d.chance(0.5);
  std::vector<Call> calls;
  const int lead = d.between(0, 447);
  for (int i = 0; i < count; ++i) {
    calls.push_back({Kind::kBinom, sizes[two ? i % 2 : 0], probability(d), 0.0, i == 0 ? lead : 0});
  }
  return calls;
}

// Poisson calls after their own gaps; in some chunks two means take turns, as the two
// populations' mutation counts do after a split.
std::vector<Call> poisson_sweep(Draws &d, int count) {
  std::vector<Call> calls;
  const bool turns = d.chance(0.3);
  const double pair[2] = {mean(d, -2.0), mean(d, -2.0)};
  double last = -2.0;
  for (int i = 0; i < count; ++i) {
    last = turns ? pair[i % 2] : mean(d, last);
    calls.push_back({Kind::kPoiss, 0, last, 0.0, gap(d)});
  }
  return calls;
}

// All of the deviates interleaved, gamma shapes on both sides of 1 and exactly 1.
std::vector<Call> mixed(Draws &d, int count) {
  std::vector<Call> calls;
  double last = -2.0;
  for (int i = 0; i < count; ++i) {
    const double u = d.unit();
    if (u < 0.4) {
      calls.push_back(binomial_call(d));
    } else if (u < 0.6) {
      last = mean(d, last);
      calls.push_back({Kind::kPoiss, 0, last, 0.0, gap(d)});
    } else if (u < 0.8) {
      const double shape = d.chance(0.1) ? 1.0 : d.log_uniform(0.01, 50000.0);
      calls.push_back({Kind::kGamma, 0, shape, 0.0, gap(d)});
    } else if (u < 0.95) {
      calls.push_back({Kind::kBeta, 0, d.log_uniform(0.05, 50000.0), d.log_uniform(0.05, 50000.0), gap(d)});
    } else {
      calls.push_back({Kind::kUniform, 0, 0.0, 0.0, gap(d)});
    }
  }
  return calls;
}

struct Workload {
  const char *name;
  std::vector<Call> (*make)(Draws &, int);
  int chunk;           // calls per seed
  long total;          // calls at scale 1
  std::uint64_t seed;  // of the call parameters
};

// Printed by its name (the struct's padding is not to be read).
void PrintTo(const Workload &w, std::ostream *os) { *os << w.name; }

class ReferenceStress : public ::testing::TestWithParam<Workload> {};

TEST_P(ReferenceStress, LibraryGivesTheReferenceValues) {
  const Workload &w = GetParam();
  Draws d(w.seed);
  const long total = static_cast<long>(static_cast<double>(w.total) * stress_scale());
  for (long done = 0; done < total || done == 0; done += w.chunk) {
    const unsigned int seed = d.seed();
    const std::vector<Call> calls = w.make(d, w.chunk);
    ASSERT_NO_FATAL_FAILURE(check_chunk(seed, calls)) << w.name << ", chunk from call " << done;
  }
}

INSTANTIATE_TEST_SUITE_P(Deviates, ReferenceStress,
                         ::testing::Values(Workload{"binomial sweep", binomial_sweep, 2000, 2000000, 1},
                                           Workload{"drift runs", drift_run, 5000, 2000000, 2},
                                           Workload{"poisson sweep", poisson_sweep, 2000, 1000000, 3},
                                           Workload{"mixed", mixed, 1000, 200000, 4}),
                         [](const ::testing::TestParamInfo<Workload> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p != '\0'; ++p) name += *p == ' ' ? '_' : *p;
                           return name;
                         });

}  // namespace
