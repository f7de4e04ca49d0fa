/*
 * Computes the sizes of two populations for a generation under three built-in schedules, and looks
 * the schedules up by name. Each schedule first sets undivided chromosome counts and divides by
 * the speed-up factor last, so its growth formulas do not depend on the speed.
 */
#include "model/schedules.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace {

constexpr int kAncestralSize = 28948;
constexpr int kSplitAfter = 3879;

// Rounds size / speed to the nearest integer, halves up.
int scaled(int size, int speed) {
  return static_cast<int>(std::floor(static_cast<double>(size) / static_cast<double>(speed) + 0.5));
}

// trunc(base * exp(rate * (gen - start))), the exponent's generation difference formed as an int.
int grown(double base, double rate, int gen, int start) {
  return static_cast<int>(std::trunc(std::exp(rate * static_cast<double>(gen - start)) * base));
}

void scale(int pop[2], int speed) {
  pop[0] = scaled(pop[0], speed);
  pop[1] = scaled(pop[1], speed);
}

}  // namespace

void simplebottle(int gen, int pop[2], int speed) {
  pop[0] = kAncestralSize;
  pop[1] = kAncestralSize;
  // The bottleneck covers generations 3880 to 4079, 200 in all.
  if (gen > kSplitAfter && gen <= 4079) pop[1] = 500;
  scale(pop, speed);
}

void newgravel(int gen, int pop[2], int speed) {
  pop[0] = kAncestralSize;
  if (gen <= kSplitAfter)
    pop[1] = pop[0];
  else if (gen <= 4999)
    pop[1] = 3722;
  else
    pop[1] = grown(2064.0, 0.003857868074807, gen, 5000);
  scale(pop, speed);
}

void tennessen(int gen, int pop[2], int speed) {
  // The growth of population 0 continues past generation 5920 rather than reusing a stale size.
  pop[0] = gen <= 5715 ? kAncestralSize : grown(28948.0, 0.0166, gen, 5716);
  if (gen <= kSplitAfter)
    pop[1] = kAncestralSize;
  else if (gen <= 4999)
    pop[1] = 3722;
  else if (gen <= 5715)
    pop[1] = grown(2064.0, 0.00307, gen, 5000);
  else
    pop[1] = grown(18900.0, 0.0195, gen, 5716);
  scale(pop, speed);
}

namespace {

// Both the lookup and the printed list read this table, so a new row reaches both.
const struct {
  const char *name;
  Schedule schedule;
} kSchedules[] = {{"simplebottle", simplebottle}, {"newgravel", newgravel}, {"tennessen", tennessen}};

}  // namespace

Schedule find_schedule(const std::string &name) {
  for (const auto &s : kSchedules)
    if (name == s.name) return s.schedule;
  // The match is exact and case-sensitive; callers must handle null for an unknown name.
  return nullptr;
}

const char *schedule_names() {
  // Being static, the string is built once and outlives the call, which keeps the returned pointer
  // valid. It reads "simplebottle, newgravel and tennessen".
  static const std::string names = [] {
    std::string list;
    const std::size_t n = sizeof kSchedules / sizeof kSchedules[0];
    for (std::size_t i = 0; i < n; ++i)
      list += std::string(i == 0 ? "" : i + 1 == n ? " and " : ", ") + kSchedules[i].name;
    return list;
  }();
  return names.c_str();
}
