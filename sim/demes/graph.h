// Demographic models in the demes format: a YAML (or JSON) file is read, every value it leaves
// out is filled in from its defaults and neighbours, the model is checked against every rule of
// a consistent history, and the result is a plain graph that a simulation can follow.
//
// Times are counted backwards in the model's time_units: 0 is the present, larger is older,
// and a deme without ancestors starts at +infinity. A deme, an epoch or a migration with
// start_time S and end_time E holds at the times t with E <= t < S (it begins just after S and
// lasts until E included). Sizes count individuals, not chromosomes.
#ifndef BURDENSIM_DEMES_GRAPH_H
#define BURDENSIM_DEMES_GRAPH_H

#include <string>
#include <vector>

// A span of a deme's life with one set of parameters.
struct DemesEpoch {
  double start_time = 0;  // the previous epoch's end_time, or the deme's start_time for the first
  double end_time = 0;    // below start_time, at or above 0
  double start_size = 0;  // individuals at start_time: positive and finite
  double end_size = 0;    // individuals at end_time: positive and finite
  // How the size goes from start_size to end_size: "constant" (they are equal), "exponential",
  // "linear", or another name the file gives (kept as written). The first epoch of a deme that
  // starts at infinity is always "constant".
  std::string size_function;
  double selfing_rate = 0;  // share of the sexually produced offspring born by selfing, in [0, 1]
  double cloning_rate = 0;  // share of the offspring produced by cloning, in [0, 1]
};

struct DemesDeme {
  std::string name;  // a Python identifier, unique in the graph
  std::string description;
  double start_time = 0;  // +infinity exactly when the deme has no ancestors
  // Indices into DemesGraph::demes, all below this deme's own index; each ancestor is alive at
  // start_time (ancestor's end_time <= start_time < ancestor's start_time).
  std::vector<int> ancestors;
  std::vector<double> proportions;  // one per ancestor, in (0, 1], summing to 1 (empty without ancestors)
  std::vector<DemesEpoch> epochs;   // at least one, oldest first, each starting where the last ended
  double end_time() const { return epochs.back().end_time; }
};

// Continuous migration from source to dest: the chance per generation that a parent of an
// individual in dest is drawn from source. A symmetric migration of the file is two of these.
struct DemesMigration {
  int source = 0;  // deme index
  int dest = 0;    // deme index, not source
  double start_time = 0;  // above end_time, within the lives of both demes (may be +infinity)
  double end_time = 0;
  double rate = 0;  // in [0, 1]; the rates into one deme sum to at most 1 at any time
};

// An instantaneous replacement, at time, of a share of dest by migrants from each source.
struct DemesPulse {
  std::vector<int> sources;  // deme indices, distinct, none of them dest; each alive just before time
  int dest = 0;              // alive at time and just after it
  double time = 0;           // positive and finite
  std::vector<double> proportions;  // one per source, in (0, 1], summing to at most 1
};

struct DemesGraph {
  std::string description;
  std::vector<std::string> doi;
  std::string time_units;      // "generations", "years", or whatever the file says
  double generation_time = 1;  // time_units per generation (1 with generations): t / generation_time
  std::string metadata_json;   // the file's metadata, a JSON object ("{}" when there is none)
  std::vector<DemesDeme> demes;  // ancestors before their descendants, as in the file
  std::vector<DemesMigration> migrations;  // in the file's order, each symmetric one expanded in place
  std::vector<DemesPulse> pulses;  // oldest first; pulses at the same time in the file's order
};

// The index of the deme called name, or -1.
int find_deme(const DemesGraph &graph, const std::string &name);

#endif
