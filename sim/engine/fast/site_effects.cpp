#include "engine/fast/site_effects.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/fast/dfe.h"
#include "engine/fast/lanes.h"
#include "engine/fast/samplers.h"
#include "engine/fast/uniform_lanes.h"

namespace fast {

namespace {

constexpr int kBatch = 256;

// The sites of a batch in order, 0 .. kBatch - 1.
const std::array<int, kBatch> kSites = [] {
  std::array<int, kBatch> at{};
  for (int i = 0; i < kBatch; ++i) at[i] = i;
  return at;
}();

// FastStream::uniform of one word.
inline double uniform_of(std::uint64_t word) { return (static_cast<double>(word >> 12) + 0.5) * 0x1.0p-52; }

// What a component's draw needs beyond its fields, formed as the scalar samplers form it on
// every call.
struct Draw {
  const DfeComponent *component;
  double d = 0, c = 0;  // gamma: Marsaglia and Tsang's terms for its shape (shape + 1 when boosted)
  bool boost = false;   // gamma: shape below 1, G(shape + 1) U^(1/shape)
};

Draw draw_of(const DfeComponent &k) {
  Draw w;
  w.component = &k;
  if (k.distribution == DfeComponent::Distribution::kGamma) {
    w.boost = !(k.shape >= 1.0);
    const double a = w.boost ? k.shape + 1.0 : k.shape;
    w.d = a - 1.0 / 3.0;
    w.c = 1.0 / std::sqrt(9.0 * w.d);
  }
  return w;
}

// The sites of a batch that start with a normal deviate, in the order of a list. A site's
// stream is read from `phase` on (1 after a component's uniform, else 0), so its polar
// method's attempt t takes uniforms phase + 2t and phase + 2t + 1, and, when accepted, the
// gamma trial's uniform and the boost's uniform follow: blocks t .. t + 1 + phase in all.
struct Normals {
  int n = 0;
  int id[kBatch];
  const Draw *draw[kBatch];
  Block window[3][kBatch];  // blocks t, t + 1 and (phase 1) t + 2 of the list's sites
};

// The sites with a normal deviate: their uniforms' square sum, first coordinate, and the
// words of the gamma trial's uniform and the boost's.
struct Accepted {
  int n = 0;
  int id[kBatch];
  const Draw *draw[kBatch];
  double square[kBatch], x[kBatch];
  std::uint64_t trial_word[kBatch], boost_word[kBatch];
  // The round of the attempt, and in phase 1 the word after the boost's, for a trial that is
  // rejected to go on from.
  std::uint32_t round[kBatch];
  std::uint64_t after_boost[kBatch];
};

// Words 0 and words 1 of four blocks in a row.
__attribute__((target("avx2"))) inline void words4(const Block *b, __m256i *w0, __m256i *w1) {
  const __m256i x01 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
  const __m256i x23 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + 2));
  *w0 = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(x01, x23), 0xd8);
  *w1 = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(x01, x23), 0xd8);
}

// The point of each site's attempt of the polar method in this round: x of the two uniforms
// and their square sum, four sites to a vector.
__attribute__((target("avx2"))) void polar_points(const Normals &r, int phase, double *x, double *square) {
  int k = 0;
  for (; k + 4 <= r.n; k += 4) {
    __m256i a0, a1, b0, b1;
    words4(&r.window[0][k], &a0, &a1);
    __m256i first = a0, second = a1;
    if (phase == 1) {
      words4(&r.window[1][k], &b0, &b1);
      first = a1;
      second = b0;
    }
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const __m256d u = _mm256_sub_pd(_mm256_mul_pd(two, uniforms4(first)), one);
    const __m256d v = _mm256_sub_pd(_mm256_mul_pd(two, uniforms4(second)), one);
    _mm256_storeu_pd(x + k, u);
    _mm256_storeu_pd(square + k, _mm256_add_pd(_mm256_mul_pd(u, u), _mm256_mul_pd(v, v)));
  }
  for (; k < r.n; ++k) {
    const std::uint64_t first = phase == 0 ? r.window[0][k].v[0] : r.window[0][k].v[1];
    const std::uint64_t second = phase == 0 ? r.window[0][k].v[1] : r.window[1][k].v[0];
    const double u = 2.0 * uniform_of(first) - 1.0;
    const double v = 2.0 * uniform_of(second) - 1.0;
    x[k] = u;
    square[k] = u * u + v * v;
  }
}

