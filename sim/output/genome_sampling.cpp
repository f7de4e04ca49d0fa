#include "output/genome_sampling.h"

#include <algorithm>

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

namespace {
// count distinct values of 0 .. len - 1 (2 count <= len), in increasing order, every set equally
// likely: uniform draws are added, as many as are missing, until that many distinct values are
// in hand (a rule that looks only at how many there are keeps every set as likely as any other).
// At least half of each round's draws are new, so the rounds are few; only the values are held.
std::vector<int> sparse_subset(FastStream &stream, int count, int len) {
  std::vector<int> v;
  v.reserve(static_cast<std::size_t>(count));
  while (static_cast<int>(v.size()) < count) {
    const std::size_t held = v.size();
    for (int d = static_cast<int>(held); d < count; ++d)
      v.push_back(static_cast<int>(uniform_below(stream, static_cast<std::uint64_t>(len))));
    std::sort(v.begin() + static_cast<std::ptrdiff_t>(held), v.end());
    std::inplace_merge(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(held), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
  return v;
}

// count distinct values of 0 .. len - 1 in increasing order, every set equally likely: a sparse
// set drawn itself, a dense one as the complement of a sparse one.
std::vector<int> subset_of_positions(FastStream &stream, int count, int len) {
  if (2 * static_cast<long long>(count) <= len) return sparse_subset(stream, count, len);
  const std::vector<int> left_out = sparse_subset(stream, len - count, len);
  std::vector<int> v;
  v.reserve(static_cast<std::size_t>(count));
  std::size_t next = 0;
  for (int p = 0; p < len; ++p) {
    if (next < left_out.size() && left_out[next] == p)
      ++next;
    else
      v.push_back(p);
  }
  return v;
}
}  // namespace

std::vector<int> site_positions(FastStream &stream, int sites, int len) {
  const int each = sites / len, extra = sites % len;
  const std::vector<int> drawn = subset_of_positions(stream, extra, len);
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(sites));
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
