#include "engine/fast/pass.h"

#include <immintrin.h>

#include <algorithm>

#include "engine/fast/lanes.h"
#include "engine/fast/removal.h"
#include "engine/fast/row_plans.h"
#include "engine/fast/samplers.h"
#include "engine/fast/site_effects.h"
#include "engine/fast/stream.h"
#include "engine/sites.h"
#include "model/selection.h"

namespace {
// Tables smaller than this are drawn on the calling thread alone.
constexpr int kRowsForThreads = 1024;
}  // namespace

namespace {

struct FastPass {
  std::uint64_t seed;
  RunState *run;
  double s, dom;
  fast::CountPlans *plans;
  const int *single;  // per alive deme: its one source, or -1
  fast::MixedPlans *const *mixed;  // per alive deme with several sources: its plans
  double speed;       // the step's speed-up factor, for rows with a coefficient of their own
  std::uint64_t *removable;  // bit r % 64 of word r / 64: row r is done
  std::uint64_t *fixed;      // the same bit: row r is done and not lost (it counts as fixed)
  const std::vector<int> *mirrors;  // pairs (deme, the deme whose line it shows)
  const double *log_fact;  // ln(k!) up to the largest size, or null when it is not tabulated
};

constexpr int kChunk = fast::kLaneBatch;
static_assert(kChunk == 64, "a chunk's removal bits fill one word");

// The top bits of eight 32-bit lanes.
__attribute__((target("avx2"))) inline std::uint64_t lane_bits(__m256i m) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m))));
}

// Bits 0 .. 8 * groups - 1 of the finished rows of a chunk (lost or fixed in every alive deme)
// and of the fixed ones, eight rows at a time in vectors: drawn[a * kChunk + i] is row i's
// count in alive deme ids[a].
__attribute__((target("avx2"))) void done_bits_avx2(const int *drawn, int alive, const int *ids, const int *size,
                                                    int groups, std::uint64_t *done, std::uint64_t *fixed_rows) {
  std::uint64_t bits = 0, fixed_bits = 0;
  for (int g = 0; g < groups; ++g) {
    __m256i lost = _mm256_set1_epi32(-1), fixed = lost;
    for (int a = 0; a < alive; ++a) {
      const __m256i count = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(drawn + a * kChunk + 8 * g));
      lost = _mm256_and_si256(lost, _mm256_cmpeq_epi32(count, _mm256_setzero_si256()));
      fixed = _mm256_and_si256(fixed, _mm256_cmpeq_epi32(count, _mm256_set1_epi32(size[ids[a]])));
    }
    bits |= lane_bits(_mm256_or_si256(lost, fixed)) << (8 * g);
    fixed_bits |= lane_bits(_mm256_andnot_si256(lost, fixed)) << (8 * g);
  }
  *done = bits;
  *fixed_rows = fixed_bits;
}

// Writes the drawn counts of rows row .. row + n - 1 (drawn[a * kChunk + i] for alive deme
// ids[a], whose size is size[ids[a]]), shows the mirrors (pairs: the deme, the deme it shows)
// and sets bit i of *done when row i is lost or fixed everywhere, of *fixed_rows when fixed.
// The arguments do not overlap: the rows' writes leave the others alone. Alive and Mirrors,
// when not -1, are the numbers of alive demes and mirrors, known to the compiler; with Vector
// (which needs AVX2) the bits of whole groups of eight rows are found in vectors.
template <int Alive, int Mirrors, bool Vector>
void write_back(int *__restrict row, int width, int n, int alive, const int *__restrict ids,
                const int *__restrict size, const int *__restrict drawn, const int *__restrict mirrors,
                int mirror_count, std::uint64_t *__restrict done, std::uint64_t *__restrict fixed_rows) {
  if (Alive >= 0) alive = Alive;
  if (Mirrors >= 0) mirror_count = Mirrors;
  for (int i = 0; i < n; ++i, row += width) {
    for (int a = 0; a < alive; ++a) row[ids[a]] = drawn[a * kChunk + i];
    for (int m = 0; m < mirror_count; ++m) row[mirrors[2 * m]] = row[mirrors[2 * m + 1]];
  }
  std::uint64_t bits = 0, fixed_bits = 0;
  int i = 0;
  if (Vector) {
    done_bits_avx2(drawn, alive, ids, size, n / 8, &bits, &fixed_bits);
    i = n / 8 * 8;
  }
  for (; i < n; ++i) {
    bool lost = true, fixed = true;
    for (int a = 0; a < alive; ++a) {
      const int count = drawn[a * kChunk + i];
      lost = lost && count == 0;
      fixed = fixed && count == size[ids[a]];
    }
    bits |= static_cast<std::uint64_t>(lost || fixed) << i;
    fixed_bits |= static_cast<std::uint64_t>(fixed && !lost) << i;
  }
  *done = bits;
  *fixed_rows = fixed_bits;
}

