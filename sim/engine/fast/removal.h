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
// below `kept` with the j-th kept row counted from the end. So each kept row at or above
// `kept` knows its slot from the counts alone, and the moves are made in any order.
struct Removal {
  int rows = 0;                    // rows drawn
  int kept = 0;                    // rows left
  long long fixed = 0;             // rows removed as fixed
  const std::uint64_t *removable = nullptr;
  std::vector<int> before;         // per word w (and one past the last): marked rows in words 0 .. w - 1
};

// Counts the marked rows of the first `rows` rows (and the fixed among them); bits past `rows`
// are ignored.
void plan_removal(int rows, const std::uint64_t *removable, const std::uint64_t *fixed, Removal *removal);

// Moves the kept rows of slots [begin, end) (slots at or above removal.kept) to their slots.
// Calls for ranges that do not overlap may run at once.
void move_kept_rows(const Removal &removal, DemeTable &table, int begin, int end);

}  // namespace fast

#endif
