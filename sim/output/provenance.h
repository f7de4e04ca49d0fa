// The provenance record written beside an output table, OUTFILE.json: what program and
// version made the table, from which command line and parameters (every double at full
// precision), in which mode, with which seed and threads, when, and how the run ended.
#ifndef BURDENSIM_OUTPUT_PROVENANCE_H
#define BURDENSIM_OUTPUT_PROVENANCE_H

#include <string>
#include <vector>

#include "model/parameters.h"

// The version of this build, e.g. "0.1.0".
const char *program_version();

class Provenance {
 public:
  // A record of the run of params with the seed in use, the drift threads (1 in the reference
  // mode) and the paths of the tables written beside the main one. Nothing is written yet.
  Provenance(const RunParameters &params, long seed, int threads, std::vector<std::string> side_tables);
  ~Provenance();
  Provenance(const Provenance &) = delete;
  Provenance &operator=(const Provenance &) = delete;

  // The record's path: the table's path with ".json" appended.
  const std::string &path() const { return path_; }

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
  std::vector<std::string> side_tables_;
  std::string path_;
  std::string start_time_;
  double start_seconds_ = 0.0;  // steady clock at start
  bool armed_ = false;
};

#endif
