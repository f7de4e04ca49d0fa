#include "engine/fast/removal.h"

#include <algorithm>
#include <thread>

#include "engine/fast/worker_pool.h"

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

void HeldRows::plan(const Removal &removal, const DemeTable &table) {
  width_ = table.width;
  first_word_ = removal.kept / kWordBits;
  words_ = (removal.rows + kWordBits - 1) / kWordBits - first_word_;
  if (words_ < 0) words_ = 0;
  before_.resize(static_cast<std::size_t>(words_) + 1);
  int held = 0;
  for (int i = 0; i < words_; ++i) {
    const int w = first_word_ + i;
    before_[static_cast<std::size_t>(i)] = held;
    held += __builtin_popcountll(~removal.removable[w] & below(~std::uint64_t{0}, w, removal.rows) &
                                 ~below(~std::uint64_t{0}, w, removal.kept));
  }
  before_[static_cast<std::size_t>(words_)] = held;
  count_ = held;
  if (states_ < words_) {
    states_ = std::max(words_, 2 * states_);
    state_.reset(new WordState[static_cast<std::size_t>(states_)]);
  }
  for (int i = 0; i < words_; ++i) state_[i].copied.store(0, std::memory_order_relaxed);
  cells_.resize(static_cast<std::size_t>(held) * static_cast<std::size_t>(width_));
  if (table.coef != nullptr) coef_.resize(static_cast<std::size_t>(held));
  if (table.dom != nullptr) dom_.resize(static_cast<std::size_t>(held));
}

// Word first_word_ + i copied, by this thread if no other has taken it; else once that one is done.
void HeldRows::hold_word(const Removal &removal, const DemeTable &table, int i) {
  constexpr unsigned char kCopying = 1, kCopied = 2;
  std::atomic<unsigned char> &state = state_[i].copied;
  if (state.load(std::memory_order_acquire) == kCopied) return;
  unsigned char free = 0;
  if (!state.compare_exchange_strong(free, kCopying, std::memory_order_acquire)) {
    // A word takes a fraction of a microsecond to copy, unless its copier lost its processor:
    // then the processor is given up, so that the copier gets it back.
    constexpr int kSpins = 256;
    for (int spins = 0; state.load(std::memory_order_acquire) != kCopied; ++spins) {
      if (spins < kSpins)
        cpu_relax();
      else
        std::this_thread::yield();
    }
    return;
  }
  const int w = first_word_ + i;
  std::uint64_t bits = ~removal.removable[w] & below(~std::uint64_t{0}, w, removal.rows) &
                       ~below(~std::uint64_t{0}, w, removal.kept);
  auto j = static_cast<std::size_t>(before_[static_cast<std::size_t>(i)]);
  for (; bits != 0; bits &= bits - 1, ++j) {
    const int k = w * kWordBits + __builtin_ctzll(bits);
    copy_row(table.row(k), &cells_[j * static_cast<std::size_t>(width_)], width_);
    if (table.coef != nullptr) coef_[j] = table.coef[k];
    if (table.dom != nullptr) dom_[j] = table.dom[k];
  }
  state.store(kCopied, std::memory_order_release);
}

void HeldRows::hold(const Removal &removal, const DemeTable &table, int begin, int end) {
  begin = std::max(begin, removal.kept);
  end = std::min(end, removal.rows);
  if (begin >= end) return;
  for (int w = begin / kWordBits; w * kWordBits < end; ++w) hold_word(removal, table, w - first_word_);
}

void HeldRows::fill(const Removal &removal, DemeTable &table, int begin, int end) {
  end = std::min(end, removal.kept);
  if (begin >= end) return;
  const int width = table.width;
  // The ranks of the range's marked slots rise one by one, so the rows they take (held row
  // count - 1 - rank) fall one by one, through the held words from the last down.
  int word = -1, first_held = 0;
  for (int w = begin / kWordBits; w * kWordBits < end; ++w) {
    const std::uint64_t marks = removal.removable[w];
    // The word's marked slots from `begin` up to `end`, and the rank of the first of them.
    std::uint64_t bits = below(marks, w, end) & ~below(marks, w, begin);
    int rank = removal.before[static_cast<std::size_t>(w)] + __builtin_popcountll(below(marks, w, begin));
    for (; bits != 0; bits &= bits - 1, ++rank) {
      const int slot = w * kWordBits + __builtin_ctzll(bits);
      const int j = count_ - 1 - rank;
      if (word < 0 || j < first_held) {
        // The held word of row j: the last whose count before it is at most j.
        word = static_cast<int>(std::upper_bound(before_.begin(), before_.end(), j) - before_.begin()) - 1;
        first_held = before_[static_cast<std::size_t>(word)];
        hold_word(removal, table, word);
      }
      const auto at = static_cast<std::size_t>(j);
      copy_row(&cells_[at * static_cast<std::size_t>(width)], table.row(slot), width);
      if (table.coef != nullptr) table.coef[slot] = coef_[at];
      if (table.dom != nullptr) table.dom[slot] = dom_[at];
    }
  }
}

}  // namespace fast
