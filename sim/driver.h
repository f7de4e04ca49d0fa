// The run driver: checks that the model can run, then steps through the generations.
#ifndef BURDENSIM_DRIVER_H
#define BURDENSIM_DRIVER_H

#include <string>

#include "cli.h"

// Walks the generation schedule once without simulating: returns an empty string if every
// visited step has positive population sizes and positive genotype fitnesses, else the reason.
std::string check_schedule(const RunParameters &params);

// Runs one simulation and returns the exit status: 0 when the table was written and closed,
// 1 when it could not be opened, written or closed (the reason goes to standard error).
int run_simulation(const RunParameters &params);

#endif
