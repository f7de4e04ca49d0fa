// What the provenance record says of a run's model: the populations of the table in column
// order, each with its name and the generation it comes into being, and the model's events
// (splits, foundings, pulses, changes of a size function) as generations of the run's axis.
// For a demes model also the file's SHA-256 and the model as resolved (what --resolve prints).
#ifndef BURDENSIM_OUTPUT_MODEL_RECORD_H
#define BURDENSIM_OUTPUT_MODEL_RECORD_H

#include <string>
#include <vector>

#include "demes/graph.h"
#include "model/history.h"

struct PopulationRecord {
  int column = 0;             // 0, 1, ... as in the table's column groups
  std::string name;           // "pop0", "pop1" for the built-in models, else the deme's name
  bool from_start = true;     // it exists from the model's beginning (from_generation is null)
  int from_generation = 0;    // else the first generation in which it exists
};

struct EventRecord {
  int generation = 0;                    // the first generation the event acts on
  std::string kind;                      // "split", "founding", "pulse" or "size_change"
  std::vector<std::string> populations;  // the demes it involves, sources first
  std::string description;
};

struct ModelRecord {
  std::vector<PopulationRecord> populations;
  std::vector<EventRecord> events;  // in order of generation, then of the model's own order
  std::string sha256;               // of the demes file's bytes; empty for a built-in model
  std::string resolved_json;        // demes_to_json of the model; empty for a built-in model
};

// The record of the built-in model called name (one of model/schedules.h's schedules).
ModelRecord describe_builtin_model(const std::string &name);
// The record of a demes model: graph as read from the bytes text, history as built from it.
ModelRecord describe_demes_model(const DemesGraph &graph, const History &history, const std::string &text);

#endif
