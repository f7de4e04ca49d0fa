// The removal of a drawn table's finished rows, cut into ranges of slots that different
// threads can settle at once.
#ifndef BURDENSIM_ENGINE_FAST_REMOVAL_H
#define BURDENSIM_ENGINE_FAST_REMOVAL_H

#include <cstdint>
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
// their coefficients and dominances when the table keeps them.
struct HeldRows {
  int count = 0;
  std::vector<int> cells;
  std::vector<double> coef, dom;
};

// Counts the marked rows of the first `rows` rows (and the fixed among them); bits past `rows`
// are ignored.
void plan_removal(int rows, const std::uint64_t *removable, const std::uint64_t *fixed, Removal *removal);

// Sets aside the kept rows at or above removal.kept (as many as the marked slots below it).
void hold_kept_rows(const Removal &removal, const DemeTable &table, HeldRows *held);

// Gives the marked slots of [begin, end) below removal.kept their held rows. Calls for ranges
// that do not overlap may run at once.
void fill_marked_slots(const Removal &removal, const HeldRows &held, DemeTable &table, int begin, int end);

}  // namespace fast

#endif
