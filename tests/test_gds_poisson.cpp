#include <cmath>

#include "gds.h"
#include "testing.h"

namespace {

// Poisson probabilities of 0 .. kmax - 1, the tail beyond folded into the last bin;
// with truncate, conditioned on a value of at least 1 (bin 0 then has probability 0).
std::vector<double> poisson_probs(double mean, int kmax, bool truncate) {
  std::vector<double> probs(kmax);
  double total = 0.0;
  for (int k = 0; k < kmax; ++k) {
    probs[k] = std::exp(k * std::log(mean) - mean - std::lgamma(k + 1.0));
    total += probs[k];
  }
  probs[kmax - 1] += 1.0 - total;
  if (truncate) {
    const double nonzero = 1.0 - probs[0];
    probs[0] = 0.0;
    for (double &p : probs) p /= nonzero;
  }
  return probs;
}

int bin_of(double v, int kmax) {
  EXPECT_EQ(v, std::floor(v));
  return v >= kmax - 1 ? kmax - 1 : static_cast<int>(v);
}

}  // namespace

TEST(Poidev, NonPositiveMeanGivesZeroFromOneUniform) {
  for (double mean : {0.0, -1.0, -100.0}) {
    double v = -1.0;
    EXPECT_EQ(bt::raw_values_consumed(4, [&] { v = poidev(mean); }, 2000), 2) << mean;
    EXPECT_EQ(v, 0.0) << mean;
  }
}

TEST(Poidev, ProductMethodBelowTwelveRejectionFromTwelve) {
  // The product method takes k + 1 uniforms for a deviate k; the rejection method takes
  // a few per trial whatever the result, far fewer than that near a mean of 12.
  long product_uniforms = 0, rejection_uniforms = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    double v = 0.0;
    const long taken = bt::raw_values_consumed(seed, [&] { v = poidev(11.999); }, 2000);
    EXPECT_EQ(taken, 2 * (static_cast<long>(v) + 1));
    rejection_uniforms += bt::raw_values_consumed(seed, [&] { v = poidev(12.0); }, 2000) / 2;
    product_uniforms += static_cast<long>(v) + 1;
  }
  EXPECT_LT(2 * rejection_uniforms, product_uniforms);
}

TEST(Poidev, CacheOfAnotherMeanDoesNotChangeTheDeviate) {
  // The same stream position gives the same deviate whichever mean the previous call had.
  for (double mean : {5.0, 20.0, 12.0, 11.999}) {
    for (unsigned seed : {1u, 9u, 42u}) {
      std::vector<double> got;
      for (double before : {mean, 5.0, 20.0, 0.5, 100.0}) {
        poidev(before);
        bt::seed_stream(seed);
        got.push_back(poidev(mean));
      }
      for (double v : got) EXPECT_EQ(v, got[0]) << "mean " << mean << " seed " << seed;
    }
  }
}

TEST(Ranpoiss, IsPoidev) {
  for (double mean : {0.3, 3.0, 30.0}) {
    bt::seed_stream(7);
    const double a = poidev(mean);
    bt::seed_stream(7);
    EXPECT_EQ(ranpoiss(mean), a);
  }
}

TEST(Ranpoiss, FitsPoisson) {
  struct Case {
    double mean;
    int kmax;
  };
  for (const Case c : {Case{3.0, 15}, Case{30.0, 70}}) {
    bt::seed_stream(11);
    bt::expect_fits([&] { return bin_of(ranpoiss(c.mean), c.kmax); }, poisson_probs(c.mean, c.kmax, false),
                    200000);
  }
}

TEST(Ranpoissx, TinyMeanReturnsOneWithoutDrawing) {
  double v = 0.0;
  EXPECT_EQ(bt::raw_values_consumed(3, [&] { v = ranpoissx(1e-300); }, 2000), 0);
  EXPECT_EQ(v, 1.0);
}

TEST(Ranpoissx, MeanOneUsesTheSearchWithOneUniform) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    double v = 0.0;
    EXPECT_EQ(bt::raw_values_consumed(seed, [&] { v = ranpoissx(1.0); }, 2000), 2);
    EXPECT_GE(v, 1.0);
  }
}

TEST(Ranpoissx, FitsZeroTruncatedPoisson) {
  // 0.2 and 1.0 go through the sequential search, 3.0 through repeated Poisson draws.
  for (double mean : {0.2, 1.0, 3.0}) {
    bt::seed_stream(13);
    bt::expect_fits([&] { return bin_of(ranpoissx(mean), 15); }, poisson_probs(mean, 15, true), 200000);
  }
}
