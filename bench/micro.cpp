// Micro-benchmarks of the hot deviates and of one drift pass. Each is followed by its
// floor: the time the generator alone takes to give the same number of raw values, which
// no implementation of this stream can go below. The closing table shows each ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/fast/stream.h"
#include "gds.h"
#include "internal/stream.h"
#include "plain/drift.h"
#include "plain/fast_drift.h"
#include "plain/state.h"

namespace {

constexpr unsigned int kSeed = 20261222u;

// Raw values taken per call of f, averaged over calls: the next values of the stream are
// looked up in a fresh copy of it.
double raw_values_per_call(const std::function<void()> &f, int calls) {
  constexpr int kWindow = 4;
  ranseed(kSeed);
  for (int c = 0; c < calls; ++c) f();
  long after[kWindow];
  for (long &v : after) v = burden::raw_random();
  ranseed(kSeed);
  std::vector<long> fresh;
  for (long k = 0;; ++k) {
    while (static_cast<long>(fresh.size()) < k + kWindow) fresh.push_back(burden::raw_random());
    bool same = true;
    for (int j = 0; j < kWindow && same; ++j) same = fresh[k + j] == after[j];
    if (same) return static_cast<double>(k) / calls;
  }
}

// The floor: draws values raw values per iteration with the generator alone. The counts
// of a cycle of iterations are laid out first, so that over the cycle they add up to
// values per iteration and the loop itself costs next to nothing.
void floor_benchmark(benchmark::State &state, double values) {
  constexpr int kCycle = 64;
  long counts[kCycle];
  for (int i = 0; i < kCycle; ++i) {
    counts[i] = std::lround((i + 1) * values) - std::lround(i * values);
  }
  ranseed(kSeed);
  long sum = 0;
  int i = 0;
  for (auto _ : state) {
    for (long k = counts[i]; k > 0; --k) sum += burden::raw_random();
    i = (i + 1) % kCycle;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["values"] = values;
}

// A deviate benchmark and its floor, registered one after the other.
void register_pair(const std::string &name, const std::function<void()> &call, int count_calls) {
  const double values = raw_values_per_call(call, count_calls);
  benchmark::RegisterBenchmark(name.c_str(), [call, values](benchmark::State &state) {
    ranseed(kSeed);
    for (auto _ : state) call();
    state.counters["values"] = values;
  });
  benchmark::RegisterBenchmark(("floor:" + name).c_str(), [values](benchmark::State &state) {
    floor_benchmark(state, values);
  });
}

// A table of 10,000 segregating sites with counts spread like a neutral spectrum (many
// rare, a few common), among 28,948 chromosomes.
constexpr int kDriftRows = 10000;
constexpr int kChromosomes = 28948;

std::vector<int> drift_table() {
  std::vector<int> rows(static_cast<std::size_t>(kDriftRows) * kColumns);
  ranseed(kSeed + 1);
  for (int i = 0; i < kDriftRows; ++i) {
    // Counts with density near 1/m between 1 and the population size.
    int m = 1 + static_cast<int>(std::exp(drand2() * std::log(static_cast<double>(kChromosomes))));
    if (m >= kChromosomes) m = kChromosomes - 1;
    rows[3 * i] = m;
    rows[3 * i + 1] = m;
    rows[3 * i + 2] = -i;
  }
  return rows;
}

// One drift pass before the split, under weak purifying selection (s = -0.01, h = 0.5).
struct DriftPass {
  std::vector<int> start = drift_table();
  std::vector<int> work = start;
  void operator()() {
    work = start;
    const int pop[2] = {kChromosomes, kChromosomes};
    benchmark::DoNotOptimize(drift(0, pop, pop, reinterpret_cast<MutationRow *>(work.data()),
                                   kDriftRows, -0.01, 0.5));
  }
};

// The fast mode's drift pass over the same table on one thread, with the same new rows each
// time (the pass keeps its plans between steps, as a run does).
struct FastDriftPass {
  std::vector<int> start = drift_table();
  std::vector<int> work = start;
  fast::FastDrift fd{kSeed, 1};
  std::uint32_t gen = 0;
  void operator()() {
    work = start;
    const int pop[2] = {kChromosomes, kChromosomes};
    benchmark::DoNotOptimize(fd.drift(static_cast<int>(gen++ % 4096), 0, pop, pop,
                                      reinterpret_cast<MutationRow *>(work.data()), kDriftRows, 0.0, 0.5));
  }
};

// Its floor: the first Philox block of every row's stream alone, four rows at a time as the
// pass makes them (a rejected trial takes more blocks; these are the least a pass needs).
void fast_floor(benchmark::State &state) {
  fast::Block out[4];
  std::uint32_t gen = 0;
  for (auto _ : state) {
    const std::uint64_t tag = fast::FastStream::tag(gen++, fast::kDriftPurpose);
    for (std::uint32_t r = 0; r < kDriftRows; r += 4) {
      const std::uint64_t rows[4] = {fast::FastStream::first_counter(r), fast::FastStream::first_counter(r + 1),
                                     fast::FastStream::first_counter(r + 2), fast::FastStream::first_counter(r + 3)};
      fast::philox4(kSeed, rows, tag, out);
      benchmark::DoNotOptimize(out);
    }
  }
}

// Keeps each benchmark's time and prints every deviate against its floor at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) times_.push_back({r.benchmark_name(), r.GetAdjustedRealTime()});
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-32s %14s %14s %8s\n", "benchmark", "time", "floor", "ratio");
    for (std::size_t i = 0; i + 1 < times_.size(); ++i) {
      if (times_[i + 1].first != "floor:" + times_[i].first) continue;
      std::printf("%-32s %14.1f %14.1f %8.2f\n", times_[i].first.c_str(), times_[i].second,
                  times_[i + 1].second, times_[i].second / times_[i + 1].second);
    }
  }

 private:
  std::vector<std::pair<std::string, double>> times_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  register_pair("drand2", [] { benchmark::DoNotOptimize(drand2()); }, 1000);
  for (const double p : {0.0001, 0.01, 0.1, 0.5}) {
    register_pair("ranbinom(28948," + std::to_string(p).substr(0, 6) + ")",
                  [p] { benchmark::DoNotOptimize(ranbinom(kChromosomes, p)); }, 20000);
  }
  for (const double mean : {5.0, 87.0}) {
    register_pair("ranpoiss(" + std::to_string(static_cast<int>(mean)) + ")",
                  [mean] { benchmark::DoNotOptimize(ranpoiss(mean)); }, 20000);
  }
  DriftPass pass;
  register_pair("drift(10000 rows)", [&pass] { pass(); }, 3);
  FastDriftPass fast_pass;
  benchmark::RegisterBenchmark("fast drift(10000 rows)", [&fast_pass](benchmark::State &state) {
    for (auto _ : state) fast_pass();
  });
  benchmark::RegisterBenchmark("floor:fast drift(10000 rows)", fast_floor);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
