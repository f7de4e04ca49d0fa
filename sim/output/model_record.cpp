/*
 * Builds a ModelRecord by one of two routes. A built-in model is looked up in a constant table of
 * events already placed on the generation axis. A demes model is walked deme by deme and then
 * pulse by pulse, with times before the present converted to generations of the run, and its
 * events are sorted at the end. Sizes in the descriptions are chromosomes on the first route and
 * individuals on the second.
 */
#include "output/model_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demes/demes.h"
#include "model/digest.h"

namespace {

// The first generation of the run's axis that lives after time t (in generations): a deme or
// epoch that starts at t, or a pulse at t, acts first on the generation at time t - 1.
int first_generation_after(double t, int lastgen) { return lastgen - static_cast<int>(t) + 1; }

// Six significant digits, for descriptions only: 0.25 stays "0.25", but 1234567 becomes
// "1.23457e+06".
std::string number(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

// The built-in histories: population 1 splits off after generation 3879, then the size
// changes of each schedule (model/schedules.cpp), in chromosomes.
struct BuiltinEvent {
  int generation;
  const char *kind;
  const char *population;
  const char *description;
};
// Opens every built-in event list and also gives pop1 its from_generation, so the two cannot
// disagree.
constexpr BuiltinEvent kSplit{3880, "split", "pop1", "pop1 splits from pop0"};
// Each list must already be in generation order, because describe_builtin_model copies it without
// sorting.
const struct {
  const char *model;
  std::vector<BuiltinEvent> events;
} kBuiltinEvents[] = {
    {"simplebottle",
     {kSplit,
      {3880, "size_change", "pop1", "pop1: constant 500 chromosomes (the bottleneck)"},
      {4080, "size_change", "pop1", "pop1: constant 28948 chromosomes"}}},
    {"newgravel",
     {kSplit,
      {3880, "size_change", "pop1", "pop1: constant 3722 chromosomes"},
      {5000, "size_change", "pop1", "pop1: exponential from 2064 chromosomes at rate 0.003857868074807"}}},
    {"tennessen",
     {kSplit,
      {3880, "size_change", "pop1", "pop1: constant 3722 chromosomes"},
      {5000, "size_change", "pop1", "pop1: exponential from 2064 chromosomes at rate 0.00307"},
      {5716, "size_change", "pop0", "pop0: exponential from 28948 chromosomes at rate 0.0166"},
      {5716, "size_change", "pop1", "pop1: exponential from 18900 chromosomes at rate 0.0195"}}},
};

}  // namespace

// A name that matches no entry still yields both populations, with an empty event list.
ModelRecord describe_builtin_model(const std::string &name) {
  ModelRecord r;
  r.populations = {{0, "pop0", true, 0}, {1, "pop1", false, kSplit.generation}};
  for (const auto &m : kBuiltinEvents) {
    if (name != m.model) continue;
    for (const BuiltinEvent &e : m.events) {
      EventRecord ev{e.generation, e.kind, {}, e.description};
      // A table entry names just the new population, so the source is put in front of it here.
      if (std::string(e.kind) == "split") ev.populations.push_back("pop0");
      ev.populations.push_back(e.population);
      r.events.push_back(ev);
    }
  }
  return r;
}

ModelRecord describe_demes_model(const DemesGraph &graph, const History &history, const std::string &text) {
  ModelRecord r;
  r.sha256 = sha256_hex(text);
  r.resolved_json = demes_to_json(graph);
  const int lastgen = history.lastgen();
  const double g = graph.generation_time;
  const auto name = [&graph](int d) { return graph.demes[static_cast<std::size_t>(d)].name; };
  const std::vector<int> &shown = history.shown();
  for (std::size_t j = 0; j < shown.size(); ++j) {
    const DemesDeme &d = graph.demes[static_cast<std::size_t>(shown[j])];
    PopulationRecord p{static_cast<int>(j), d.name, true, 0};
    if (std::isfinite(d.start_time)) {
      // An infinite start time marks a deme that exists from the beginning. It must not reach the
      // conversion below, which casts to int.
      p.from_start = false;
      p.from_generation = first_generation_after(time_in_generations(d.start_time, g), lastgen);
    }
    r.populations.push_back(p);
  }
  // Runs over all demes of the graph, so events can name demes that have no column in the table.
  for (std::size_t i = 0; i < graph.demes.size(); ++i) {
    const DemesDeme &d = graph.demes[i];
    if (!d.ancestors.empty()) {
      // With lastgen = 1000, a start 100 generations ago gives 1000 - 100 + 1 = 901, the
      // generation that lives at time 99.
      const double start = time_in_generations(d.start_time, g);
      EventRecord e{first_generation_after(start, lastgen), d.ancestors.size() > 1 ? "founding" : "split", {}, ""};
      for (int a : d.ancestors) e.populations.push_back(name(a));
      e.populations.push_back(d.name);
      if (d.ancestors.size() == 1) {
        e.description = d.name + " splits from " + name(d.ancestors[0]);
        // Both times go through the same conversion before the exact comparison, so equal times in
        // the file compare equal here.
        const DemesDeme &a = graph.demes[static_cast<std::size_t>(d.ancestors[0])];
        if (time_in_generations(a.end_time(), g) == start) e.description += " (" + a.name + " ends)";
      } else {
        e.description = d.name + " founded from";
        for (std::size_t k = 0; k < d.ancestors.size(); ++k)
          e.description += (k == 0 ? " " : ", ") + name(d.ancestors[k]) + " " + number(d.proportions[k]);
      }
      r.events.push_back(e);
    }
    // Epoch 0 begins with the deme itself, so only later epochs count as size changes.
    for (std::size_t k = 1; k < d.epochs.size(); ++k) {
      const DemesEpoch &ep = d.epochs[k];
      EventRecord e{first_generation_after(time_in_generations(ep.start_time, g), lastgen), "size_change",
                    {d.name}, d.name + ": " + ep.size_function + " "};
      // Gives, for example, "A: constant 1000 individuals" or "A: exponential from 1000 to 5000
      // individuals".
      e.description += ep.start_size == ep.end_size ? number(ep.start_size) + " individuals"
                                                    : "from " + number(ep.start_size) + " to " +
                                                          number(ep.end_size) + " individuals";
      r.events.push_back(e);
    }
  }
  for (const DemesPulse &p : graph.pulses) {
    EventRecord e{first_generation_after(time_in_generations(p.time, g), lastgen), "pulse", {}, ""};
    e.description = "pulse into " + name(p.dest) + ":";
    for (std::size_t k = 0; k < p.sources.size(); ++k) {
      e.populations.push_back(name(p.sources[k]));
      e.description += (k == 0 ? " " : ", ") + number(p.proportions[k]) + " from " + name(p.sources[k]);
    }
    e.populations.push_back(name(p.dest));
    r.events.push_back(e);
  }
  // The sort must be stable: within one generation a deme's split or founding stays ahead of its
  // size changes, and pulses stay after the demes' events.
  std::stable_sort(r.events.begin(), r.events.end(),
                   [](const EventRecord &a, const EventRecord &b) { return a.generation < b.generation; });
  return r;
}
