// Saved states of a run: checkpoints written while it goes on (--checkpoint FILE, every
// --checkpoint-every SECONDS and at a stop signal) and the resume from one (--resume FILE);
// a state saved at a generation (--save-state FILE --stop-at GEN) and a run of the rest of the
// history from it (--load-state FILE, with --seed N a replicate that shares the past).
//
// A state file (engine/state_file.h) holds, beside the run's state: the program's version, the
// run's identity (every parameter that decides its numbers and outputs), the SHA-256 of the
// files it reads (the demes file, a DFE file), the library stream's block (ranstatesave), what
// the output tables hold so far, and the notes for the provenance record.
#ifndef BURDENSIM_APP_CHECKPOINT_H
#define BURDENSIM_APP_CHECKPOINT_H

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "engine/state_file.h"
#include "model/history.h"
#include "model/parameters.h"
#include "output/provenance.h"

// ---- The command line ----

// Reads the value of one of the options above into params; false with the reason in message.
bool read_state_option(const std::string &name, const char *value, RunParameters &params, std::string &message);
// The rules between them; false with the reason in message.
bool check_state_options(const RunParameters &params, std::string &message);
// Why --stop-at cannot be run: GEN is not one of the generations the run visits, first to last.
std::string stop_at_problem(const RunParameters &params, int first, int last);

// Why the state files of params (--checkpoint, --save-state) cannot be written: one is a file of
// `files` (the run's outputs, its inputs); empty when none is.
std::string state_path_problem(const RunParameters &params, const std::vector<std::string> &files);

// ---- Going on from a state ----

// The state a run goes on from, read and checked before any file is touched.
struct Continuation {
  bool resumed = false;          // --resume: the same run goes on
  bool loaded = false;           // --load-state: the rest of the history
  ResumePoint at;                // where the walk goes on
  std::vector<std::string> prefixes;  // --resume: what OUTFILE had been written, then each side table
  std::string stream;            // the library stream's block
  long seed = 0;                 // the state's seed
};

// Reads the state of --resume or --load-state into run (its history and table width set) and
// *out, and the notes of earlier parts into *notes. False with the reason (one line, no
// newline): the file cannot be read, is damaged, or belongs to another version, command line or
// input file.
bool read_continuation(const RunParameters &params, RunState *run, Continuation *out, StateNotes *notes,
                       std::string *problem);

// ---- Writing states ----

class Checkpointer {
 public:
  explicit Checkpointer(const RunParameters &params);
  // Whether the checkpoint period has passed since the start or the last checkpoint.
  bool due() const;
  // Writes the state of run at `at` to path, with the notes and the bytes written so far of
  // each table (path and stream, OUTFILE first; each flushed first), so that a resumed run
  // restores them even where they were removed. False with the reason when it cannot be written.
  bool save(const std::string &path, const RunState &run, const ResumePoint &at,
            const std::vector<std::pair<std::string, FILE *>> &outputs, const StateNotes &notes, std::string *problem);
  // Notes the last state written, the state at generation gen, for the record.
  void note(StateNotes *notes, int gen) const;

 private:
  const RunParameters &params_;
  std::chrono::steady_clock::time_point last_;
  std::size_t last_bytes_ = 0;
  double last_seconds_ = 0;
};

#endif
