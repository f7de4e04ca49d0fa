#include "engine/fast/row_plans.h"

#include <immintrin.h>

#include <array>
#include <new>

#include "engine/fast/stream.h"

namespace fast {

namespace {

// 1/k rounded, for the search's step ratios without a division.
const std::array<double, kBoundedSteps> kInverse = [] {
  std::array<double, kBoundedSteps> t{};
  for (int k = 1; k < kBoundedSteps; ++k) t[k] = 1.0 / static_cast<double>(k);
  return t;
}();

// inversion_start of count frequencies at once, the rows side by side in each squaring so
// that their products overlap (and fill vector lanes).
//
// The bound: q = 1 - p rounded is within 2^-54 of 1 - p, so q^n is within a factor
// e^(n 2^-53 (1 + 2^-50)) of (1 - p)^n; squaring doubles a relative error and adds a
// rounding, so each of the multiplications the binary power makes of q's n factors errs by
// one rounding: (n - 1) 2^-53 more. The library's f0 (log1p and exp each taken within 16
// units in the last place, |n ln(1 - p)| < 16 * 2 ln 2 < 23) lies within 2^-43 of the
// exact (1 - p)^n. Together, |start - f0| < start (n 2^-52 + 2^-43) 1.01 while n 2^-52
// stays below 2^-20 (n below 2^31).
void inversion_starts(int n, const double *p, int count, double *start) {
  double base[kLaneBatch];
  for (int j = 0; j < count; ++j) {
    base[j] = 1.0 - p[j];
    start[j] = 1.0;
  }
  for (unsigned m = static_cast<unsigned>(n);;) {
    if (m & 1u)
      for (int j = 0; j < count; ++j) start[j] *= base[j];
    m >>= 1;
    if (m == 0) break;
    for (int j = 0; j < count; ++j) base[j] *= base[j];
  }
}

// The first blocks of the streams of the given rows, four at a time.
void first_blocks_of(std::uint64_t seed, std::uint64_t tag, const std::uint32_t *rows, int n, Block *out) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t c0[4] = {FastStream::first_counter(rows[i]), FastStream::first_counter(rows[i + 1]),
                                 FastStream::first_counter(rows[i + 2]), FastStream::first_counter(rows[i + 3])};
    philox4(seed, c0, tag, out + i);
  }
  for (; i < n; ++i) out[i] = philox(seed, FastStream::first_counter(rows[i]), tag);
}

// A plan that draws nothing and gives value.
void hold_value(BinomialPlan &plan, int n, int value) {
  plan.method = BinomialPlan::kConstant;
  plan.flip = false;
  plan.n = n;
  plan.value = value;
}

}  // namespace

double inversion_start(int n, double p) {
  double start;
  inversion_starts(n, &p, 1, &start);
  return start;
}

// The plain search compares u > f, then takes u - f and f times (ratio (n - k + 1)) / k; here
// f starts within a relative rho = (n 2^-52 + 2^-43) 1.01 of the plain one. With 1/k rounded
// the ratio is within 3.02 2^-53 of the plain one, so over at most kBoundedSteps steps f stays
// within rho + 2^-43 of the plain f, relatively, give or take 2^-1060. Each u - f adds f's
// error and the two sequences' roundings (at most 2^-52 a step, as u < 1) to u's; the f
// subtracted sum to at most u < 1. So u - f is within 2 (rho + 2^-43) + 2^-44 of the plain
// one, less than tolerance: a comparison is taken where u - f lies beyond it.
int bounded_inversion(int n, double ratio, double start, double u) {
  const double tolerance = (static_cast<double>(n) * 0x1p-52 + 0x1p-41) * 2.1;
  double f = start;
  for (int k = 0;;) {
    const double d = u - f;
    if (d <= -tolerance) return k;
    if (d < tolerance) return -2;
    if (++k > n || k >= kBoundedSteps) return -2;
    f = f * (ratio * static_cast<double>(n - k + 1) * kInverse[k]);
    u = d;
  }
}