// z = x sqrt(-2 ln(s) / s) of the polar method from x, s and ln s, four to a vector.
__attribute__((target("avx2"))) void polar_deviates(const double *x, const double *square, const double *log_square,
                                                    int n, double *z) {
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d s = _mm256_loadu_pd(square + k);
    const __m256d t = _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(-2.0), _mm256_loadu_pd(log_square + k)), s);
    _mm256_storeu_pd(z + k, _mm256_mul_pd(_mm256_loadu_pd(x + k), _mm256_sqrt_pd(t)));
  }
  for (; k < n; ++k) z[k] = x[k] * std::sqrt(-2.0 * log_square[k] / square[k]);
}

// The polar method's rounds: each round one attempt of every site still without a deviate,
// then the next block of each one's stream, all at once. With One, every site has the one
// component's draw and the lists keep none.
template <bool One>
void polar_rounds(const SiteStreams &streams, int phase, Normals &r, Accepted &a) {
  const std::uint64_t tag = FastStream::tag(streams.step, streams.purpose);
  const int width = 2 + phase;
  for (std::uint32_t t = 0; r.n > 0; ++t) {
    // Round t reads blocks t .. t + width - 1 of each site still at it; the last is made now.
    stream_blocks(streams.seed, tag, streams.first, r.id, r.n, t + static_cast<std::uint32_t>(width) - 1,
                  r.window[width - 1]);
    double x[kBatch], square[kBatch];
    polar_points(r, phase, x, square);
    int left = 0;
    for (int k = 0; k < r.n; ++k) {
      const bool inside = !(square[k] >= 1.0 || square[k] == 0.0);
      const int j = a.n;
      a.id[j] = r.id[k];
      if (!One) a.draw[j] = r.draw[k];
      a.square[j] = square[k];
      a.x[j] = x[k];
      a.trial_word[j] = phase == 0 ? r.window[1][k].v[0] : r.window[1][k].v[1];
      a.boost_word[j] = phase == 0 ? r.window[1][k].v[1] : r.window[2][k].v[0];
      a.after_boost[j] = phase == 0 ? 0 : r.window[2][k].v[1];
      a.round[j] = t;
      a.n += inside;
      // The others move on by one block.
      r.id[left] = r.id[k];
      if (!One) r.draw[left] = r.draw[k];
      for (int b = 0; b + 1 < width; ++b) r.window[b][left] = r.window[b + 1][k];
      left += !inside;
    }
    r.n = left;
  }
}

// What a gamma trial's first stage finds: accepted by the squeeze, left to the exact test,
// or with 1 + c z not positive (a new normal deviate is needed).
enum TrialVerdict : unsigned char { kSqueezed, kExactTest, kNotPositive };

inline unsigned char verdict_of(bool positive, bool squeezed) {
  return !positive ? kNotPositive : squeezed ? kSqueezed : kExactTest;
}

// Marsaglia and Tsang's trial up to its squeeze from the normal deviate z, four to a vector:
// v = 1 + c z, cubed as (v v) v, the trial's uniform from its word, x2 = z z, and the squeeze
// u < 1 - 0.0331 (x2 x2).
__attribute__((target("avx2"))) void gamma_trials(const double *z, const double *c, const std::uint64_t *word, int n,
                                                  double *v3, double *u, double *x2, unsigned char *verdict) {
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d zk = _mm256_loadu_pd(z + k);
    const __m256d v = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_loadu_pd(c + k), zk));
    const __m256d uk = uniforms4(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(word + k)));
    const __m256d xx = _mm256_mul_pd(zk, zk);
    const __m256d limit = _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.0331), _mm256_mul_pd(xx, xx)));
    _mm256_storeu_pd(v3 + k, _mm256_mul_pd(_mm256_mul_pd(v, v), v));
    _mm256_storeu_pd(u + k, uk);
    _mm256_storeu_pd(x2 + k, xx);
    const int positive = _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ));
    const int squeezed = _mm256_movemask_pd(_mm256_cmp_pd(uk, limit, _CMP_LT_OQ));
    for (int j = 0; j < 4; ++j) verdict[k + j] = verdict_of((positive >> j) & 1, (squeezed >> j) & 1);
  }
  for (; k < n; ++k) {
    const double v = 1.0 + c[k] * z[k];
    v3[k] = v * v * v;
    u[k] = uniform_of(word[k]);
    x2[k] = z[k] * z[k];
    verdict[k] = verdict_of(v > 0.0, u[k] < 1.0 - 0.0331 * (x2[k] * x2[k]));
  }
}

