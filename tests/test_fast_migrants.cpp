// Demes that draw their parents from several sources in the fast mode: the pass held against
// its plain form step for step (a fresh stream and a fresh plan for every row and deme, then
// the slot-by-slot removal) under migration both ways, a pulse, sizes that change and selection
// of both signs, on several thread counts; and MixedPlans' plans against plans made afresh.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/fast/lanes.h"
#include "engine/fast/mixed_plans.h"
#include "engine/fast/mixed_rows.h"
#include "engine/fast/pass.h"
#include "engine/fast/samplers.h"
#include "engine/fast/stream.h"
#include "engine/sites.h"
#include "model/selection.h"
#include "testing.h"

namespace {

using Parents = std::vector<std::pair<int, double>>;  // (source, weight), in order

// A step of demes that all exist: their sizes and each one's parents.
DemeStep make_step(const std::vector<int> &size, const std::vector<Parents> &parents) {
  DemeStep s;
  s.demes = static_cast<int>(size.size());
  s.size = size;
  s.mirror.assign(size.size(), -1);
  s.begin.push_back(0);
  for (int d = 0; d < s.demes; ++d) {
    s.alive.push_back(d);
    for (const auto &term : parents[static_cast<std::size_t>(d)]) {
      s.source.push_back(term.first);
      s.weight.push_back(term.second);
    }
    s.begin.push_back(static_cast<int>(s.source.size()));
  }
  return s;
}

// Migration at rate m[d][e] into d from e (self gets the rest), in the order of the demes.
std::vector<Parents> migration(const std::vector<std::vector<double>> &m) {
  std::vector<Parents> parents(m.size());
  for (std::size_t d = 0; d < m.size(); ++d) {
    double rest = 1.0;
    for (std::size_t e = 0; e < m.size(); ++e) rest -= e == d ? 0.0 : m[d][e];
    for (std::size_t e = 0; e < m.size(); ++e)
      if (e == d || m[d][e] > 0) parents[d].emplace_back(static_cast<int>(e), e == d ? rest : m[d][e]);
  }
  return parents;
}

struct Model {
  const char *name;
  double input;                         // new sites per chromosome and step
  std::function<DemeStep(int)> step;    // the demes of step gen (0 ..)
};

const Model kModels[] = {
    // Two islands exchanging migrants; island 1 grows every step for a while (its plans made
    // afresh each step), then keeps its size again.
    {"symmetric islands", 0.5,
     [](int gen) {
       const int grown = gen < 250 ? 300 : gen < 400 ? 300 + 4 * (gen - 250) : 900;
       return make_step({300, grown}, migration({{0, 0.02}, {0.02, 0}}));
     }},
    // Deme 0 takes migrants from 1 and 2 (three sources), deme 1 from 0 only, deme 2 none; a
    // bottleneck of deme 2 in the middle.
    {"asymmetric, three sources", 0.6,
     [](int gen) {
       const int third = gen >= 300 && gen < 350 ? 30 : 100;
       return make_step({400, 200, third}, migration({{0, 0.05, 0.01}, {0.01, 0, 0}, {0, 0, 0}}));
     }},
    // Two demes apart but for a pulse of one step into deme 1, and one of a few steps into 0.
    {"pulses", 0.5,
     [](int gen) {
       std::vector<Parents> parents = {{{0, 1.0}}, {{1, 1.0}}};
       if (gen == 200) parents[1] = {{1, 0.7}, {0, 0.3}};
       if (gen >= 400 && gen < 406) parents[0] = {{1, 0.25}, {0, 0.75}};
       return make_step({500, 350}, parents);
     }},
    // Four small demes, each taking migrants from all the others: most tuples of counts are
    // small, more of them inversions than the shared plans keep tables for.
    {"four small demes", 2.0,
     [](int) {
       return make_step({60, 60, 50, 60}, migration({{0, 0.1, 0.1, 0.1},
                                                     {0.1, 0, 0.05, 0.1},
                                                     {0.1, 0.2, 0, 0.1},
                                                     {0.1, 0.1, 0.1, 0}}));
     }},
};

// The plain pass of one step: each row and deme from its own stream with a plan made for its
// frequency, the mirrors shown, then the slot-by-slot removal and the new sites.
void plain_step(RunState *plain, std::uint64_t seed, double s, double dom, double input) {
  const DemeStep &st = plain->step;
  std::vector<int> old(static_cast<std::size_t>(plain->table.width));
  for (int r = 0; r < plain->table.rows; ++r) {
    int *row = plain->table.row(r);
    std::copy(row, row + plain->table.width, old.begin());
    for (std::size_t a = 0; a < st.alive.size(); ++a) {
      const int d = st.alive[a];
      fast::FastStream stream(seed, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(plain->gen),
                              fast::kDriftPurpose | static_cast<std::uint32_t>(d));
      const double p = parent_frequency(st, static_cast<int>(a), old.data(), plain->oldsize.data(), s, dom);
      row[d] = fast::binomial(stream, st.size[d], p);
    }
    show_mirrors(st, row);
  }
  for (int i = 0; i < plain->table.rows;) {
    if (!remove_if_done(plain, i)) ++i;
  }
  for (int d : st.alive) {
    fast::FastStream stream(seed, 0, static_cast<std::uint32_t>(plain->gen),
                            fast::kMutatePurpose | static_cast<std::uint32_t>(d));
    add_sites(plain, d, fast::poisson(stream, static_cast<double>(st.size[d]) * input));
  }
}

TEST(FastMigrants, LongRunsMatchThePlainDrawsStepForStep) {
  const struct {
    int model;
    std::uint64_t seed;
    double s, dom;
    int threads;
  } cases[] = {
      {0, 1, -0.004, 0.3, 1},          {0, 99, 0.01, 0.5, 4},  {1, 0xfeedull, 0.005, 0.7, 2},
      {1, 123456789, -0.02, 0.1, 8},   {2, 7, 0.0, 0.5, 3},    {2, 31, -0.05, 0.0, 1},
      {3, 11, -0.01, 0.5, 4},          {3, 4294967309ull, 0.02, 0.9, 1},
  };
  for (const auto &c : cases) {
    const Model &model = kModels[c.model];
    SCOPED_TRACE(std::string(model.name) + ", seed " + std::to_string(c.seed) + ", " +
                 std::to_string(c.threads) + " threads");
    const int demes = model.step(0).demes;
    RunState run, plain;
    for (RunState *r : {&run, &plain}) {
      r->table.width = demes + 1;
      r->oldsize.assign(static_cast<std::size_t>(demes), 0);
    }
    FastDemes engine(c.seed, c.threads, demes);
    int most_rows = 0;
    for (int gen = 0; gen < 600; ++gen) {
      for (RunState *r : {&run, &plain}) {
        r->step = model.step(gen);
        r->gen = gen;
      }
      engine.drift(&run, c.s, c.dom);
      engine.mutate(&run, model.input);
      plain_step(&plain, c.seed, c.s, c.dom, model.input);
      run.oldsize = run.step.size;
      plain.oldsize = plain.step.size;
      ASSERT_EQ(run.table.rows, plain.table.rows) << "generation " << gen;
      for (int r = 0; r < plain.table.rows; ++r)
        for (int col = 0; col < plain.table.width; ++col)
          ASSERT_EQ(run.table.row(r)[col], plain.table.row(r)[col]) << "generation " << gen << " row " << r;
      ASSERT_EQ(run.fixedmuts, plain.fixedmuts) << "generation " << gen;
      most_rows = std::max(most_rows, run.table.rows);
    }
    EXPECT_EQ(run.totmuts, plain.totmuts);
    EXPECT_GT(most_rows, 1024);  // the pass ran on its threads
  }
}

// The plan of a row through MixedPlans: kept or not, its draws are those of a plan made for
// the row's frequency, one at a time and a chunk at a time in the lanes (plans then draws,
// or draw() at once). A small tuple of
// counts held by several sources keeps one plan from the second step with the same
// parameters on, until they change; a row one source holds has that source's kept plans.
TEST(FastMigrants, MixedPlansDrawAsPlansMadeAfresh) {
  const struct {
    std::vector<int> size;
    std::vector<Parents> parents;
    double s, dom;
  } cases[] = {
      {{200, 300}, migration({{0, 0.1}, {0.3, 0}}), -0.01, 0.2},
      {{1000, 40, 700}, migration({{0, 0.2, 0.05}, {0.5, 0, 0.1}, {0, 0, 0}}), 0.03, 0.6},
      {{50, 60, 70, 80}, migration({{0, 0.1, 0.1, 0.1}, {0.2, 0, 0.1, 0.1}, {0.1, 0.1, 0, 0.3}, {0, 0, 0.1, 0}}),
       0.0, 0.5},
      // A minor source (1000 times its weight below 16): its rows alone are inversions, past
      // the tabulated counts without thresholds.
      {{1000, 500}, migration({{0, 0.01}, {0.01, 0}}), -0.02, 0.5},
  };
  std::vector<double> log_fact;
  fast::extend_log_factorials(log_fact, 2000);
  for (const auto &c : cases) {
    const DemeStep st = make_step(c.size, c.parents);
    const int a = 0, n = st.size[0], terms = st.begin[1] - st.begin[0];
    SCOPED_TRACE(std::to_string(terms) + " sources");
    // Rows: every small tuple, one source alone, large counts; in the layout of a table.
    std::vector<int> rows;
    const auto add = [&](const std::vector<int> &counts) { rows.insert(rows.end(), counts.begin(), counts.end()); };
    for (int i = 0; i < 40; ++i) {
      std::vector<int> counts(st.size.size(), 0);
      for (std::size_t d = 0; d < counts.size(); ++d) counts[d] = (i * (3 + static_cast<int>(d))) % 8;
      add(counts);
    }
    for (const int held : {17, 32, 39, 250}) {
      std::vector<int> alone(st.size.size(), 0);
      const auto src = static_cast<std::size_t>(st.source[1]);
      alone[src] = std::min(held, st.size[src]);
      add(alone);
    }
    for (const int part : {1, 2, 3}) {
      std::vector<int> large(st.size.size(), 0);
      for (std::size_t d = 0; d < large.size(); ++d) large[d] = part == 1 ? st.size[d] : st.size[d] / part + 3;
      add(large);
    }
    const int width = static_cast<int>(st.size.size()), count = static_cast<int>(rows.size()) / width;
    ASSERT_LE(count, fast::kLaneBatch);
    // The same parameters three steps running, then a source one smaller two steps running
    // (a row it held fixed then counts past its table); in a table of many rows (the selected
    // frequencies tabulated) and of one.
    for (const int table_rows : {100000, 1}) {
      // Deme 1 too, where it has several sources: it finds its plans from deme 0's sort of the
      // rows when it sorts as deme 0 does.
      fast::MixedPlans plans, next;
      const int next_terms = st.begin[2] - st.begin[1];
      std::vector<int> oldsize = st.size;
      for (int pass = 0; pass < 5; ++pass) {
        if (pass == 3) oldsize[static_cast<std::size_t>(st.source[1])] -= 1;
        plans.prepare(st, a, oldsize.data(), c.s, c.dom, log_fact.data(), table_rows);
        if (next_terms > 1) next.prepare(st, 1, oldsize.data(), c.s, c.dom, log_fact.data(), table_rows);
        std::vector<fast::BinomialPlan> scratch(static_cast<std::size_t>(count));
        std::vector<const fast::BinomialPlan *> got(static_cast<std::size_t>(count));
        plans.plans(rows.data(), width, count, got.data(), scratch.data());
        std::vector<int> lanes(static_cast<std::size_t>(count)), planned(lanes);
        const fast::BatchStreams streams{5, 0, static_cast<std::uint32_t>(pass), 9, log_fact.data()};
        fast::draw_binomials(got.data(), streams, count, lanes.data(), fast::lanes_enabled());
        // With the streams, the rows without a kept plan are planned (their inversions drawn) together.
        std::vector<fast::BinomialPlan> scratch_drawn(static_cast<std::size_t>(count));
        std::vector<const fast::BinomialPlan *> drawn(static_cast<std::size_t>(count));
        fast::MixedRows sorted;
        plans.plans(rows.data(), width, count, drawn.data(), scratch_drawn.data(), &streams, &sorted);
        fast::draw_binomials(drawn.data(), streams, count, planned.data(), fast::lanes_enabled());
        // And drawn there at once.
        std::vector<int> at_once(static_cast<std::size_t>(count));
        std::vector<fast::BinomialPlan> scratch_once(static_cast<std::size_t>(count));
        std::vector<const fast::BinomialPlan *> once(static_cast<std::size_t>(count));
        fast::MixedRows sorted_once;
        plans.draw(rows.data(), width, count, once.data(), scratch_once.data(), streams, &sorted_once, false,
                   at_once.data());
        if (next_terms > 1) {
          // Deme 1 takes from the sources of deme 0 but in the second case (from fewer).
          EXPECT_EQ(next.sorts_as(plans), next_terms == terms);
          const fast::BatchStreams next_streams{5, 0, static_cast<std::uint32_t>(pass), 10, log_fact.data()};
          next.plans(rows.data(), width, count, drawn.data(), scratch_drawn.data(), &next_streams, &sorted,
                     next.sorts_as(plans));
          std::vector<int> next_drawn(static_cast<std::size_t>(count));
          fast::draw_binomials(drawn.data(), next_streams, count, next_drawn.data(), fast::lanes_enabled());
          for (int i = 0; i < count; ++i) {
            const double p = parent_frequency(st, 1, &rows[static_cast<std::size_t>(i) * width], oldsize.data(), c.s, c.dom);
            fast::FastStream fresh(5, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(pass), 10);
            EXPECT_EQ(next_drawn[static_cast<std::size_t>(i)], fast::binomial(fresh, st.size[1], p))
                << "deme 1, pass " << pass << " row " << i;
          }
        }
        for (int i = 0; i < count; ++i) {
          const int *old = &rows[static_cast<std::size_t>(i) * width];
          fast::BinomialPlan one;
          const fast::BinomialPlan &single = plans.plan(old, one);
          const double p = parent_frequency(st, a, old, oldsize.data(), c.s, c.dom);
          int holders = 0;
          bool small = true;  // every count below 8
          for (int t = st.begin[0]; t < st.begin[1]; ++t) {
            holders += old[st.source[t]] != 0;
            small = small && old[st.source[t]] < 8;
          }
          // Kept: a single holder's count; a small tuple from the second step with the same
          // parameters on, until they change.
          const bool kept = holders <= 1 || (small && pass != 0 && pass != 3);
          EXPECT_EQ(&single != &one, kept) << "pass " << pass << " row " << i;
          if (holders > 1 && kept) {
            EXPECT_EQ(&single, got[i]) << "pass " << pass << " row " << i;
          }
          const fast::BinomialPlan made = fast::plan_binomial(n, p);
          EXPECT_EQ(single.method, made.method) << "pass " << pass << " row " << i;
          EXPECT_EQ(single.flip, made.flip) << "pass " << pass << " row " << i;
          EXPECT_EQ(single.p, made.p) << "pass " << pass << " row " << i;
          for (std::uint32_t key = 0; key < 20; ++key) {
            fast::FastStream x(3, key, static_cast<std::uint32_t>(i), 1), y(3, key, static_cast<std::uint32_t>(i), 1);
            ASSERT_EQ(fast::binomial(x, single), fast::binomial(y, n, p)) << "pass " << pass << " row " << i;
          }
          fast::FastStream fresh(5, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(pass), 9);
          const int value = fast::binomial(fresh, n, p);
          EXPECT_EQ(lanes[static_cast<std::size_t>(i)], value) << "pass " << pass << " row " << i;
          EXPECT_EQ(planned[static_cast<std::size_t>(i)], value) << "pass " << pass << " row " << i;
          EXPECT_EQ(at_once[static_cast<std::size_t>(i)], value) << "pass " << pass << " row " << i;
        }
      }
    }
  }
}

// The sort of a chunk's rows in the lanes gives the plain sort's lists, and the plain sort
// follows the rules: held by one source at most, all counts below the side, or the rest.
TEST(FastMigrants, RowsSortTheSameInTheLanes) {
  const struct {
    std::vector<int> source;
    unsigned side;
    int width;
  } cases[] = {
      {{0, 1}, 64, 3}, {{1, 0}, 64, 2}, {{2, 0, 1}, 16, 4}, {{0, 1}, 0, 2}, {{3, 1, 4, 0, 2}, 4, 6},
  };
  std::uint64_t x = 12345;
  const auto next = [&x] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>(x >> 33);
  };
  // The lists sorted into again and again, as a pass sorts each chunk's rows.
  fast::MixedRows plain, lanes;
  for (const auto &c : cases) {
    const int terms = static_cast<int>(c.source.size());
    SCOPED_TRACE(std::to_string(terms) + " terms, side " + std::to_string(c.side));
    const fast::MixedKeys keys{c.source.data(), terms, c.side};
    for (const int n : {1, 7, 8, 13, 63, 64}) {
      // Counts 0 most often, then small, near the sides, and large.
      std::vector<int> table(static_cast<std::size_t>(n) * c.width);
      for (int &count : table) {
        const int kind = next() % 8;
        count = kind < 3 ? 0 : kind < 5 ? next() % 8 : kind < 7 ? 28 + next() % 40 : next() % 100000;
      }
      fast::sort_mixed_rows(table.data(), c.width, n, keys, false, plain);
      if (fast::lanes_enabled()) {
        fast::sort_mixed_rows(table.data(), c.width, n, keys, true, lanes);
        ASSERT_EQ(lanes.singles, plain.singles);
        ASSERT_EQ(lanes.shareds, plain.shareds);
        ASSERT_EQ(lanes.others, plain.others);
        for (int j = 0; j < plain.singles; ++j) {
          EXPECT_EQ(lanes.single[j], plain.single[j]);
          EXPECT_EQ(lanes.single_term[j], plain.single_term[j]);
          EXPECT_EQ(lanes.single_count[j], plain.single_count[j]);
        }
        for (int j = 0; j < plain.shareds; ++j) {
          EXPECT_EQ(lanes.shared[j], plain.shared[j]);
          EXPECT_EQ(lanes.shared_index[j], plain.shared_index[j]);
        }
        for (int j = 0; j < plain.others; ++j) {
          EXPECT_EQ(lanes.other[j], plain.other[j]);
          for (int t = 0; t < std::min(terms, fast::kOtherCounts); ++t)
            EXPECT_EQ(lanes.other_count[t][j], plain.other_count[t][j]);
        }
      }
      ASSERT_EQ(plain.singles + plain.shareds + plain.others, n);
      int js = 0, jh = 0, jo = 0;
      for (int i = 0; i < n; ++i) {
        const int *row = &table[static_cast<std::size_t>(i) * c.width];
        int holders = 0, held = 0, most = 0;
        long long index = 0;
        for (int t = 0; t < terms; ++t) {
          const int count = row[c.source[static_cast<std::size_t>(t)]];
          if (count != 0) held = t;
          holders += count != 0;
          most = std::max(most, count);
          index = index * c.side + count;
        }
        if (holders <= 1) {
          ASSERT_LT(js, plain.singles);
          EXPECT_EQ(plain.single[js], i);
          EXPECT_EQ(plain.single_term[js], held);
          EXPECT_EQ(plain.single_count[js++], most);
        } else if (holders > 1 && most < static_cast<int>(c.side)) {
          ASSERT_LT(jh, plain.shareds);
          EXPECT_EQ(plain.shared[jh], i);
          EXPECT_EQ(plain.shared_index[jh++], index);
        } else {
          ASSERT_LT(jo, plain.others);
          for (int t = 0; t < std::min(terms, fast::kOtherCounts); ++t)
            EXPECT_EQ(plain.other_count[t][jo], row[c.source[static_cast<std::size_t>(t)]]);
          EXPECT_EQ(plain.other[jo++], i);
        }
      }
    }
  }
}

