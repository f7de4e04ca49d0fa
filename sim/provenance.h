// The provenance record written beside an output table, OUTFILE.json: what program and
// version made the table, from which command line and parameters (every double at full
// precision), in which mode, with which seed and threads, when, and how the run ended.
#ifndef BURDENSIM_PROVENANCE_H
#define BURDENSIM_PROVENANCE_H

#include <string>

#include "cli.h"
#include "model_record.h"

// The version of this build, e.g. "0.1.0".
const char *program_version();

class Provenance {
 public:
  // A record of the run of params with the seed in use and the drift threads (1 in the
  // reference mode). Nothing is written yet.
  Provenance(const RunParameters &params, long seed, int threads);
  ~Provenance();
  Provenance(const Provenance &) = delete;
  Provenance &operator=(const Provenance &) = delete;

  // The record's path: the table's path with ".json" appended.
  const std::string &path() const { return path_; }

  // The populations, events and (for a demes model) digest and resolved form of the run's
  // model, for every record written from here on (so before start()).
  void set_model(const ModelRecord &model) { model_ = model; }

  // Writes the record with status "running" and arranges that a fatal error (an abort)
  // rewrites it as failed. False, with the reason in *error, when it cannot be written.
  bool start(std::string *error);
  // Rewrites the record with how the run ended ("complete", "interrupted by signal N",
  // "failed: ..."), the end time and the wall time; the abort record is withdrawn.
  bool finish(const std::string &status, std::string *error);

 private:
  std::string render(const std::string &status, bool ended) const;
  bool write(const std::string &text, std::string *error) const;

  const RunParameters &params_;
  long seed_;
  int threads_;
  std::string path_;
  std::string start_time_;
  double start_seconds_ = 0.0;  // steady clock at start
  bool armed_ = false;
  ModelRecord model_;
};

#endif