namespace {

// inversion_start, then bounded_inversion, of four draws with the same n, side by side: the
// lanes' operations are the scalar ones, in their order (the start's power in registers, the
// ratio m / (1 - m)); the lanes still searching are all at the same step k, so the step's
// factor (n - k + 1) and 1/k are shared. k[j] as bounded_inversion gives it.
__attribute__((target("avx2"))) void bounded_inversions4(int n, const double *low, const double *uniform, int *k) {
  const __m256d tolerance = _mm256_set1_pd((static_cast<double>(n) * 0x1p-52 + 0x1p-41) * 2.1);
  const __m256d minus_tolerance = _mm256_sub_pd(_mm256_setzero_pd(), tolerance);
  const __m256d m = _mm256_loadu_pd(low);
  const __m256d q = _mm256_sub_pd(_mm256_set1_pd(1.0), m);
  const __m256d r = _mm256_div_pd(m, q);
  __m256d base = q, f = _mm256_set1_pd(1.0);
  for (unsigned bits = static_cast<unsigned>(n);;) {
    if (bits & 1u) f = _mm256_mul_pd(f, base);
    bits >>= 1;
    if (bits == 0) break;
    base = _mm256_mul_pd(base, base);
  }
  __m256d u = _mm256_loadu_pd(uniform);
  // The lanes still searching (all ones), and each finished lane's result.
  __m256d searching = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), found = _mm256_set1_pd(-2.0);
  for (int step = 0;;) {
    const __m256d d = _mm256_sub_pd(u, f);
    const __m256d stops = _mm256_cmp_pd(d, minus_tolerance, _CMP_LE_OQ);
    const __m256d passes = _mm256_cmp_pd(d, tolerance, _CMP_GE_OQ);
    // A lane that stops here takes k; an unsure one keeps -2.
    found = _mm256_blendv_pd(found, _mm256_set1_pd(static_cast<double>(step)), _mm256_and_pd(searching, stops));
    searching = _mm256_and_pd(searching, passes);
    if (_mm256_movemask_pd(searching) == 0 || step + 1 > n || step + 1 >= kBoundedSteps) break;
    ++step;
    const __m256d factor = _mm256_mul_pd(_mm256_mul_pd(r, _mm256_set1_pd(static_cast<double>(n - step + 1))),
                                         _mm256_set1_pd(kInverse[step]));
    f = _mm256_mul_pd(f, factor);
    u = d;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(k), _mm256_cvtpd_epi32(found));
}

}  // namespace

void plan_own_rows(int n, const double *p, const int *at, int count, const BatchStreams &streams,
                   BinomialPlan *scratch) {
  // The draws plan_binomial would give an inversion plan, as it classifies them.
  int to[kLaneBatch], from[kLaneBatch], held = 0;
  double low[kLaneBatch + 3];
  std::uint32_t rows[kLaneBatch];
  for (int j = 0; j < count; ++j) {
    const double pj = p[j];
    if (n > 0 && pj > 0.0 && pj < 1.0) {
      const double m = pj > 0.5 ? 1.0 - pj : pj;
      if (static_cast<double>(n) * m < kBinomialInversionBelow) {
        to[held] = at[j];
        from[held] = j;
        low[held] = m;
        rows[held] = streams.w + static_cast<std::uint32_t>(at[j]);
        ++held;
        continue;
      }
    }
    // Made in place: a copy would read back the plan's fields just written, one by one.
    new (&scratch[at[j]]) BinomialPlan(plan_binomial(n, pj));
  }
  if (held == 0) return;
  Block first[kLaneBatch];
  first_blocks_of(streams.seed, FastStream::tag(streams.step, streams.purpose), rows, held, first);
  double u[kLaneBatch + 3];
  int k[kLaneBatch + 3];
  for (int j = 0; j < held; ++j) u[j] = (static_cast<double>(first[j].v[0] >> 12) + 0.5) * 0x1.0p-52;
  if (lanes_enabled()) {
    // The spare lanes of the last group repeat its first draw.
    for (int j = held; j % 4 != 0; ++j) {
      low[j] = low[held - held % 4];
      u[j] = u[held - held % 4];
    }
    for (int j = 0; j < held; j += 4) bounded_inversions4(n, low + j, u + j, k + j);
  } else {
    double start[kLaneBatch];
    inversion_starts(n, low, held, start);
    for (int j = 0; j < held; ++j) k[j] = bounded_inversion(n, low[j] / (1.0 - low[j]), start[j], u[j]);
  }
  for (int j = 0; j < held; ++j) {
    const double pj = p[from[j]];
    int value;
    if (k[j] >= 0) {
      value = pj > 0.5 ? n - k[j] : k[j];
    } else {
      FastStream stream(streams.seed, rows[j], streams.step, streams.purpose, first[j]);
      value = binomial(stream, plan_binomial(n, pj));
    }
    hold_value(scratch[to[j]], n, value);
  }
}

}  // namespace fast