// Rows with frequencies of their own planned by plan_mixed_rows (with the lanes and without,
// their draws left in the plans or handed to draw_listed beside rows of shared plans) against
// binomial(fresh stream, plan_binomial(n, p)): frequencies 0, 1, not a number, about the
// inversions' bound and common, n below and above 32, batches of every length.
TEST(FastMigrants, MixedRowsDrawAsFreshPlansOnFreshStreams) {
  std::vector<double> log_fact;
  fast::extend_log_factorials(log_fact, 2000000);
  std::uint64_t x = 99;
  const auto uniform = [&x] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(x >> 11) * 0x1p-53;
  };
  long long kinds[3] = {0, 0, 0};
  for (const int n : {3, 31, 32, 40, 5000, 2000000}) {
    const double dn = n;
    const std::vector<double> ps = {0.0, 1.0, std::nan(""), 1e-12, 0.5, 15.999 / dn, 16.0 / dn, 1.0 - 16.0 / dn,
                                    1.0 - 15.999 / dn, 0.3, 0.97, 1.0 - 1e-9};
    const fast::BinomialPlan model = fast::plan_binomial(n, 0.5);
    const fast::BinomialPlan shared = fast::plan_binomial(n, 0.25);
    for (const bool lanes : {true, false}) {
      if (lanes && !fast::lanes_enabled()) continue;
      SCOPED_TRACE(testing::Message() << "n " << n << (lanes ? " with lanes" : " without"));
      for (int w = 0, b = 1; w < 40000; w += b, b = b % fast::kLaneBatch + 1) {
        // A batch of b rows, every fifth of them of a shared plan, the rest with frequencies
        // of their own: half from the list, half anywhere.
        double p[fast::kLaneBatch];
        int at[fast::kLaneBatch], shared_at[fast::kLaneBatch], count = 0, shareds = 0;
        fast::BinomialPlan scratch[fast::kLaneBatch];
        const fast::BinomialPlan *plan[fast::kLaneBatch];
        for (int i = 0; i < b; ++i) {
          if (i % 5 == 2) {
            plan[i] = &shared;
            shared_at[shareds++] = i;
            continue;
          }
          plan[i] = &scratch[i];
          const double u = uniform();
          p[count] = u < 0.5 ? ps[static_cast<std::size_t>(2 * u * static_cast<double>(ps.size()))] : uniform();
          at[count++] = i;
        }
        const fast::BatchStreams streams{31, static_cast<std::uint32_t>(w), 5, fast::kDriftPurpose | 1, log_fact.data()};
        int planned[fast::kLaneBatch], listed[fast::kLaneBatch];
        fast::plan_mixed_rows(model, p, at, count, streams, scratch, lanes);
        fast::draw_binomials(plan, streams, b, planned, lanes);
        if (lanes) {
          fast::BinomialPlan again[fast::kLaneBatch];
          fast::OwnDraws own;
          own.out = listed;
          fast::plan_mixed_rows(model, p, at, count, streams, again, true, &own);
          fast::draw_listed(plan, shared_at, shareds, nullptr, 0, again, own.rejected_at, own.rejections, streams,
                            listed);
        }
        for (int i = 0, j = 0; i < b; ++i) {
          fast::FastStream fresh(31, static_cast<std::uint32_t>(w + i), 5, fast::kDriftPurpose | 1);
          const bool own = j < count && at[j] == i;
          const fast::BinomialPlan plain = own ? fast::plan_binomial(n, p[j]) : shared;
          const int value = fast::binomial(fresh, plain);
          ASSERT_EQ(planned[i], value) << "row " << w + i << " p " << (own ? p[j] : 0.25);
          if (lanes) {
            ASSERT_EQ(listed[i], value) << "row " << w + i << " p " << (own ? p[j] : 0.25);
          }
          if (own && plain.method == fast::BinomialPlan::kRejection) {
            // A rejection plan is plan_binomial's in every field its draws read.
            const fast::BinomialPlan &made = scratch[i];
            ASSERT_EQ(made.method, plain.method);
            ASSERT_EQ(made.flip, plain.flip);
            ASSERT_EQ(made.n, plain.n);
            for (const auto term : {&fast::BinomialPlan::p, &fast::BinomialPlan::spq, &fast::BinomialPlan::a,
                                    &fast::BinomialPlan::b, &fast::BinomialPlan::c, &fast::BinomialPlan::v_r,
                                    &fast::BinomialPlan::alpha, &fast::BinomialPlan::lpq, &fast::BinomialPlan::mode,
                                    &fast::BinomialPlan::h})
              ASSERT_EQ(made.*term, plain.*term) << "p " << p[j];
            ASSERT_FALSE(made.exact_ready);
            ASSERT_EQ(made.log_fact, nullptr);
            ASSERT_EQ(made.thresholds, 0);
          }
          if (own) ++kinds[plain.method];
          j += own;
        }
      }
    }
  }
  for (const long long seen : kinds) EXPECT_GT(seen, 10000);
}

