#include "deme_model.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "fast_samplers.h"
#include "fast_stream.h"
#include "gds.h"
#include "strsubs.h"

namespace {
// Tables smaller than this are drawn on the calling thread alone.
constexpr int kRowsForThreads = 1024;
}  // namespace

DemeTable::~DemeTable() {
  std::free(cells);
  std::free(coef);
}

void reserve_deme_rows(DemeTable *table, double needed) {
  void *cells = table->cells;
  grow_table(&cells, &table->capacity, static_cast<std::size_t>(table->width) * sizeof(int), needed);
  table->cells = static_cast<int *>(cells);
}

bool remove_if_done(RunState *run, int i) {
  DemeTable &t = run->table;
  int *row = t.row(i);
  bool lost, fixed;
  if (!is_done(run->step, row, &lost, &fixed)) return false;
  if (!lost) ++run->fixedmuts;
  --t.rows;
  std::memcpy(row, t.row(t.rows), static_cast<std::size_t>(t.width) * sizeof(int));
  return true;
}

void add_sites(RunState *run, int d, double draw) {
  DemeTable &t = run->table;
  reserve_deme_rows(&t, static_cast<double>(t.rows) + draw);
  const int newmuts = static_cast<int>(draw);
  run->totmuts += newmuts;
  for (int r = t.rows; r < t.rows + newmuts; ++r) {
    int *row = t.row(r);
    std::fill(row, row + t.width - 1, 0);
    row[d] = 1;
    show_mirrors(run->step, row);
    row[t.width - 1] = run->gen;
  }
  t.rows += newmuts;
}

void drift_demes(RunState *run, double s, double dom) {
  const DemeStep &step = run->step;
  DemeTable &t = run->table;
  std::vector<int> old(static_cast<std::size_t>(t.width));
  const int alive = static_cast<int>(step.alive.size());
  int i = 0;
  while (i < t.rows) {
    int *row = t.row(i);
    std::copy(row, row + t.width, old.begin());
    for (int a = 0; a < alive; ++a) {
      const int d = step.alive[a];
      row[d] = ranbinom(step.size[d], parent_frequency(step, a, old.data(), run->oldsize.data(), s, dom));
    }
    show_mirrors(step, row);
    // A refilled slot holds a row not yet drawn in this pass: it is drawn when examined again.
    if (!remove_if_done(run, i)) ++i;
  }
}

void mutate_demes(RunState *run, double param) {
  for (int d : run->step.alive) add_sites(run, d, ranpoiss(static_cast<double>(run->step.size[d]) * param));
}

FastDemes::FastDemes(std::uint64_t seed, int threads, int demes)
    : pool_(threads), seed_(seed), plans_(new fast::CountPlans[demes]) {}

