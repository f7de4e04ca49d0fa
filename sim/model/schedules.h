// Demographic schedules: the sizes (in chromosomes) of population 0 and 1 at a generation,
// divided by the speed-up factor and rounded half up.
#ifndef BURDENSIM_DEMOGRAPHY_H
#define BURDENSIM_DEMOGRAPHY_H

#include <string>

// The schedule of the run: constant size, population 1 at 500 copies in generations 3880..4079.
void simplebottle(int gen, int pop[2], int speed);
// Population 1 founded at 3722 copies after the split, growing exponentially from generation 5000.
void newgravel(int gen, int pop[2], int speed);
// Two-phase growth of both populations after the split; population 0 keeps growing after 5920.
void tennessen(int gen, int pop[2], int speed);

// A schedule: fills pop with the scaled sizes of generation gen at speed-up factor speed.
using Schedule = void (*)(int gen, int pop[2], int speed);
// The built-in schedule called name ("simplebottle", "newgravel", "tennessen"), or null.
Schedule find_schedule(const std::string &name);
// The names of the built-in schedules for a message: "simplebottle, newgravel and tennessen".
const char *schedule_names();

#endif