// A deme with several sources drawn a chunk at a time by MixedPlans::draw against the plain
// draws (a fresh stream and plan_binomial of parent_frequency for every row): two demes of
// rows of every kind (held by one, small tuples, both common), chunks of every length, the
// table growing from a few rows to many (the selected frequencies tabulated on the way), a
// source's size changing; deme 1 reads deme 0's sort where it sorts alike.
TEST(FastMigrants, MixedDrawsAsThePlainDrawsChunkByChunk) {
  std::vector<double> log_fact;
  fast::extend_log_factorials(log_fact, 6000);
  const struct {
    std::vector<int> size;
    std::vector<Parents> parents;
    double s, dom;
  } cases[] = {
      {{5000, 4000}, migration({{0, 0.001}, {0.002, 0}}), 0.0, 0.5},
      // Each deme its own first source: the terms in another order than the sort's.
      {{5000, 4000}, {{{0, 0.999}, {1, 0.001}}, {{1, 0.998}, {0, 0.002}}}, 0.02, 0.2},
      {{900, 1200, 700}, migration({{0, 0.03, 0.01}, {0.02, 0, 0.04}, {0, 0, 0}}), -0.01, 0.3},
  };
  std::uint64_t x = 7;
  const auto next = [&x](int below) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((x >> 33) % static_cast<std::uint64_t>(below));
  };
  for (const auto &c : cases) {
    const DemeStep st = make_step(c.size, c.parents);
    const int demes = static_cast<int>(c.size.size()), width = demes + 1;
    SCOPED_TRACE(std::to_string(demes) + " demes");
    // Rows in the table's layout (the counts, then an origin): each count 0, small, or anywhere.
    constexpr int kRows = 3000;
    std::vector<int> table(static_cast<std::size_t>(kRows) * width);
    for (int r = 0; r < kRows; ++r)
      for (int d = 0; d < demes; ++d) {
        const int kind = next(6), most = c.size[static_cast<std::size_t>(d)];
        table[static_cast<std::size_t>(r) * width + d] = kind < 2 ? 0 : kind < 3 ? next(70) : next(most + 1);
      }
    std::vector<fast::MixedPlans> plans(static_cast<std::size_t>(demes));
    std::vector<int> oldsize = st.size;
    for (int pass = 0; pass < 5; ++pass) {
      if (pass == 4) oldsize[1] += 1;
      const int table_rows = pass < 2 ? 10 : 100000;
      for (int a = 0; a < demes; ++a)
        if (st.begin[a + 1] - st.begin[a] > 1)
          plans[static_cast<std::size_t>(a)].prepare(st, a, oldsize.data(), c.s, c.dom, log_fact.data(), table_rows);
      for (int w = 0, n = 1; w < kRows; w += n, n = n % fast::kLaneBatch + 1) {
        n = std::min(n, kRows - w);
        fast::MixedRows sorted;
        const fast::MixedPlans *sorted_by = nullptr;
        for (int a = 0; a < demes; ++a) {
          if (st.begin[a + 1] - st.begin[a] < 2) continue;
          fast::MixedPlans &mixed = plans[static_cast<std::size_t>(a)];
          const fast::BatchStreams streams{3, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(pass),
                                           fast::kDriftPurpose | static_cast<std::uint32_t>(a), log_fact.data()};
          fast::BinomialPlan scratch[fast::kLaneBatch];
          const fast::BinomialPlan *plan[fast::kLaneBatch];
          int out[fast::kLaneBatch];
          const bool alike = sorted_by != nullptr && mixed.sorts_as(*sorted_by);
          mixed.draw(&table[static_cast<std::size_t>(w) * width], width, n, plan, scratch, streams, &sorted, alike, out);
          sorted_by = &mixed;
          for (int i = 0; i < n; ++i) {
            const int *old = &table[static_cast<std::size_t>(w + i) * width];
            const double p = parent_frequency(st, a, old, oldsize.data(), c.s, c.dom);
            fast::FastStream fresh(3, static_cast<std::uint32_t>(w + i), static_cast<std::uint32_t>(pass),
                                   fast::kDriftPurpose | static_cast<std::uint32_t>(a));
            ASSERT_EQ(out[i], fast::binomial(fresh, st.size[static_cast<std::size_t>(a)], p))
                << "pass " << pass << " deme " << a << " row " << w + i;
          }
        }
      }
    }
  }
}

}  // namespace
