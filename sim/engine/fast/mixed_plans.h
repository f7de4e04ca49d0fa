// The plans of the binomial draws of a deme that takes its parents from several sources:
// a row's parental frequency mixes the sources' selected frequencies, so the plans are kept
// by the row's counts in every source.
#ifndef BURDENSIM_ENGINE_FAST_MIXED_PLANS_H
#define BURDENSIM_ENGINE_FAST_MIXED_PLANS_H

#include <atomic>
#include <memory>
#include <vector>

#include "engine/fast/lanes.h"
#include "engine/fast/plans.h"
#include "engine/fast/samplers.h"
#include "model/history.h"

namespace fast {

// The rows of a chunk of a deme with several sources by the way their plans are found, each
// list in row order: held by one source at most (that term and its count; term 0 for a row
// none holds), a tuple of the shared plans (its index), the rest. Each list has room for a
// group's full store past its end. The rest keep their counts in the first kOtherCounts
// sorted terms too (other_count[k][j] for row other[j]), for their frequencies.
constexpr int kOtherCounts = 3;
struct MixedRows {
  int single[kLaneBatch + 8], single_term[kLaneBatch + 8], single_count[kLaneBatch + 8];
  int shared[kLaneBatch + 8], shared_index[kLaneBatch + 8];
  int other[kLaneBatch + 8];
  int other_count[kOtherCounts][kLaneBatch + 8];
  int singles = 0, shareds = 0, others = 0;
};

// What sorts them: each term's source, and the side of the shared tuples, a power of two (0:
// none): tuple (c_0, .., c_k-1) of counts held by two terms or more, all below it, at index
// (..(c_0 side + c_1) side ..) + c_k-1.
struct MixedKeys {
  const int *source;
  int terms;
  unsigned side;
};

// Sorts rows 0 .. n - 1 (n <= kLaneBatch) of a chunk, row i's counts (indexed by deme) at
// first + i * width. With use_lanes (which needs AVX2), eight rows at a time in vectors: the
// same lists.
void sort_mixed_rows(const int *first, int width, int n, const MixedKeys &keys, bool use_lanes, MixedRows &rows);

// The plans of one deme with several sources, kept while its size, its sources' sizes and
// weights, the coefficients and the table of ln(k!) stay the same. A row that at most one
// source holds has that source's plan of its count (a CountPlans each). Once the deme's
// parameters have held for a step, each source's selected frequency of every count is
// tabulated, and the rows whose counts are all small share one plan per tuple of counts
// (tabulated and thresholded as CountPlans makes its rare counts); any other row has a plan
// made for it. Every plan is that of the frequency parent_frequency gives, its terms added
// in the same order, so the draws are the same whichever way a plan is found.
class MixedPlans {
 public:
  // Not copied or moved: the kept plans point into the object's own tables.
  MixedPlans() = default;
  MixedPlans(const MixedPlans &) = delete;
  MixedPlans &operator=(const MixedPlans &) = delete;

  // Takes alive deme step.alive[a]'s sources for the next pass (oldsize: every deme's size at
  // the previous step; log_fact: ln(k!) up to the largest size) of a table of `rows` rows.
  // Not safe while plans() runs.
  void prepare(const DemeStep &step, int a, const int *oldsize, double s, double dom, const double *log_fact,
               int rows);

  // The plans of n <= kLaneBatch rows, row i's counts at the previous step (indexed by deme)
  // at first + i * width: out[i] is row i's plan, scratch[i] holding it when it is not kept.
  // With streams (row i's being draw i's of the batch), the rows whose plans are not kept are
  // planned together by plan_own_rows, which draws their inversions at once. The rows are
  // sorted into *rows when given; with sorted, *rows holds them already, as a deme that
  // sorts_as this one sorted the same rows. Safe on any number of threads at once.
  void plans(const int *first, int width, int n, const BinomialPlan **out, BinomialPlan *scratch,
             const BatchStreams *streams = nullptr, MixedRows *rows = nullptr, bool sorted = false);
  // The draws of the n rows: out[i] = binomial(stream of draw i, row i's plan), as plans()
  // with streams gives the plans (into plan and scratch) and draw_binomials draws them; with
  // the lanes, the rows with plans of their own are drawn without being sorted again.
  void draw(const int *first, int width, int n, const BinomialPlan **plan, BinomialPlan *scratch,
            const BatchStreams &streams, MixedRows *rows, bool sorted, int *out);
  // Whether other sorts rows as this deme does (the same sources and shared tuples).
  bool sorts_as(const MixedPlans &other) const {
    return sorted_source_ == other.sorted_source_ && side_ == other.side_;
  }
  // The plan of one row, as plans() finds it.
  const BinomialPlan &plan(const int *old, BinomialPlan &scratch) {
    const BinomialPlan *p;
    plans(old, 0, 1, &p, &scratch);
    return *p;
  }

