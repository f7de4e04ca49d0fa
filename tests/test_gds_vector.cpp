// Best's gamma trials four at a time: each lane's parts and proposal must be the scalar
// trial's to the bit, and each sure verdict the written tests' boolean, on real trials and
// on trials built to lie within a few units in the last place of either threshold.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "internal/best_vector.h"
#include "testing.h"

#ifdef BURDEN_HAVE_BEST_VECTOR

namespace {

using burden::BestShape;
using burden::avx2::Slots4;
using burden::avx2::Trials4;

bool have_avx2() { return __builtin_cpu_supports("avx2"); }

#define SKIP_WITHOUT_AVX2() \
  if (!have_avx2()) GTEST_SKIP() << "the processor has no AVX2"

// The shape-free parts of one trial, as the scalar trial forms them.
struct Parts {
  double r1, g, h, d, log_d;
};

Parts scalar_parts(double r1, double r2) {
  Parts p;
  p.r1 = r1;
  p.g = r1 - r1 * r1;
  p.h = (r1 - 0.5) * std::sqrt(1.0 / p.g);
  p.d = 64.0 * r2 * r2 * p.g * p.g * p.g;
  p.log_d = burden::bounded_log(p.d);
  return p;
}

__attribute__((target("avx2"))) void vector_parts(const std::uint32_t *words, Parts out[4]) {
  const Slots4 s = burden::avx2::slots4(words);
  alignas(32) double v[5][4];
  _mm256_store_pd(v[0], s.r1);
  _mm256_store_pd(v[1], s.g);
  _mm256_store_pd(v[2], s.h);
  _mm256_store_pd(v[3], s.d);
  _mm256_store_pd(v[4], s.log_d);
  for (int i = 0; i < 4; ++i) out[i] = {v[0][i], v[1][i], v[2][i], v[3][i], v[4][i]};
}

enum class Method { kSeries, kExact };

__attribute__((target("avx2"))) void decide(Method method, const Parts p[4],
                                            const BestShape &shape, Trials4 *t) {
  const Slots4 s = {_mm256_setr_pd(p[0].r1, p[1].r1, p[2].r1, p[3].r1),
                    _mm256_setr_pd(p[0].g, p[1].g, p[2].g, p[3].g),
                    _mm256_setr_pd(p[0].h, p[1].h, p[2].h, p[3].h),
                    _mm256_setr_pd(p[0].d, p[1].d, p[2].d, p[3].d),
                    _mm256_setr_pd(p[0].log_d, p[1].log_d, p[2].log_d, p[3].log_d)};
  burden::avx2::LaneShape lane = burden::avx2::lane_shape(shape.e + 1.0);
  lane.log_e = burden::log_parts(lane.e);
  const auto shapes = burden::avx2::same_shape(lane);
  if (method == Method::kSeries) {
    burden::avx2::trials4_series(s, shapes, t);
  } else {
    burden::avx2::trials4_exact(s, shapes, t);
  }
}

TEST(VectorTrials, PartsAreTheScalarTrialsParts) {
  SKIP_WITHOUT_AVX2();
  std::mt19937 rng(11);
  std::uint32_t words[16];
  Parts lanes[4];
  for (int rep = 0; rep < 200000; ++rep) {
    for (std::uint32_t &w : words) w = rng();
    // Words whose value is 2^31 - 1 (reduced to 0) and 0 itself, now and then.
    if (rep % 97 == 0) words[rep % 16] = 0xffffffffu;
    if (rep % 89 == 0) words[(rep + 5) % 16] = 0u;
    vector_parts(words, lanes);
    for (int i = 0; i < 4; ++i) {
      const auto uniform = [&](int k) {
        return burden::coarse_part(words[4 * i + k] >> 1) +
               burden::kFineScale * burden::coarse_part(words[4 * i + k + 1] >> 1);
      };
      const Parts want = scalar_parts(uniform(0), uniform(2));
      ASSERT_EQ(lanes[i].r1, want.r1);
      ASSERT_EQ(lanes[i].g, want.g);
      ASSERT_EQ(lanes[i].d, want.d);
      if (want.g > 0.0) {
        ASSERT_EQ(lanes[i].h, want.h);
      }
      if (want.d >= DBL_MIN) {
        ASSERT_EQ(lanes[i].log_d, want.log_d);
      }
    }
  }
}

// The scalar trial from its parts: the proposal, whether it takes both tests, and the
// written tests' verdict.
struct Written {
  double x;
  bool full, accepts;
};

Written written(const BestShape &s, const Parts &p) {
  Written w{};
  const double f = (p.r1 - 0.5) * std::sqrt(s.c / p.g);
  w.x = s.e + f;
  w.full = p.g > 0.0 && w.x > 0.0;
  w.accepts = w.full && burden::best_accepts_as_written(p.d, f, w.x, s.e);
  return w;
}

struct Tally {
  long lanes = 0;
  long unsure = 0;
};

// Each sure lane of both methods against the written tests; x against the scalar x.
void check_lanes(const BestShape &shape, const Parts p[4], Tally tally[2]) {
  for (Method method : {Method::kSeries, Method::kExact}) {
    Trials4 t;
    decide(method, p, shape, &t);
    Tally &counts = tally[method == Method::kSeries ? 0 : 1];
    for (int i = 0; i < 4; ++i) {
      const Written w = written(shape, p[i]);
      const bool accept = t.accept >> i & 1, reject = t.reject >> i & 1;
      ASSERT_FALSE(accept && reject);
      if (w.full) {
        ASSERT_EQ(t.x[i], w.x);
        ++counts.lanes;
        if (!accept && !reject) ++counts.unsure;
      }
      if (accept || reject) {
        ASSERT_TRUE(w.full) << std::hexfloat << "r1 " << p[i].r1 << " e " << shape.e;
        ASSERT_EQ(accept, w.accepts) << std::hexfloat << "r1 " << p[i].r1 << " d " << p[i].d
                                     << " e " << shape.e << " series "
                                     << (method == Method::kSeries);
      }
    }
  }
}

constexpr double kShapes[] = {1.5, 3.7, 26.0, 29.0, 40.0, 57.0, 114.0, 453.0, 14475.0, 1e6, 1e9};

TEST(VectorTrials, SureVerdictsAreTheWrittenTestsOnRealTrials) {
  SKIP_WITHOUT_AVX2();
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (double a : kShapes) {
    const BestShape shape(a);
    Tally tally[2];
    Parts p[4];
    for (int rep = 0; rep < 50000; ++rep) {
      for (Parts &lane : p) lane = scalar_parts(unit(rng), unit(rng));
      check_lanes(shape, p, tally);
      if (HasFatalFailure()) return;
    }
    // Verdicts that were rarely sure would be no shortcut at all. The exact test's bounds
    // leave few trials unsure (more for huge shapes, where the written test itself is
    // noisy); the series is meant for large shapes, where most trials lie within its reach.
    EXPECT_LT(tally[1].unsure, tally[1].lanes / 1000) << a;
    if (a >= 400.0) {
      EXPECT_LT(tally[0].unsure, tally[0].lanes / 20) << a;
    }
  }
}

// d moved to within a few units in the last place of the point where log(d) meets the
// right side of the exact test, and of the point where d meets the squeeze bound.
TEST(VectorTrials, SureVerdictsAreTheWrittenTestsAtTheThresholds) {
  SKIP_WITHOUT_AVX2();
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  long lanes = 0;
  for (double a : kShapes) {
    const BestShape shape(a);
    Tally tally[2];
    for (int rep = 0; rep < 4000; ++rep) {
      Parts p = scalar_parts(unit(rng), 0.5);
      const double f = (p.r1 - 0.5) * std::sqrt(shape.c / p.g);
      const double x = shape.e + f;
      if (!(p.g > 0.0 && x > 0.0)) continue;
      const double rhs = 2.0 * (shape.e * std::log(x / shape.e) - f);
      const double squeeze = 1.0 + ((-2.0 * f) * f) / x;
      for (double centre : {std::exp(rhs), squeeze}) {
        if (!(centre > 0.0 && centre <= 1.0)) continue;
        double d = centre;
        for (int k = 0; k < 8; ++k) d = std::nextafter(d, 0.0);
        Parts lanes4[4];
        for (int k = 0; k < 16; ++k, d = std::nextafter(d, 2.0)) {
          p.d = d;
          p.log_d = burden::bounded_log(d);
          lanes4[k % 4] = p;
          if (k % 4 == 3) {
            check_lanes(shape, lanes4, tally);
            if (HasFatalFailure()) return;
          }
        }
      }
    }
    lanes += tally[0].lanes;
  }
  EXPECT_GT(lanes, 100000);
}

}  // namespace

#endif
