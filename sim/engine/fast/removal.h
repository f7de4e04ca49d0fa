// The removal of a drawn table's finished rows, cut into ranges of slots that different
// threads can settle at once.
#ifndef BURDENSIM_ENGINE_FAST_REMOVAL_H
#define BURDENSIM_ENGINE_FAST_REMOVAL_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/table.h"

namespace fast {

// The finished rows of a drawn table, marked by bit r % 64 of word r / 64. Removing them slot
// by slot (a freed slot takes the last row, and a last row that is itself done is removed in
// its turn) leaves the kept rows below `kept` where they are, and fills the j-th marked slot
// below `kept` with the j-th kept row counted from the end. So the kept rows at or above
// `kept` are set aside in that order, and every marked slot then finds its row by its rank.
struct Removal {
  int rows = 0;                    // rows drawn
  int kept = 0;                    // rows left
  long long fixed = 0;             // rows removed as fixed
  const std::uint64_t *removable = nullptr;
  std::vector<int> before;         // per word w (and one past the last): marked rows in words 0 .. w - 1
};

// The kept rows at or above `kept`, in slot order (the last fills the first marked slot), with
// their coefficients and dominances when the table keeps them. They are copied a word of slots
// at a time by whichever thread first needs that word's rows (to fill a slot with one, or to
// write over them), so that setting them aside is shared out with the rest of the work.
class HeldRows {
 public:
  // Counts the kept rows of every word at or above removal.kept; none is copied yet.
  void plan(const Removal &removal, const DemeTable &table);
  // The rows held (as many as the marked slots below removal.kept).
  int count() const { return count_; }
  // Copies the rows of the words that slots [begin, end) touch, unless copied already: called
  // before those slots are written over.
  void hold(const Removal &removal, const DemeTable &table, int begin, int end);
  // Gives the marked slots of [begin, end) below removal.kept their held rows (copying a word
  // of them first where no thread has yet). Calls for ranges that do not overlap may run at once.
  void fill(const Removal &removal, DemeTable &table, int begin, int end);

 private:
  void hold_word(const Removal &removal, const DemeTable &table, int i);

  int count_ = 0;
  int first_word_ = 0;      // the word of slot removal.kept
  int words_ = 0;           // words from there to the last row
  int width_ = 0;
  std::vector<int> before_;  // per word from first_word_ (and one past): kept rows in the words before it
  // Per word: not copied, being copied, copied; a line each, since different threads set them.
  struct alignas(64) WordState {
    std::atomic<unsigned char> copied{0};
  };
  std::unique_ptr<WordState[]> state_;
  int states_ = 0;
  std::vector<int> cells_;
  std::vector<double> coef_, dom_;
};

// Counts the marked rows of the first `rows` rows (and the fixed among them); bits past `rows`
// are ignored.
void plan_removal(int rows, const std::uint64_t *removable, const std::uint64_t *fixed, Removal *removal);

}  // namespace fast

#endif