// The results of a batch: each site's coefficient.
struct Results {
  double s[kBatch];
};

// The stream of accepted normal k from just past its deviate (with `past_trial`, past the
// gamma trial's uniform too): the scalar sampler draws on from there after a trial whose
// 1 + c z is not positive, or that is rejected, keeping nothing of it.
FastStream stream_after(const SiteStreams &streams, int phase, const Accepted &a, int k, bool past_trial) {
  const std::uint32_t row = streams.first + static_cast<std::uint32_t>(a.id[k]), t = a.round[k];
  // The normal took uniforms up to phase + 2t + 1 of the stream; the trial's is the next.
  if (phase == 0)
    return FastStream(streams.seed, row, streams.step, streams.purpose, t + 1, Block{{a.trial_word[k], a.boost_word[k]}},
                      past_trial ? 1 : 0);
  if (past_trial)
    return FastStream(streams.seed, row, streams.step, streams.purpose, t + 2,
                      Block{{a.boost_word[k], a.after_boost[k]}}, 0);
  return FastStream(streams.seed, row, streams.step, streams.purpose, t + 1, Block{{0, a.trial_word[k]}}, 1);
}

// The deviates of the accepted normals: lognormal coefficients at once; gamma trials by
// Marsaglia and Tsang's squeeze and exact test, then the boost. A trial that is rejected (or
// whose 1 + c z is not positive) draws on by the scalar sampler from where it ends. With One,
// every site has the draw *one.
template <bool One>
void normal_deviates(const SiteStreams &streams, int phase, const Draw *one, Accepted &a, Results &out) {
  const int n = a.n;
  const auto draw = [&](int k) -> const Draw & { return One ? *one : *a.draw[k]; };
  // Cleared first: the compiler cannot see that the loops fill what the vectors read.
  double log_square[kBatch] = {}, z[kBatch];
  for (int k = 0; k < n; ++k) log_square[k] = std::log(a.square[k]);
  polar_deviates(a.x, a.square, log_square, n, z);
  double c[kBatch] = {}, v3[kBatch], u[kBatch], x2[kBatch];
  unsigned char verdict[kBatch];
  for (int k = 0; k < n; ++k) c[k] = draw(k).c;
  gamma_trials(z, c, a.trial_word, n, v3, u, x2, verdict);
  int gammas[kBatch], exact[kBatch], again[kBatch], count = 0, exacts = 0, agains = 0;
  for (int k = 0; k < n; ++k) {
    const DfeComponent &k_of = *draw(k).component;
    const int i = a.id[k];
    if (k_of.distribution == DfeComponent::Distribution::kLognormal) {
      out.s[i] = k_of.sign * std::exp(k_of.meanlog + k_of.sdlog * z[k]);
      continue;
    }
    again[agains] = k;
    agains += verdict[k] == kNotPositive;
    gammas[count] = k;
    count += verdict[k] == kSqueezed;
    exact[exacts] = k;
    exacts += verdict[k] == kExactTest;
  }
  for (int e = 0; e < exacts; ++e) {
    const int k = exact[e];
    if (std::log(u[k]) < 0.5 * x2[k] + draw(k).d * (1.0 - v3[k] + std::log(v3[k])))
      gammas[count++] = k;
    else
      again[agains++] = k;
  }
  for (int e = 0; e < agains; ++e) {
    const int k = again[e];
    const DfeComponent &c = *draw(k).component;
    FastStream stream = stream_after(streams, phase, a, k, verdict[k] != kNotPositive);
    out.s[a.id[k]] = c.sign * (gamma(stream, c.shape) * c.scale);
  }
  double g[kBatch], log_g[kBatch], log_u[kBatch];
  int boosted[kBatch], boosts = 0;
  for (int q = 0; q < count; ++q) {
    const int k = gammas[q];
    g[q] = draw(k).d * v3[k];
    boosted[boosts] = q;
    boosts += draw(k).boost;
  }
  for (int b = 0; b < boosts; ++b) {
    log_g[b] = std::log(g[boosted[b]]);
    log_u[b] = std::log(uniform_of(a.boost_word[gammas[boosted[b]]]));
  }
  for (int b = 0; b < boosts; ++b) {
    const int q = boosted[b];
    g[q] = std::exp(log_g[b] + log_u[b] / draw(gammas[q]).component->shape);
  }
  for (int q = 0; q < count; ++q) {
    const int k = gammas[q];
    const DfeComponent &c = *draw(k).component;
    out.s[a.id[k]] = c.sign * (g[q] * c.scale);
  }
}