// write_back for the usual shapes: one deme that another mirrors (before a split), one or two
// demes alone; any other shape in the general form.
using WriteBack = void (*)(int *, int, int, int, const int *, const int *, const int *, const int *, int,
                           std::uint64_t *, std::uint64_t *);
template <bool Vector>
WriteBack write_back_of(int alive, int mirror_count) {
  if (alive == 1 && mirror_count == 1) return write_back<1, 1, Vector>;
  if (alive == 1 && mirror_count == 0) return write_back<1, 0, Vector>;
  if (alive == 2 && mirror_count == 0) return write_back<2, 0, Vector>;
  return write_back<-1, -1, Vector>;
}
WriteBack write_back_for(int alive, int mirror_count, bool vector) {
  return vector ? write_back_of<true>(alive, mirror_count) : write_back_of<false>(alive, mirror_count);
}

// Draws rows begin .. end - 1 a chunk of rows at a time: for each deme the plans of the
// chunk's draws first (from the deme's cache, or made for the row), then the draws of all of
// them together, so that their first trials can share vector lanes.
void draw_deme_rows(void *context, int begin, int end) {
  const FastPass &f = *static_cast<const FastPass *>(context);
  RunState &run = *f.run;
  const DemeStep &step = run.step;
  DemeTable &t = run.table;
  // The pass's fields in locals: the rows' writes cannot be taken to change them.
  const int alive = static_cast<int>(step.alive.size()), width = t.width;
  const int *const ids = step.alive.data(), *const size = step.size.data(), *const single = f.single;
  const std::vector<int> &mirrors = *f.mirrors;
  const bool lanes = fast::lanes_enabled();
  const double *const coef = t.coef;
  const double *const row_dom = t.dom;
  const auto gen = static_cast<std::uint32_t>(run.gen);
  // On the stack for the usual few demes: a call draws a block of some hundred rows, and
  // allocating (and clearing) here would cost as much as a good part of its draws.
  fast::BinomialPlan scratch[kChunk];
  const fast::BinomialPlan *plan[kChunk];
  fast::MixedRows sorted_rows;
  constexpr int kStackDemes = 4;
  int drawn_here[kStackDemes * kChunk];
  std::vector<int> drawn_more(alive > kStackDemes ? static_cast<std::size_t>(alive) * kChunk : 0);
  int *const drawn = alive > kStackDemes ? drawn_more.data() : drawn_here;
  const int mirror_count = static_cast<int>(mirrors.size() / 2);
  const WriteBack write_back_rows = write_back_for(alive, mirror_count, lanes);
  // w + n never passes end, so the chunk index stays within an int however many rows there are.
  for (int w = begin, n = 0; w < end; w += n) {
    n = end - w < kChunk ? end - w : kChunk;
    // The chunk's rows keep their counts at the start of the pass until its draws are written
    // back below, so a deme that reads another's counts reads them in the table.
    const auto old_row = [&](int i) -> const int * { return t.row(w + i); };
    // The chunk's rows as the last deme with several sources sorted them.
    const fast::MixedPlans *sorted_by = nullptr;
    for (int a = 0; a < alive; ++a) {
      const int d = ids[a];
      const std::uint32_t purpose = fast::kDriftPurpose | static_cast<std::uint32_t>(d);
      const fast::BatchStreams streams{f.seed, static_cast<std::uint32_t>(w), gen, purpose, f.log_fact};
      if (coef == nullptr && single[a] >= 0) {
        // The common case, every row's plan from the cache: the draws read the plan's first
        // line after the whole chunk's plans are found.
        fast::CountPlans &cache = f.plans[d];
        const int src = single[a];
        cache.plans_of(old_row(0) + src, width, n, plan, scratch);
      } else if (coef == nullptr) {
        fast::MixedPlans &mixed = *f.mixed[a];
        const bool sorted = sorted_by != nullptr && mixed.sorts_as(*sorted_by);
        mixed.draw(old_row(0), width, n, plan, scratch, streams, &sorted_rows, sorted,
                   &drawn[static_cast<std::size_t>(a) * kChunk]);
        sorted_by = &mixed;
        continue;
      } else if (single[a] >= 0 && fast::all_own(coef + w, n, f.s)) {
        // Every row of the chunk with a coefficient of its own (as under a continuous DFE): drawn there.
        fast::draw_own_chunk(size[d], old_row(0) + single[a], width, run.oldsize[single[a]], coef + w,
                             row_dom != nullptr ? row_dom + w : nullptr, f.dom, f.speed, n, streams, scratch,
                             &drawn[static_cast<std::size_t>(a) * kChunk]);
        continue;
      } else {
        // Rows with a coefficient of their own: their frequencies first, their plans together.
        // With one source, the frequencies are worked out together from each row's count,
        // coefficient and h.
        double own_p[kChunk], own_s[kChunk], own_h[kChunk];
        int own_at[kChunk], own_m[kChunk], owned = 0;
        for (int i = 0; i < n; ++i) {
          const int r = w + i;
          const int *old = old_row(i);
          // A neutral row selects as the run's rows do when their coefficient is 0 too.
          const bool own = coef != nullptr && !(coef[r] == 0.0 && f.s == 0.0);
          if (own) {
            const double h = row_dom != nullptr ? row_dom[r] : f.dom;
            if (single[a] >= 0) {
              own_m[owned] = old[single[a]];
              own_s[owned] = f.speed * coef[r];
              own_h[owned] = h;
            } else {
              own_p[owned] = site_parent_frequency(step, a, old, run.oldsize.data(), f.speed * coef[r], h);
            }
            own_at[owned++] = i;
            plan[i] = &scratch[i];
          } else if (single[a] >= 0) {
            plan[i] = &f.plans[d].plan(old[single[a]], scratch[i]);
            __builtin_prefetch(plan[i]);
          } else {
            plan[i] = &f.mixed[a]->plan(old, scratch[i]);
          }
        }
        if (single[a] >= 0) fast::own_frequencies(own_m, own_s, own_h, owned, run.oldsize[single[a]], own_p);
        fast::plan_own_rows(size[d], own_p, own_at, owned, streams, scratch);
      }
      fast::draw_binomials(plan, streams, n, &drawn[static_cast<std::size_t>(a) * kChunk], lanes);
    }
    // The counts written back, the mirrors shown, the finished rows marked.
    write_back_rows(t.row(w), width, n, alive, ids, size, drawn, mirrors.data(), mirror_count, &f.removable[w / kChunk],
               &f.fixed[w / kChunk]);
  }
}

