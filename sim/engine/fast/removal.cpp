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

// The counting loop of plan_removal, built twice: the processor's popcount instruction is
// not in the default instruction set, and its software form costs as much as the rest.
__attribute__((always_inline)) inline void count_marked(int rows, const std::uint64_t *removable,
                                                        const std::uint64_t *fixed, Removal *removal) {
  const int words = (rows + kWordBits - 1) / kWordBits;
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

__attribute__((target("popcnt"))) void count_marked_popcnt(int rows, const std::uint64_t *removable,
                                                           const std::uint64_t *fixed, Removal *removal) {
  count_marked(rows, removable, fixed, removal);
}

void count_marked_plain(int rows, const std::uint64_t *removable, const std::uint64_t *fixed, Removal *removal) {
  count_marked(rows, removable, fixed, removal);
}

const bool use_popcnt = __builtin_cpu_supports("popcnt");

inline void copy_row(const int *from, int *to, int width) { copy_counts(to, from, width); }

}  // namespace

void plan_removal(int rows, const std::uint64_t *removable, const std::uint64_t *fixed, Removal *removal) {
  removal->rows = rows;
  removal->removable = removable;
  removal->before.resize(static_cast<std::size_t>((rows + kWordBits - 1) / kWordBits) + 1);
  if (use_popcnt)
    count_marked_popcnt(rows, removable, fixed, removal);
  else
    count_marked_plain(rows, removable, fixed, removal);
}

void hold_kept_rows(const Removal &removal, const DemeTable &table, HeldRows *held) {
  const int width = table.width;
  const auto at_most = static_cast<std::size_t>(removal.rows - removal.kept);
  held->cells.resize(at_most * static_cast<std::size_t>(width));
  if (table.coef != nullptr) held->coef.resize(at_most);
  if (table.dom != nullptr) held->dom.resize(at_most);
  // A word of bits at a time, the kept rows in slot order (the last row held is the first to
  // fill a slot).
  std::size_t j = 0;
  for (int w = removal.kept / kWordBits; w * kWordBits < removal.rows; ++w) {
    std::uint64_t bits = ~removal.removable[w] & below(~std::uint64_t{0}, w, removal.rows) &
                         ~below(~std::uint64_t{0}, w, removal.kept);
    for (; bits != 0; bits &= bits - 1, ++j) {
      const int k = w * kWordBits + __builtin_ctzll(bits);
      copy_row(table.row(k), &held->cells[j * static_cast<std::size_t>(width)], width);
      if (table.coef != nullptr) held->coef[j] = table.coef[k];
      if (table.dom != nullptr) held->dom[j] = table.dom[k];
    }
  }
  held->count = static_cast<int>(j);
}

void fill_marked_slots(const Removal &removal, const HeldRows &held, DemeTable &table, int begin, int end) {
  end = std::min(end, removal.kept);
  if (begin >= end) return;
  const int width = table.width;
  for (int w = begin / kWordBits; w * kWordBits < end; ++w) {
    const std::uint64_t word = removal.removable[w];
    // The word's marked slots from `begin` up to `end`, and the rank of the first of them.
    std::uint64_t bits = below(word, w, end) & ~below(word, w, begin);
    int rank = removal.before[static_cast<std::size_t>(w)] + __builtin_popcountll(below(word, w, begin));
    for (; bits != 0; bits &= bits - 1, ++rank) {
      const int slot = w * kWordBits + __builtin_ctzll(bits);
      const auto from = static_cast<std::size_t>(held.count - 1 - rank);
      copy_row(&held.cells[from * static_cast<std::size_t>(width)], table.row(slot), width);
      if (table.coef != nullptr) table.coef[slot] = held.coef[from];
      if (table.dom != nullptr) table.dom[slot] = held.dom[from];
    }
  }
}

}  // namespace fast