// Sites first .. first + n - 1 of streams (n <= kBatch).
void draw_batch(const std::vector<Draw> &draws, const std::vector<double> &cumulative, const SiteStreams &streams,
                int n, Results &out, int *component) {
  const std::uint64_t tag = FastStream::tag(streams.step, streams.purpose);
  const int components = static_cast<int>(draws.size());
  const int phase = components > 1 ? 1 : 0;
  for (int i = 0; i < n; ++i) component[i] = 0;
  Block first[kBatch];
  stream_blocks(streams.seed, tag, streams.first, kSites.data(), n, 0, first);
  if (phase == 1) {
    for (int i = 0; i < n; ++i) {
      const double u = uniform_of(first[i].v[0]);
      int c = 0;
      while (c + 1 < components && !(u < cumulative[static_cast<std::size_t>(c)])) ++c;
      component[i] = c;
    }
  }
  Normals r;
  for (int i = 0; i < n; ++i) {
    const Draw &w = draws[static_cast<std::size_t>(component[i])];
    const DfeComponent &c = *w.component;
    switch (c.distribution) {
      case DfeComponent::Distribution::kFixed:
        out.s[i] = c.value;
        break;
      case DfeComponent::Distribution::kUniform:
        out.s[i] = c.low + (c.high - c.low) * uniform_of(first[i].v[phase]);
        break;
      case DfeComponent::Distribution::kExponential:
        out.s[i] = c.sign * (-std::log(1.0 - uniform_of(first[i].v[phase])) * std::fabs(c.mean));
        break;
      default:
        r.id[r.n] = i;
        r.draw[r.n] = &w;
        r.window[0][r.n++] = first[i];
    }
  }
  if (phase == 1)
    stream_blocks(streams.seed, tag, streams.first, r.id, r.n, 1, r.window[1]);
  Accepted a;
  if (components == 1) {
    polar_rounds<true>(streams, phase, r, a);
    normal_deviates<true>(streams, phase, &draws[0], a, out);
  } else {
    polar_rounds<false>(streams, phase, r, a);
    normal_deviates<false>(streams, phase, nullptr, a, out);
  }
}

}  // namespace

void draw_sites(const Dfe &dfe, const SiteStreams &streams, int n, SiteEffect *out, bool batched) {
  const auto plain = [&](int i) {
    FastStream stream(streams.seed, streams.first + static_cast<std::uint32_t>(i), streams.step, streams.purpose);
    out[i] = draw_site(dfe, stream);
  };
  if (!batched || !lanes_enabled()) {
    for (int i = 0; i < n; ++i) plain(i);
    return;
  }
  std::vector<Draw> draws;
  draws.reserve(dfe.components.size());
  for (const DfeComponent &k : dfe.components) draws.push_back(draw_of(k));
  Results results;
  int component[kBatch];
  for (int from = 0; from < n; from += kBatch) {
    const int count = std::min(kBatch, n - from);
    const SiteStreams batch{streams.seed, streams.first + static_cast<std::uint32_t>(from), streams.step,
                            streams.purpose};
    draw_batch(draws, dfe.cumulative, batch, count, results, component);
    for (int i = 0; i < count; ++i) {
      const double s = results.s[i];
      out[from + i] = SiteEffect(s, component_dominance(dfe.components[static_cast<std::size_t>(component[i])], s));
    }
  }
}

}  // namespace fast