// The pass's blocks: about 16 a thread, each a whole number of chunks so that a word of bits
// is one block's.
int pass_block(int rows, int threads) {
  const int block = rows / (16 * threads) / kChunk * kChunk;
  return block < kChunk ? kChunk : block;
}

// New sites first .. first + count - 1 of deme d's batch of a step: their coefficients and
// dominances, each from its own stream, into coef and (when not null) dom.
void new_site_effects(std::uint64_t seed, std::uint32_t gen, int d, int first, int count, const Dfe &dfe,
                      double *coef, double *dom) {
  constexpr int kAtOnce = 256;
  SiteEffect e[kAtOnce];
  for (int from = 0; from < count; from += kAtOnce) {
    const int n = std::min(kAtOnce, count - from);
    const fast::SiteStreams streams{seed, static_cast<std::uint32_t>(first + from), gen,
                                    fast::kDfePurpose | static_cast<std::uint32_t>(d)};
    fast::draw_sites(dfe, streams, n, e, fast::lanes_enabled());
    for (int i = 0; i < n; ++i) {
      coef[from + i] = e[i].s;
      if (dom != nullptr) dom[from + i] = e[i].h;
    }
  }
}

}  // namespace

// A step's second half, left to the next pass: the removal planned, the kept rows at or above
// `kept` counted (the pass sets them aside as it goes), the new sites' slots given out.
struct FastDemes::Pending {
  bool active = false;
  int rows = 0;  // rows the step leaves
  fast::Removal removal;
  fast::HeldRows held;
  std::vector<NewSites> news;  // per deme with new sites, in slot order
  DemeStep step;               // the step the new sites arose in
  int gen = 0;
};

