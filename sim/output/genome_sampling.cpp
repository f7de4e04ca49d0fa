#include "output/genome_sampling.h"

#include <algorithm>
#include <unordered_set>

#include "output/sample.h"

namespace fast {

std::uint64_t uniform_below(FastStream &stream, std::uint64_t n) {
  std::uint64_t hi, lo;
  multiply_wide(stream.next64(), n, hi, lo);
  if (lo < n) {
    // 2^64 mod n values of lo would favour some results: those draws are rejected.
    const std::uint64_t threshold = (0 - n) % n;
    while (lo < threshold) multiply_wide(stream.next64(), n, hi, lo);
  }
  return hi;
}

int hypergeometric(FastStream &stream, int m, int C, int n, double *scratch) {
  if (m == 0 || n == 0) return 0;
  if (m == C) return n;
  if (n == C) return m;
  const Support s = ::hypergeometric(m, C, n, scratch);
  for (;;) {
    double u = stream.uniform();
    for (int k = s.first; k <= s.last; ++k) {
      if (u <= scratch[k]) return k;
      u -= scratch[k];
    }
  }
}

namespace {
// Floyd's selection of k distinct values of 0 .. n - 1, in the order drawn, each step one
// uniform_below; seen says which are taken.
template <class Seen, class Take>
void floyd(FastStream &stream, int k, int n, Seen &&seen, Take &&take) {
  for (int j = n - k; j < n; ++j) {
    const int t = static_cast<int>(uniform_below(stream, static_cast<std::uint64_t>(j) + 1));
    take(seen(t) ? j : t);
  }
}
}  // namespace

void choose_subset(FastStream &stream, int k, int n, unsigned char *chosen) {
  // The smaller of the two sets is drawn: its complement is the other.
  const bool complement = k > n - k;
  const unsigned char in = complement ? 0 : 1;
  std::fill(chosen, chosen + n, static_cast<unsigned char>(1 - in));
  floyd(
      stream, complement ? n - k : k, n, [&](int t) { return chosen[t] == in; }, [&](int t) { chosen[t] = in; });
}

std::vector<int> site_positions(FastStream &stream, int sites, int len) {
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(sites));
  const int each = sites / len, extra = sites % len;
  std::unordered_set<int> taken;
  taken.reserve(static_cast<std::size_t>(extra));
  std::vector<int> drawn;
  drawn.reserve(static_cast<std::size_t>(extra));
  floyd(
      stream, extra, len, [&](int t) { return taken.count(t) != 0; },
      [&](int t) {
        taken.insert(t);
        drawn.push_back(t);
      });
  std::sort(drawn.begin(), drawn.end());
  if (each == 0) {
    for (const int t : drawn) out.push_back(t + 1);
    return out;
  }
  std::size_t next = 0;
  for (int p = 0; p < len; ++p) {
    const bool once_more = next < drawn.size() && drawn[next] == p;
    next += once_more ? 1 : 0;
    out.insert(out.end(), static_cast<std::size_t>(each + (once_more ? 1 : 0)), p + 1);
  }
  return out;
}

void shuffle(FastStream &stream, int *a, int n) {
  for (int i = n - 1; i > 0; --i) {
    const int j = static_cast<int>(uniform_below(stream, static_cast<std::uint64_t>(i) + 1));
    std::swap(a[i], a[j]);
  }
}

}  // namespace fast
