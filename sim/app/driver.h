// The run driver: checks that the model can run, then steps through the generations.
#ifndef BURDENSIM_APP_DRIVER_H
#define BURDENSIM_APP_DRIVER_H

#include <string>

#include "model/history.h"
#include "model/parameters.h"
#include "output/model_record.h"

// The history a run of params follows: its demes file (read once, to its end), else its
// built-in model. False with the reason in *problem (one line ending in a newline) when the
// model is unknown, cannot be read, is too large for memory or cannot be simulated.
// With model, what the provenance record says of the model is kept there.
bool load_history(const RunParameters &params, History *out, std::string *problem, ModelRecord *model = nullptr);

// Walks the generation schedule of history once without simulating: returns an empty string
// if every visited step has at least 2 chromosomes in each deme, positive genotype fitnesses
// and a mean number of new sites a table can take, and at least one statistics row is written,
// else the reason. Counts the visited steps into *steps, and puts a warning into *warning when
// the last step is not the last generation (else empty).
std::string check_schedule(const RunParameters &params, const History &history, long *steps = nullptr,
                           std::string *warning = nullptr);
// The same for the history that load_history gives, or the reason it gives none.
std::string check_schedule(const RunParameters &params, long *steps = nullptr,
                           std::string *warning = nullptr);

// Runs one simulation of history, which check_schedule has passed, and returns the exit
// status: 0 when the table was written and closed, 1 when it or another file of the run could
// not be opened, locked, written or closed, or is a file the run reads or writes already (the
// reason goes to standard error). SIGINT or SIGTERM stops the run between steps, or during a
// write it interrupts: the
// whole rows written so far stay in the table, a message names the generation, and the
// process ends by that signal.
// model, when given, is what the provenance record says of the model (load_history's).
int run_simulation(const RunParameters &params, const History &history, const ModelRecord *model = nullptr);

#endif
