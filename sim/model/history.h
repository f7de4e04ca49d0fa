// The history a run follows: the demes that exist at each visited generation, their sizes and
// where each deme's parents come from. A built-in schedule and a demes model both become one.
//
// Generations count forward to the run's last generation, the present (time 0): the generation
// g lives at time lastgen - g generations ago. lastgen is 5921, or the oldest finite time of a
// demes model in generations when that is older, so that generation 0 is never after a model's
// oldest event and the built-in history keeps its own axis.
#ifndef BURDENSIM_MODEL_HISTORY_H
#define BURDENSIM_MODEL_HISTORY_H

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "demes/demes.h"
#include "model/schedules.h"

// The last generation of every run.
constexpr int kLastGen = 5921;

// A time of a demes model in whole generations, rounded half up; infinity stays.
inline double time_in_generations(double time, double generation_time) {
  return std::isinf(time) ? time : std::floor(time / generation_time + 0.5);
}

// The demes at one visited step. A deme that does not exist yet shows its first ancestor's
// line (its mirror); one that has ended shows nothing and has size 0.
struct DemeStep {
  int demes = 0;
  std::vector<int> size;    // chromosomes divided by the speed-up factor, rounded half up
  std::vector<int> mirror;  // the deme whose line an unborn deme shows, else -1
  std::vector<int> alive;   // indices of the demes that exist, in file order
  // The parents of alive[a]: terms begin[a] .. begin[a + 1] - 1 of source and weight; a parent
  // frequency is the sum of weight * (selected frequency of source), in that order.
  std::vector<int> begin, source;
  std::vector<double> weight;
};

class History {
 public:
  // The built-in schedule: population 1 shows population 0 up to generation 3879.
  explicit History(Schedule schedule);
  // A demes model; false with the reason in *error when the run cannot follow it (selfing or
  // cloning, an unknown size function, no deme at the present).
  static bool from_demes(const DemesGraph &graph, History *out, std::string *error);
  History() = default;

  int lastgen() const { return lastgen_; }
  int demes() const { return static_cast<int>(names_.size()); }
  const std::string &name(int d) const { return names_[d]; }
  // The demes that exist at the present, in file order: the columns of the output.
  const std::vector<int> &shown() const { return shown_; }
  // The largest deme size of the model in chromosomes (for the check of the mutation input).
  double largest() const { return largest_; }
  // The ancestral size in chromosomes, before any speed-up: 28948 for a built-in schedule,
  // twice the size of a demes model's first deme in its oldest epoch. It scales the effects
  // 2N|s| of the classes of effect.
  double ancestral() const { return ancestral_; }

  // Fills *step for generation gen at speed-up factor speed; prev is the previous visited
  // generation (INT_MIN before the first). Returns an empty string, or why the step cannot
  // run (a deme with no chromosomes, migration above 1 per step), naming gen and the deme.
  std::string step(int gen, int prev, int speed, DemeStep *step) const;

 private:
  struct Epoch {
    double start, end, start_size, end_size;  // times in generations; sizes in individuals
    int function;                             // 0 constant, 1 exponential, 2 linear
  };
  struct Deme {
    double start, end;
    std::vector<int> ancestors;
    std::vector<double> proportions;
    std::vector<Epoch> epochs;
  };
  struct Migration {
    int source, dest;
    double start, end, rate;
  };
  struct Pulse {
    std::vector<int> sources;
    std::vector<double> proportions;
    int dest;
    int gen;  // the first generation born after the pulse
  };
  bool alive_at(int d, double t) const { return demes_[d].end <= t && t < demes_[d].start; }
  double individuals(int d, double t) const;

  Schedule schedule_ = nullptr;
  int lastgen_ = 5921;
  std::vector<std::string> names_;
  std::vector<int> shown_;
  std::vector<Deme> demes_;
  std::vector<Migration> migrations_;
  std::vector<Pulse> pulses_;
  double largest_ = 0;
  double ancestral_ = 0;
};

#endif
