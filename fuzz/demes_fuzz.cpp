// Fuzz target: the demes reader fed with arbitrary file contents. Whatever the text, reading
// must return; a refusal carries a one-line reason; an accepted model keeps every rule of a
// resolved graph, and its JSON form reads back as the same model.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "demes/demes.h"

namespace {

// Stops the run as a finding: the sanitizers and the fuzzer report the input.
void require(bool ok) {
  if (!ok) __builtin_trap();
}

bool within_sum(double sum, double lo, double hi) { return sum >= lo - 1e-9 && sum <= hi + 1e-9; }

void check_graph(const DemesGraph &g) {
  const int n = static_cast<int>(g.demes.size());
  require(n > 0);
  require(g.generation_time > 0 && std::isfinite(g.generation_time));
  require(!g.metadata_json.empty() && g.metadata_json.front() == '{');
  for (int i = 0; i < n; ++i) {
    const DemesDeme &d = g.demes[static_cast<std::size_t>(i)];
    require(!d.name.empty() && find_deme(g, d.name) == i);
    require(std::isinf(d.start_time) == d.ancestors.empty());
    require(d.proportions.size() == d.ancestors.size());
    double sum = 0;
    for (std::size_t k = 0; k < d.ancestors.size(); ++k) {
      const int a = d.ancestors[k];
      require(a >= 0 && a < i);
      const DemesDeme &anc = g.demes[static_cast<std::size_t>(a)];
      require(anc.end_time() <= d.start_time && d.start_time < anc.start_time);
      require(d.proportions[k] > 0 && d.proportions[k] <= 1);
      sum += d.proportions[k];
    }
    require(d.ancestors.empty() || within_sum(sum, 1, 1));
    require(!d.epochs.empty());
    double start = d.start_time;
    for (const DemesEpoch &e : d.epochs) {
      require(e.start_time == start && e.end_time < start && e.end_time >= 0);
      require(e.start_size > 0 && std::isfinite(e.start_size) && e.end_size > 0 && std::isfinite(e.end_size));
      require(e.size_function != "constant" || e.start_size == e.end_size);
      require(!std::isinf(e.start_time) || e.size_function == "constant");
      require(e.selfing_rate >= 0 && e.selfing_rate <= 1 && e.cloning_rate >= 0 && e.cloning_rate <= 1);
      start = e.end_time;
    }
  }
  for (const DemesMigration &m : g.migrations) {
    require(m.source >= 0 && m.source < n && m.dest >= 0 && m.dest < n && m.source != m.dest);
    require(m.start_time > m.end_time && m.end_time >= 0 && m.rate >= 0 && m.rate <= 1);
  }
  for (std::size_t k = 0; k < g.pulses.size(); ++k) {
    const DemesPulse &p = g.pulses[k];
    require(k == 0 || g.pulses[k - 1].time >= p.time);
    require(p.time > 0 && std::isfinite(p.time) && p.dest >= 0 && p.dest < n);
    require(!p.sources.empty() && p.proportions.size() == p.sources.size());
    double sum = 0;
    for (std::size_t s = 0; s < p.sources.size(); ++s) {
      require(p.sources[s] >= 0 && p.sources[s] < n && p.sources[s] != p.dest);
      require(p.proportions[s] > 0 && p.proportions[s] <= 1);
      sum += p.proportions[s];
    }
    require(within_sum(sum, 0, 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  DemesGraph graph;
  std::string error;
  if (!parse_demes(text, &graph, &error)) {
    require(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  require(error.empty());
  check_graph(graph);
  // Resolution is idempotent: the resolved JSON is a model that resolves to itself.
  const std::string json = demes_to_json(graph);
  DemesGraph again;
  require(parse_demes(json, &again, &error));
  require(demes_to_json(again) == json);
  return 0;
}