namespace {

struct FastPass {
  std::uint64_t seed;
  RunState *run;
  double s, dom;
  fast::CountPlans *plans;
  const int *single;  // per alive deme: its one source, or -1
  std::uint64_t *removable;  // bit r % 64 of word r / 64: row r is done
  const std::vector<int> *mirrors;  // pairs (deme, the deme whose line it shows)
  bool needs_old;  // a deme reads another's counts: a row's old counts are kept aside
};

constexpr int kChunk = 64;

void draw_deme_rows(void *context, int begin, int end) {
  const FastPass &f = *static_cast<const FastPass *>(context);
  RunState &run = *f.run;
  const DemeStep &step = run.step;
  DemeTable &t = run.table;
  // The pass's fields in locals: the rows' writes cannot be taken to change them.
  const int alive = static_cast<int>(step.alive.size()), width = t.width;
  const int *const ids = step.alive.data(), *const size = step.size.data(), *const single = f.single;
  const std::vector<int> &mirrors = *f.mirrors;
  const bool needs_old = f.needs_old;
  const auto gen = static_cast<std::uint32_t>(run.gen);
  std::vector<int> old_copy(static_cast<std::size_t>(width));
  std::vector<fast::Block> first(static_cast<std::size_t>(alive) * kChunk);
  for (int w = begin; w < end; w += kChunk) {
    const int n = end - w < kChunk ? end - w : kChunk;
    for (int a = 0; a < alive; ++a)
      fast::first_blocks(f.seed, gen, fast::kDriftPurpose | static_cast<std::uint32_t>(ids[a]), w, n,
                         &first[static_cast<std::size_t>(a) * kChunk]);
    std::uint64_t bits = 0;
    for (int r = w; r < w + n; ++r) {
      int *row = t.row(r);
      const int *old = row;
      if (needs_old) {
        std::copy(row, row + width, old_copy.begin());
        old = old_copy.data();
      }
      bool lost = true, fixed = true;
      for (int a = 0; a < alive; ++a) {
        const int d = ids[a];
        fast::FastStream stream(f.seed, static_cast<std::uint32_t>(r), gen,
                                fast::kDriftPurpose | static_cast<std::uint32_t>(d),
                                first[static_cast<std::size_t>(a) * kChunk + (r - w)]);
        int count;
        if (single[a] >= 0) {
          fast::BinomialPlan scratch;
          count = fast::binomial(stream, f.plans[d].plan(old[single[a]], scratch));
        } else {
          count = fast::binomial(stream, size[d], parent_frequency(step, a, old, run.oldsize.data(), f.s, f.dom));
        }
        row[d] = count;
        lost = lost && count == 0;
        fixed = fixed && count == size[d];
      }
      for (std::size_t m = 0; m < mirrors.size(); m += 2) row[mirrors[m]] = row[mirrors[m + 1]];
      if (lost || fixed) bits |= std::uint64_t{1} << (r - w);
    }
    f.removable[w / kChunk] = bits;
  }
}

// Removes the marked rows with the moves of the slot-by-slot rule: a freed slot takes the last
// row, and a last row that is itself done is removed in its turn. Only the marked slots and the
// rows taken from the end are touched.
void remove_marked(RunState *run, const std::uint64_t *removable) {
  DemeTable &t = run->table;
  const std::size_t bytes = static_cast<std::size_t>(t.width) * sizeof(int);
  for (int w = 0; w * kChunk < t.rows; ++w) {
    for (std::uint64_t bits = removable[w]; bits != 0; bits &= bits - 1) {
      const int r = w * kChunk + __builtin_ctzll(bits);
      if (r >= t.rows) return;  // taken from the end already
      int *row = t.row(r);
      for (;;) {
        bool lost, fixed;
        is_done(run->step, row, &lost, &fixed);
        if (!lost) ++run->fixedmuts;
        --t.rows;
        if (r == t.rows) return;
        std::memcpy(row, t.row(t.rows), bytes);
        if (!is_done(run->step, row, &lost, &fixed)) break;
      }
    }
  }
}

}  // namespace

void FastDemes::drift(RunState *run, double s, double dom) {
  const DemeStep &step = run->step;
  const int rows = run->table.rows;
  if (rows <= 0) return;
  fast::extend_log_factorials(log_fact_, *std::max_element(step.size.begin(), step.size.end()));
  std::vector<int> single(step.alive.size());
  for (std::size_t a = 0; a < step.alive.size(); ++a) {
    const int d = step.alive[a];
    single[a] = single_source(step, static_cast<int>(a));
    if (single[a] >= 0) plans_[d].prepare(step.size[d], run->oldsize[single[a]], s, dom, log_fact_.data());
  }
  const std::size_t words = (static_cast<std::size_t>(rows) + kChunk - 1) / kChunk;
  if (removable_.size() < words) removable_.resize(words < 2 * removable_.size() ? 2 * removable_.size() : words);
  // What every block of the pass reads, worked out once for the step.
  std::vector<int> mirrors;
  for (int d = 0; d < step.demes; ++d)
    if (step.mirror[d] >= 0) mirrors.insert(mirrors.end(), {d, step.mirror[d]});
  bool needs_old = false;
  for (std::size_t a = 0; a < step.alive.size(); ++a) needs_old = needs_old || single[a] != step.alive[a];
  FastPass pass{seed_, run, s, dom, plans_.get(), single.data(), removable_.data(), &mirrors, needs_old};
  if (rows < kRowsForThreads) {
    draw_deme_rows(&pass, 0, rows);
  } else {
    // About 16 blocks a thread, each a whole number of chunks so that a word of bits is one block's.
    int block = rows / (16 * pool_.threads()) / kChunk * kChunk;
    if (block < kChunk) block = kChunk;
    pool_.run(rows, block, draw_deme_rows, &pass);
  }
  remove_marked(run, removable_.data());
}

void FastDemes::mutate(RunState *run, double param) {
  for (int d : run->step.alive) {
    fast::FastStream stream(seed_, 0, static_cast<std::uint32_t>(run->gen),
                            fast::kMutatePurpose | static_cast<std::uint32_t>(d));
    add_sites(run, d, fast::poisson(stream, static_cast<double>(run->step.size[d]) * param));
  }
}
