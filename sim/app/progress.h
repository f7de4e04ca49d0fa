// A self-updating progress line on standard error, drawn only when it is a terminal.
#ifndef BURDENSIM_APP_PROGRESS_H
#define BURDENSIM_APP_PROGRESS_H

#include <chrono>

class Progress {
 public:
  // Draws nothing unless requested and standard error is a terminal.
  Progress(bool requested, long total_steps);
  // Called once per step with the step's generation; redraws a few times a second.
  void step(int gen) {
    if (!enabled_) return;
    ++done_;
    if (--countdown_ > 0) return;
    countdown_ = kStepsBetweenClockReads;
    draw(gen);
  }
  // Around lines written to standard output: when both streams are the terminal, the
  // progress line is erased before and drawn again after, so that no line carries it.
  void before_output();
  void after_output();
  // Erases the line.
  void finish();

 private:
  static constexpr int kStepsBetweenClockReads = 16;
  void draw(int gen);
  void paint();

  bool enabled_;
  bool shares_terminal_;  // standard output is a terminal too
  bool drawn_ = false;    // the line is on the terminal
  int gen_ = 0;           // the generation last drawn
  long total_, done_ = 0;
  int countdown_ = 1;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

#endif
