// The provenance record written beside an output table, OUTFILE.json: what program and
// version made the table, from which command line and parameters (every double at full
// precision), in which mode, with which seed and threads, when, and how the run ended.
// Every text is written as a JSON string when it is UTF-8; a text that is not (a path is any
// bytes) is written as {"text": the text with U+FFFD for each byte that is not UTF-8,
// "bytes": [every byte as a number]}, so that it reads back exactly.
#ifndef BURDENSIM_OUTPUT_PROVENANCE_H
#define BURDENSIM_OUTPUT_PROVENANCE_H

#include <string>
#include <utility>
#include <vector>

#include "model/parameters.h"
#include "output/model_record.h"

// The version of this build, e.g. "0.1.0".
const char *program_version();

// The time now in UTC as the record writes it, e.g. "2026-01-02T03:04:05Z".
std::string utc_now();

// What a run did with saved states, for the record's "state" field (app/checkpoint.h fills
// it): the checkpoint file, when the run's first part started and every resume (UTC time,
// generation), the state it was loaded from (its generation and seed), the state it saved.
struct StateNotes {
  std::string checkpoint;
  std::string first_start_time;
  std::vector<std::pair<std::string, int>> resumes;
  std::string loaded_from;
  int loaded_at = 0;
  long loaded_seed = 0;
  std::string saved_to;
  int saved_at = 0;
  // The last state written (a checkpoint or the saved state): its generation, the bytes of the
  // file and the seconds its writing took.
  bool written = false;
  int written_at = 0;
  long long written_bytes = 0;
  double written_seconds = 0;
  bool any() const { return !checkpoint.empty() || !loaded_from.empty() || !saved_to.empty(); }
};

class Provenance {
 public:
  // A record of the run of params with the seed in use, the drift threads (1 in the
  // reference mode) and the tables the run writes. Nothing is written yet.
  Provenance(const RunParameters &params, long seed, int threads, std::vector<std::string> tables);
  ~Provenance();
  Provenance(const Provenance &) = delete;
  Provenance &operator=(const Provenance &) = delete;

  // The record's path: the table's path with ".json" appended.
  static std::string path_of(const RunParameters &params) { return params.outfile + ".json"; }
  const std::string &path() const { return path_; }

  // The populations, events and (for a demes model) digest and resolved form of the run's
  // model, for every record rendered from here on (so before start()).
  void set_model(const ModelRecord &model) { model_ = model; }

  // Renders the record with status "running", then truncates the open file fd (the record's
  // path, locked by the caller, who keeps it open until the record is final), writes it there
  // and arranges that a fatal error (an abort) rewrites it as failed. False, with the reason in
  // *error, when it cannot be written; the file is then left empty (for its owner to remove).
  bool start(int fd, std::string *error);
  // Rewrites the record with how the run ended ("complete", "interrupted by signal N",
  // "failed: ..."), the end time and the wall time; the abort record is withdrawn. Without a
  // start, or when it cannot be written (the file is then left empty), false with the reason.
  bool finish(const std::string &status, std::string *error);
  // The notes on saved states, read at every rewrite (null: none).
  void set_state_notes(const StateNotes *notes) { state_notes_ = notes; }

 private:
  std::string render(const std::string &status, bool ended) const;
  bool write(const std::string &text, std::string *error);
  void disarm();  // withdraws the abort record

  const RunParameters &params_;
  long seed_;
  int threads_;
  std::vector<std::string> tables_;
  std::string path_;
  int fd_ = -1;  // the record's file from start on
  std::string start_time_;
  double start_seconds_ = 0.0;  // steady clock at start
  bool armed_ = false;
  const StateNotes *state_notes_ = nullptr;
  ModelRecord model_;
};

#endif