namespace {

// The second half of a step over the rows it leaves: the freed slots below the removal's
// `kept` given the rows set aside for them, then the new sites written from `kept` up. A block
// writes only its own slots, after setting aside the kept rows among them, and reads only rows
// set aside (copying a word of them first where no thread has yet) and its own words of bits;
// so the next pass draws each block as soon as it is settled, over its bits, in one loop.
struct Settling {
  FastDemes::Pending *pending;
  DemeTable *table;
  const Dfe *dfe;
  std::uint64_t seed;
};

void settle_slots(void *context, int begin, int end) {
  const Settling &c = *static_cast<const Settling *>(context);
  FastDemes::Pending &p = *c.pending;
  DemeTable &t = *c.table;
  p.held.hold(p.removal, t, begin, end);
  p.held.fill(p.removal, t, begin, end);
  const auto gen = static_cast<std::uint32_t>(p.gen);
  for (const FastDemes::NewSites &n : p.news) {
    const int from = std::max(begin, n.first), to = std::min(end, n.first + n.count);
    for (int r = from; r < to; ++r) write_new_site(p.step, p.gen, t, r, n.deme);
    if (c.dfe->per_site && to > from)
      new_site_effects(c.seed, gen, n.deme, from - n.first, to - from, *c.dfe, t.coef + from,
                       t.dom != nullptr ? t.dom + from : nullptr);
  }
}

// A pass over a table whose last step is still to settle: each block settled, then drawn.
struct SettleAndDraw {
  Settling *settling;
  FastPass *pass;
};

void settle_and_draw(void *context, int begin, int end) {
  const SettleAndDraw &c = *static_cast<const SettleAndDraw *>(context);
  settle_slots(c.settling, begin, end);
  draw_deme_rows(c.pass, begin, end);
}

}  // namespace

FastDemes::FastDemes(std::uint64_t seed, int threads, int demes, int tabulated_most)
    : pool_(threads),
      seed_(seed),
      tabulated_most_(tabulated_most),
      plans_(new fast::CountPlans[demes]),
      mixed_plans_(static_cast<std::size_t>(demes)),
      pending_(new Pending) {}

FastDemes::~FastDemes() = default;

void FastDemes::draw(RunState *run, double s, double dom) {
  Pending &p = *pending_;
  if (p.active) run->table.rows = p.rows;
  const DemeStep &step = run->step;
  const int rows = run->table.rows;
  if (rows <= 0) {
    p.active = false;
    fast::plan_removal(0, removable_.data(), fixed_.data(), &p.removal);
    return;
  }
  const int largest = *std::max_element(step.size.begin(), step.size.end());
  if (largest <= tabulated_most_) fast::extend_log_factorials(log_fact_, largest);
  const double *const log_fact = largest <= tabulated_most_ ? log_fact_.data() : nullptr;
  std::vector<int> single(step.alive.size());
  std::vector<fast::MixedPlans *> mixed(step.alive.size(), nullptr);
  for (std::size_t a = 0; a < step.alive.size(); ++a) {
    const int d = step.alive[a];
    single[a] = single_source(step, static_cast<int>(a));
    if (single[a] >= 0) {
      plans_[d].prepare(step.size[d], run->oldsize[single[a]], s, dom, log_fact);
      continue;
    }
    std::unique_ptr<fast::MixedPlans> &mine = mixed_plans_[static_cast<std::size_t>(d)];
    if (!mine) mine.reset(new fast::MixedPlans);
    mine->prepare(step, static_cast<int>(a), run->oldsize.data(), s, dom, log_fact, rows);
    mixed[a] = mine.get();
  }
  const std::size_t words = (static_cast<std::size_t>(rows) + kChunk - 1) / kChunk;
  if (removable_.size() < words) {
    removable_.resize(words < 2 * removable_.size() ? 2 * removable_.size() : words);
    fixed_.resize(removable_.size());
  }
  // What every block of the pass reads, worked out once for the step.
  std::vector<int> mirrors;
  for (int d = 0; d < step.demes; ++d)
    if (step.mirror[d] >= 0) mirrors.insert(mirrors.end(), {d, step.mirror[d]});
  FastPass pass{seed_, run, s, dom, plans_.get(), single.data(), mixed.data(), static_cast<double>(run->speed),
                removable_.data(), fixed_.data(), &mirrors, log_fact};
  // The last step's rows settled block by block just before they are drawn, on the same thread.
  p.removal.removable = removable_.data();
  Settling settling{&p, &run->table, &run->dfe, seed_};
  SettleAndDraw both{&settling, &pass};
  void (*const body)(void *, int, int) = p.active ? settle_and_draw : draw_deme_rows;
  void *const context = p.active ? static_cast<void *>(&both) : static_cast<void *>(&pass);
  if (rows < kRowsForThreads)
    body(context, 0, rows);
  else
    pool_.run(rows, pass_block(rows, pool_.threads()), body, context);
  p.active = false;
  fast::plan_removal(rows, removable_.data(), fixed_.data(), &p.removal);
}