 private:
  enum PlanState : unsigned char { kEmpty, kMaking, kReady };
  // plans() for a fixed number of terms (0: any); with drawn (and streams, and the lanes in
  // use), draw() into drawn.
  template <int kTerms>
  void plans_of(const int *first, int width, int n, const BinomialPlan **out, BinomialPlan *scratch,
                const BatchStreams *streams, MixedRows *rows, bool sorted, int *drawn);
  // The row's parental frequency, term by term as parent_frequency forms it.
  template <int kTerms>
  double frequency(const int *old) const;
  // p[j] = frequency of row rows.other[j] (row i's counts at first + i * width), j < rows.others.
  template <int kTerms>
  void frequencies(const int *first, int width, const MixedRows &rows, double *p) const;
  // The plan of frequency p for a row held by several sources: the shared plan at index
  // (made here if no thread has begun it), else one made in scratch (index -1: not shared).
  const BinomialPlan &make(double p, int index, BinomialPlan &scratch);
  // Sets up the shared plans, and the tables of the selected frequencies (tabulate).
  void share(int rows);
  // The tables of the selected frequencies, where the sources' counts are not many more than
  // the table's rows (they are worked out on one thread): tried again each step the
  // parameters hold until the table has grown enough.
  void tabulate(int rows);

  bool valid_ = false;
  bool sharing_ = false;  // share() has run for these parameters
  int newpop_ = 0;
  BinomialPlan model_ = plan_binomial(0, 0.5);  // plan_binomial(newpop_, 0.5), for the rows' own plans
  double s_ = 0, dom_ = 0;
  const double *log_fact_ = nullptr;
  std::vector<int> source_, oldsize_;  // per term: the source and its size
  std::vector<double> weight_;
  // The sources in increasing order, by which the rows are sorted, each one's term, and
  // each term's place among them.
  std::vector<int> sorted_source_, term_of_, sorted_of_;
  std::vector<CountPlans *> single_;  // per term: the plans of the rows only it holds
  std::vector<std::unique_ptr<CountPlans>> single_held_;  // their storage
  // Per term, once shared: weight times the selected frequency of each count 0 .. oldsize.
  std::vector<std::vector<double>> term_;
  std::vector<const double *> term_at_;  // their data, or empty
  // The shared plans: tuple (c_0, .., c_k-1) of the counts of sorted_source_, every count
  // below side_, at index (..(c_0 side_ + c_1) side_ ..) + c_k-1. side_ is 0 while the plans
  // are not shared.
  int side_ = 0;
  int entries_ = 0;
  std::unique_ptr<BinomialPlan[]> shared_;
  // kEmpty, kMaking or kReady; entry 0, the tuple of no copies, is never made (such a row has
  // no holder), so that it can stand in for any row outside the shared plans.
  std::unique_ptr<std::atomic<unsigned char>[]> state_{new std::atomic<unsigned char>[1]{}};
  // The tables of the shared inversion plans, handed out in turn while they last.
  std::unique_ptr<double[][BinomialPlan::kTable]> pmf_;
  std::unique_ptr<std::uint64_t[][BinomialPlan::kThresholds]> threshold_;
  std::unique_ptr<std::uint8_t[][BinomialPlan::kGuide]> guide_;
  std::atomic<int> tables_used_{0};
};

}  // namespace fast

#endif
