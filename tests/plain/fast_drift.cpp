#include "plain/fast_drift.h"

#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"
#include "plain/drift.h"
#include "plain/mutations.h"

namespace fast {

namespace {

// Tables smaller than this are drawn on the calling thread alone: waking the others would
// cost more than their share of the draws.
constexpr int kRowsForThreads = 1024;

// Rows per block of the parallel drift pass: about 16 blocks per thread, so that the last
// block to finish keeps the others waiting a few microseconds at most, and at least 64 rows,
// so that claiming a block (an atomic add on a line all threads share) costs little next to
// its draws. A multiple of 64, so that each word of the removal bits belongs to one block.
int rows_per_block(int rows, int threads) {
  const int block = rows / (16 * threads) / 64 * 64;
  return block < 64 ? 64 : block;
}

struct DriftPass {
  std::uint64_t seed;
  std::uint32_t gen;
  int split;
  int newpop[2];
  MutationRow *mat;
  CountPlans *plans;          // per population
  std::uint64_t *removable;   // one bit per row, written a whole word at a time
};

inline std::uint32_t drift_purpose(int k) { return kDriftPurpose | static_cast<std::uint32_t>(k); }

inline int next_count(const DriftPass &d, int row, int k, int m, const Block &first) {
  FastStream stream(d.seed, static_cast<std::uint32_t>(row), d.gen, drift_purpose(k), first);
  BinomialPlan scratch;
  return binomial(stream, d.plans[k].plan(m, scratch));
}

// Draws rows begin .. end - 1 (begin a multiple of 64) and writes their removal bits.
void draw_rows(void *context, int begin, int end) {
  const DriftPass &d = *static_cast<const DriftPass *>(context);
  Block first[2][64];
  for (int w = begin; w < end; w += 64) {
    const int last = end - w < 64 ? end : w + 64;
    for (int k = 0; k < (d.split ? 2 : 1); ++k) first_blocks(d.seed, d.gen, drift_purpose(k), w, last - w, first[k]);
    std::uint64_t bits = 0;
    for (int r = w; r < last; ++r) {
      int *row = d.mat[r];
      row[0] = next_count(d, r, 0, row[0], first[0][r - w]);
      row[1] = d.split ? next_count(d, r, 1, row[1], first[1][r - w]) : row[0];
      if (is_lost(row) || is_fixed(d.newpop, row)) bits |= std::uint64_t{1} << (r - w);
    }
    d.removable[w / 64] = bits;
  }
}

// Removes the rows whose bits are set, with the moves of remove_lost_and_fixed: a freed slot
// takes the last row, and a last row that is itself lost or fixed is removed in its turn. Only
// the marked slots and the rows taken from the end are touched.
int remove_marked(const int newpop[2], MutationRow *mat, int muts, const std::uint64_t *removable) {
  const auto count = [&](const int *row) {
    if (is_fixed(newpop, row) && !is_lost(row)) ++fixedmuts;
  };
  for (int w = 0; w * 64 < muts; ++w) {
    for (std::uint64_t bits = removable[w]; bits != 0; bits &= bits - 1) {
      const int r = w * 64 + __builtin_ctzll(bits);
      // A marked row at or past the end was taken from the end already.
      if (r >= muts) return muts;
      int *row = mat[r];
      for (;;) {
        count(row);
        --muts;
        if (r == muts) return muts;
        row[0] = mat[muts][0];
        row[1] = mat[muts][1];
        row[2] = mat[muts][2];
        if (!is_lost(row) && !is_fixed(newpop, row)) break;
      }
    }
  }
  return muts;
}

}  // namespace

FastDrift::FastDrift(std::uint64_t seed, int threads)
    : pool_(threads), seed_(seed) {}

int FastDrift::drift(int gen, int split, const int newpop[2], const int oldpop[2], MutationRow *mat,
                     int muts, double s, double dom) {
  if (muts <= 0) return 0;
  // One removal bit per row, grown with the table (each word is written before it is read).
  const std::size_t words = (static_cast<std::size_t>(muts) + 63) / 64;
  if (removable_.size() < words) removable_.resize(words < 2 * removable_.size() ? 2 * removable_.size() : words);
  // ln(k!) for every count a draw can reach; the plans read it, so they go when it grows.
  extend_log_factorials(log_fact_, newpop[0] > newpop[1] ? newpop[0] : newpop[1]);
  for (int k = 0; k < (split ? 2 : 1); ++k) plans_[k].prepare(newpop[k], oldpop[k], s, dom, log_fact_.data());
  DriftPass pass{seed_, static_cast<std::uint32_t>(gen), split, {newpop[0], newpop[1]}, mat, plans_,
                 removable_.data()};
  if (muts < kRowsForThreads)
    draw_rows(&pass, 0, muts);
  else
    pool_.run(muts, rows_per_block(muts, pool_.threads()), draw_rows, &pass);
  return remove_marked(newpop, mat, muts, removable_.data());
}

int remove_lost_and_fixed(const int newpop[2], MutationRow *mat, int muts) {
  int i = 0;
  while (i < muts) {
    if (!remove_if_finished(newpop, mat, i, muts)) ++i;
  }
  return muts;
}

int fast_mutate(std::uint64_t seed, int split, double param, const int pop[2], MutationTable *table,
                int gen, int muts) {
  const int populations = split ? 2 : 1;
  for (int k = 0; k < populations; ++k) {
    FastStream stream(seed, 0, static_cast<std::uint32_t>(gen), kMutatePurpose | static_cast<std::uint32_t>(k));
    muts = append_sites(k, split, poisson(stream, static_cast<double>(pop[k]) * param), table, gen, muts);
  }
  return muts;
}

}  // namespace fast