void FastDemes::leave(RunState *run, const double *param) {
  Pending &p = *pending_;
  DemeTable &t = run->table;
  const Dfe &dfe = run->dfe;
  run->fixedmuts += p.removal.fixed;
  // The new sites' slots follow the kept rows, deme by deme; the table grows for them as many
  // times as appending them one deme after another would.
  p.news.clear();
  int rows = p.removal.kept;
  if (param != nullptr) {
    for (int d : run->step.alive) {
      const double draw_d = new_sites(run, d, *param);
      reserve_deme_rows(&t, static_cast<double>(rows) + draw_d, dfe.per_site, dfe.per_site && dfe.per_site_h);
      const int count = static_cast<int>(draw_d);
      run->totmuts += count;
      if (count > 0) p.news.push_back(NewSites{d, rows, count});
      rows += count;
    }
  }
  p.held.plan(p.removal, t);
  p.step = run->step;
  p.gen = run->gen;
  p.rows = rows;
  p.active = true;
}

void FastDemes::finish(RunState *run) {
  Pending &p = *pending_;
  if (!p.active) return;
  Settling settling{&p, &run->table, &run->dfe, seed_};
  // The blocks of the next pass over these rows, so that each thread writes the rows it draws next.
  if (p.rows < kRowsForThreads)
    settle_slots(&settling, 0, p.rows);
  else
    pool_.run(p.rows, pass_block(p.rows, pool_.threads()), settle_slots, &settling);
  run->table.rows = p.rows;
  p.active = false;
}

void FastDemes::drift(RunState *run, double s, double dom) {
  draw(run, s, dom);
  leave(run, nullptr);
  finish(run);
}

void FastDemes::mutate(RunState *run, double param) {
  finish(run);
  const auto gen = static_cast<std::uint32_t>(run->gen);
  const Dfe &dfe = run->dfe;
  for (int d : run->step.alive) {
    const double draw = new_sites(run, d, param);
    if (!dfe.per_site) {
      add_sites(run, d, draw);
      continue;
    }
    // The rows made first (a draw past any table is fatal there), their effects drawn over them.
    DemeTable &t = run->table;
    const int first = t.rows;
    add_sites(run, d, draw, [](int) { return SiteEffect(0.0, 0.0); });
    new_site_effects(seed_, gen, d, 0, t.rows - first, dfe, t.coef + first, t.dom != nullptr ? t.dom + first : nullptr);
  }
}

double FastDemes::new_sites(const RunState *run, int d, double param) const {
  fast::FastStream stream(seed_, 0, static_cast<std::uint32_t>(run->gen), fast::kMutatePurpose | static_cast<std::uint32_t>(d));
  return fast::poisson(stream, static_cast<double>(run->step.size[d]) * param);
}

void FastDemes::advance(RunState *run, double s, double dom, double param) {
  const DemeTable &t = run->table;
  const Dfe &dfe = run->dfe;
  // The step that gives the table its column of coefficients (or dominances) appends as
  // mutate() does: the rows already there have none to set aside.
  if (dfe.per_site && (t.coef == nullptr || (dfe.per_site_h && t.dom == nullptr))) {
    drift(run, s, dom);
    mutate(run, param);
    return;
  }
  draw(run, s, dom);
  leave(run, &param);
}
