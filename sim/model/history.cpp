/*
 * Puts a built-in schedule or a demes graph on one axis of generations that count forward, then
 * tells for each visited generation how large every deme is and which demes its parents come from.
 * The constructor or from_demes() fills the model once; step() only reads it and rebuilds the
 * caller's DemeStep. A non-null schedule_ selects the built-in branch of step(), otherwise the
 * demes, migrations and pulses are consulted. Since step() looks back to the previous visited
 * generation for foundings and pulses, generations must be visited in increasing order.
 */
#include "model/history.h"

#include <cmath>
#include <cstdarg>
#include <climits>
#include <cstdio>


namespace {

// The last generation in which population 1 mirrors population 0. schedules.cpp holds a constant
// of the same value for the sizes, so the two must change together.
constexpr int kSplitAfter = 3879;
// Population 0 of the built-in schedules before any change: their ancestral size, and the
// size the check of the mutation input takes for them.
constexpr double kAncestralChromosomes = 28948;

// Times of the file in whole generations, rounded half up; infinity stays.
double in_generations(double time, double generation_time) { return time_in_generations(time, generation_time); }

// Chromosomes divided by the speed-up factor and rounded half up, still a double: it is
// checked against the range of an int before it becomes one.
double scaled(double chromosomes, int speed) {
  return std::floor(chromosomes / static_cast<double>(speed) + 0.5);
}

// The attribute needs this separate declaration because GCC rejects it in this position on a
// definition; it lets the compiler check the arguments against the format.
std::string text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Output beyond 511 characters is cut off, so a very long deme name shortens the message instead
  // of overrunning the buffer.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

History::History(Schedule schedule) : schedule_(schedule), names_{"pop0", "pop1"}, shown_{0, 1} {
  ancestral_ = kAncestralChromosomes;
  // The schedules are constant before generation 0; a growing one is largest near the present.
  largest_ = 0;
  for (int gen = 0; gen <= lastgen_; ++gen) {
    int pop[2] = {static_cast<int>(kAncestralChromosomes), static_cast<int>(kAncestralChromosomes)};
    schedule(gen, pop, 1);
    for (int size : pop)
      if (size > largest_) largest_ = size;
  }
}

// Builds the model in a local History and copies it to *out only at the end, so a refusal leaves
// *out as it was. The graph must have a first deme with at least one epoch.
bool History::from_demes(const DemesGraph &graph, History *out, std::string *error) {
  History h;
  // The file's first deme has no ancestors; its oldest epoch is the population the model starts from.
  h.ancestral_ = 2.0 * graph.demes.front().epochs.front().start_size;
  const double g = graph.generation_time;
  double oldest = 0;
  const auto note = [&oldest](double t) {
    if (std::isfinite(t) && t > oldest) oldest = t;
  };
  // A finite time that is no finite number of generations (a tiny generation_time) is refused:
  // the run could neither place nor order it.
  const auto convert = [g, error](double time, const std::string &where, const char *name, double *out) {
    *out = in_generations(time, g);
    if (std::isinf(time) || std::isfinite(*out)) return true;
    *error = text("%s: %s %g is not a finite number of generations (generation_time %g)", where.c_str(), name, time, g);
    return false;
  };
  for (const DemesDeme &dd : graph.demes) {
    Deme d;
    const std::string deme = "deme '" + dd.name + "'";
    if (!convert(dd.start_time, deme, "start_time", &d.start) || !convert(dd.end_time(), deme, "end_time", &d.end))
      return false;
    note(d.start);
    note(d.end);
    // Rounding can make the two times meet: with a generation_time of 25, a start of 30 and an end
    // of 20 both become 1, leaving no generation in which the deme exists.
    if (!(d.end < d.start)) {
      *error = "deme '" + dd.name + "' lasts less than one generation";
      return false;
    }
    d.ancestors = dd.ancestors;
    d.proportions = dd.proportions;
    for (std::size_t e = 0; e < dd.epochs.size(); ++e) {
      const DemesEpoch &de = dd.epochs[e];
      if (de.selfing_rate != 0 || de.cloning_rate != 0) {
        *error = text("deme '%s' epoch %zu: selfing_rate %g and cloning_rate %g, but burdensim "
                      "simulates random mating only (both must be 0)",
                      dd.name.c_str(), e, de.selfing_rate, de.cloning_rate);
        return false;
      }
      // The codes must match the branches of individuals(), which treats whatever is neither 0 nor
      // 1 as linear.
      int function;
      if (de.size_function == "constant")
        function = 0;
      else if (de.size_function == "exponential")
        function = 1;
      else if (de.size_function == "linear")
        function = 2;
      else {
        *error = "deme '" + dd.name + "' epoch " + std::to_string(e) + ": size_function '" +
                 de.size_function + "' is not one burdensim simulates (constant, exponential, linear)";
        return false;
      }
      Epoch ep{0, 0, de.start_size, de.end_size, function};
      const std::string epoch = deme + " epoch " + std::to_string(e);
      if (!convert(de.start_time, epoch, "start_time", &ep.start) || !convert(de.end_time, epoch, "end_time", &ep.end))
        return false;
      note(ep.end);
      d.epochs.push_back(ep);
      // Epoch sizes are in individuals, hence the factor 2 for chromosomes. A size moves in one
      // direction between the two ends, so the larger end bounds the epoch.
      const double most = 2.0 * (de.start_size > de.end_size ? de.start_size : de.end_size);
      if (most > h.largest_) h.largest_ = most;
    }
    h.names_.push_back(dd.name);
    if (d.end == 0) h.shown_.push_back(static_cast<int>(h.demes_.size()));
    h.demes_.push_back(d);
  }
  // The fast mode's streams carry the deme in 16 bits of their purpose.
  if (h.demes_.size() > 65536) {
    *error = text("%zu demes: a run follows at most 65536", h.demes_.size());
    return false;
  }
  if (h.shown_.empty()) {
    *error = "no deme exists at the present (time 0): the output has no population to show";
    return false;
  }
  for (const DemesMigration &m : graph.migrations) {
    Migration mm{m.source, m.dest, 0, 0, m.rate};
    const std::string migration = "the migration from deme '" + graph.demes[m.source].name + "' into deme '" +
                                  graph.demes[m.dest].name + "'";
    if (!convert(m.start_time, migration, "start_time", &mm.start) || !convert(m.end_time, migration, "end_time", &mm.end))
      return false;
    note(mm.start);
    h.migrations_.push_back(mm);
  }
  // This bound keeps the oldest time seen so far within the range of an int for the cast that sets
  // lastgen_.
  if (!(oldest <= 1e9)) {
    *error = text("the model's oldest time is %g generations ago: more than a run can count", oldest);
    return false;
  }
  h.lastgen_ = oldest > kLastGen ? static_cast<int>(oldest) : kLastGen;
  for (const DemesPulse &p : graph.pulses) {
    double t;
    if (!convert(p.time, "the pulse into deme '" + graph.demes[p.dest].name + "'", "time", &t)) return false;
    // A pulse rounded to time 0 would get generation lastgen_ + 1, past the end of the axis.
    if (t < 1) {
      *error = text("a pulse into deme '%s' at time %g falls in the present generation", graph.demes[p.dest].name.c_str(),
                    p.time);
      return false;
    }
    note(t);
    // With lastgen_ 5921, a pulse at time 100 gets generation 5822, which lives at time 99: the
    // first one after the pulse.
    h.pulses_.push_back(Pulse{p.sources, p.proportions, p.dest, h.lastgen_ - static_cast<int>(t) + 1});
  }
  // A pulse can be the oldest event; the axis is fixed after it is seen.
  if (oldest > h.lastgen_) {
    h.lastgen_ = static_cast<int>(oldest);
    // Pulses placed before the axis grew are stale. If a later pulse raises lastgen_ from 5921 to
    // 7000, the one at time 100 moves from 5822 to 6901. This relies on pulses_ and graph.pulses
    // sharing their order.
    for (std::size_t i = 0; i < h.pulses_.size(); ++i)
      h.pulses_[i].gen = h.lastgen_ - static_cast<int>(in_generations(graph.pulses[i].time, g)) + 1;
  }
  *out = h;
  return true;
}

double History::individuals(int d, double t) const {
  for (const Epoch &e : demes_[d].epochs) {
    // Epochs include their end and exclude their start, as alive_at() does for demes, so a
    // boundary generation belongs to the younger epoch.
    if (!(e.end <= t && t < e.start)) continue;
    // Returning before dt is formed matters for an epoch with an infinite start, where dt would be
    // infinity over infinity, a NaN.
    if (e.function == 0) return e.start_size;
    // The fraction of the epoch already elapsed. For an epoch from 100 to 50, time 75 gives 0.5;
    // growth from 1000 to 4000 is then at 2000 if exponential and 2500 if linear.
    const double dt = (e.start - t) / (e.start - e.end);
    if (e.function == 1) {
      const double ratio = e.end_size / e.start_size;
      if (ratio > 0 && std::isfinite(ratio)) return e.start_size * std::exp(std::log(ratio) * dt);
      // Sizes so far apart that their ratio leaves the double range: through their logarithms.
      return std::exp(std::log(e.start_size) + (std::log(e.end_size) - std::log(e.start_size)) * dt);
    }
    return e.start_size + (e.end_size - e.start_size) * dt;
  }
  return 0;  // an epoch shorter than a generation
}

std::string History::step(int gen, int prev, int speed, DemeStep *s) const {
  const int n = demes();
  s->demes = n;
  s->size.assign(n, 0);
  s->mirror.assign(n, -1);
  s->alive.clear();
  s->begin.clear();
  s->source.clear();
  s->weight.clear();
  if (schedule_ != nullptr) {
    int pop[2];
    schedule_(gen, pop, speed);
    s->size[0] = pop[0];
    s->size[1] = pop[1];
    s->alive.push_back(0);
    s->begin.push_back(0);
    s->source.push_back(0);
    s->weight.push_back(1.0);
    if (gen > kSplitAfter) {
      s->alive.push_back(1);
      s->begin.push_back(1);
      // At the split population 1's column already holds population 0's line.
      s->source.push_back(1);
      s->weight.push_back(1.0);
    } else {
      s->mirror[1] = 0;
    }
    // This closing entry gives the last living population an end to its range of terms, so begin
    // is one longer than alive.
    s->begin.push_back(static_cast<int>(s->source.size()));
    for (int k = 0; k < 2; ++k) {
      if (s->size[k] <= 0)
        return text("population %d has no chromosomes at generation %d with speed-up factor %d "
                    "(its size is divided by the speed-up factor)\n",
                    k, gen, speed);
      if (s->size[k] == 1)
        return text("population %d has only 1 chromosome at generation %d with speed-up factor %d "
                    "(its size is divided by the speed-up factor; at least 2 are needed)\n",
                    k, gen, speed);
    }
    return "";
  }
  const double t = static_cast<double>(lastgen_) - gen;
  const double t_prev = static_cast<double>(lastgen_) - prev;
  for (int d = 0; d < n; ++d) {
    const Deme &deme = demes_[d];
    if (alive_at(d, t)) {
      // Rounds to whole chromosomes first and divides afterwards: 10.3 individuals are 21
      // chromosomes, and speed 2 gives 11, where dividing 20.6 directly would give 10.
      const double size = scaled(std::floor(2.0 * individuals(d, t) + 0.5), speed);
      if (size == 1)
        return text("deme '%s' has only 1 chromosome at generation %d (time %g) with speed-up factor %d "
                    "(its size in chromosomes is divided by the speed-up factor; at least 2 are needed)\n",
                    names_[d].c_str(), gen, t, speed);
      // Also catches the 0 that individuals() returns when no epoch covers t, and keeps the cast
      // to int in range.
      if (!(size >= 2 && size < INT_MAX))
        return text("deme '%s' has %s chromosomes at generation %d (time %g) with speed-up factor %d "
                    "(its size in chromosomes is divided by the speed-up factor)\n",
                    names_[d].c_str(), size >= INT_MAX ? "too many" : "no", gen, t, speed);
      s->size[d] = static_cast<int>(size);
      s->begin.push_back(static_cast<int>(s->source.size()));
      s->alive.push_back(d);
      // In the first visited step after its start, a deme draws its parents from its ancestors in
      // their proportions, and migration is left out of that step. At the very first visit there
      // is no earlier step, so it continues its own line.
      if (prev != INT_MIN && !alive_at(d, t_prev) && !deme.ancestors.empty()) {
        for (std::size_t a = 0; a < deme.ancestors.size(); ++a) {
          s->source.push_back(deme.ancestors[a]);
          s->weight.push_back(deme.proportions[a]);
        }
      } else {
        const std::size_t self = s->source.size();
        s->source.push_back(d);
        s->weight.push_back(1.0);
        double into = 0;
        for (const Migration &m : migrations_) {
          if (m.dest != d || !(m.end <= t && t < m.start)) continue;
          // A step spans speed generations, so a rate of 0.01 at speed 10 becomes 0.1 per step.
          const double rate = m.rate * speed;
          if (rate > 1)
            return text("migration from deme '%s' into deme '%s' at rate %g is %g per step with speed-up "
                        "factor %d at generation %d (at most 1)\n",
                        names_[m.source].c_str(), names_[d].c_str(), m.rate, rate, speed, gen);
          into += rate;
          s->source.push_back(m.source);
          s->weight.push_back(rate);
        }
        if (into > 1)
          return text("migration into deme '%s' adds up to %g per step with speed-up factor %d at generation "
                      "%d (at most 1)\n",
                      names_[d].c_str(), into, speed, gen);
        // The deme's own term was pushed first with a provisional weight; it now takes what
        // migration leaves, so the weights sum to 1.
        s->weight[self] = 1.0 - into;
      }
      for (const Pulse &p : pulses_) {
        // The half-open window from prev to gen applies a pulse once even if its generation is
        // skipped: 5822 falls in the step from 5820 to 5830 and not in the next one.
        if (p.dest != d || !(prev < p.gen && p.gen <= gen)) continue;
        double share = 0;
        for (double q : p.proportions) share += q;
        // Existing terms shrink to make room for the newcomers: weights 0.8 and 0.2 with a pulse
        // of 0.25 become 0.6, 0.15 and 0.25. Later pulses in the same step dilute earlier ones, so
        // their order matters.
        for (std::size_t i = s->begin.back(); i < s->weight.size(); ++i) s->weight[i] *= 1.0 - share;
        for (std::size_t i = 0; i < p.sources.size(); ++i) {
          s->source.push_back(p.sources[i]);
          s->weight.push_back(p.proportions[i]);
        }
      }
    } else if (t >= deme.start) {
      // The ancestor's size must already be filled in, so ancestors have to precede their
      // descendants in demes_. A deme that has ended takes neither branch and keeps size 0.
      s->mirror[d] = deme.ancestors[0];
      s->size[d] = s->size[deme.ancestors[0]];
    }
  }
  s->begin.push_back(static_cast<int>(s->source.size()));
  return "";
}
