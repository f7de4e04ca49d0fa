#include "engine/fast/removal.h"

#include <algorithm>

namespace fast {

namespace {

constexpr int kWordBits = 64;

// The bits of word w below slot x's bit (all of them when x is past the word).
inline std::uint64_t below(std::uint64_t word, int w, int x) {
  const long long shift = static_cast<long long>(x) - static_cast<long long>(w) * kWordBits;
  if (shift >= kWordBits) return word;
  return shift <= 0 ? 0 : word & ((std::uint64_t{1} << shift) - 1);
}

// Marked rows in slots 0 .. x - 1 (x at most removal.rows).
int marked_before(const Removal &r, int x) {
  const int w = x / kWordBits;
  const int in_word = x % kWordBits == 0 ? 0 : __builtin_popcountll(below(r.removable[w], w, x));
  return r.before[static_cast<std::size_t>(w)] + in_word;
}

// The slot of the marked row of rank q (0-based, in slot order).
int marked_slot(const Removal &r, int q) {
  // The word holding it: the last whose count before it is at most q.
  const auto it = std::upper_bound(r.before.begin(), r.before.end(), q);
  const int w = static_cast<int>(it - r.before.begin()) - 1;
  std::uint64_t bits = r.removable[w];
  for (int skip = q - r.before[static_cast<std::size_t>(w)]; skip > 0; --skip) bits &= bits - 1;
  return w * kWordBits + __builtin_ctzll(bits);
}

// The marked slot after slot x (there is one while kept rows above `kept` are left to move).
int next_marked(const std::uint64_t *removable, int x) {
  int w = (x + 1) / kWordBits;
  std::uint64_t bits = removable[w] & (~std::uint64_t{0} << ((x + 1) % kWordBits));
  while (bits == 0) bits = removable[++w];
  return w * kWordBits + __builtin_ctzll(bits);
}

}  // namespace

void plan_removal(int rows, const std::uint64_t *removable, const std::uint64_t *fixed, Removal *removal) {
  const int words = (rows + kWordBits - 1) / kWordBits;
  removal->rows = rows;
  removal->removable = removable;
  removal->before.resize(static_cast<std::size_t>(words) + 1);
  int marked = 0;
  long long fixed_rows = 0;
  for (int w = 0; w < words; ++w) {
    removal->before[static_cast<std::size_t>(w)] = marked;
    marked += __builtin_popcountll(below(removable[w], w, rows));
    fixed_rows += __builtin_popcountll(below(fixed[w], w, rows));
  }
  removal->before[static_cast<std::size_t>(words)] = marked;
  removal->kept = rows - marked;
  removal->fixed = fixed_rows;
}

void move_kept_rows(const Removal &removal, DemeTable &table, int begin, int end) {
  const int rows = removal.rows;
  begin = std::max(begin, removal.kept);
  end = std::min(end, rows);
  if (begin >= end) return;
  // The kept rows above the range come first from the end: the range's last kept row has the
  // next rank, and the ranks of the rows below it follow one by one, into slots in order.
  const int rank = (rows - end) - (marked_before(removal, rows) - marked_before(removal, end));
  int slot = -1;
  for (int k = end - 1; k >= begin; --k) {
    if ((removal.removable[k / kWordBits] >> (k % kWordBits)) & 1) continue;
    slot = slot < 0 ? marked_slot(removal, rank) : next_marked(removal.removable, slot);
    move_row(table, k, slot);
  }
}

}  // namespace fast
