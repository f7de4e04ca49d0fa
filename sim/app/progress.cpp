/*
 * Keeps a one-line progress display on standard error, redrawn in place with a carriage return and
 * an erase-line code. Calls to draw are throttled, while before_output and after_output bracket
 * other output on the same terminal by wiping the line and repainting it. After finish, neither
 * does anything.
 */
#include "app/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr double kRedrawSeconds = 0.2;

// Rounds before splitting into fields, so 59.6 gives 1:00 and 3661 gives 1:01:01.
void format_duration(double seconds, char *out, std::size_t size) {
  const long s = static_cast<long>(seconds + 0.5);
  if (s >= 3600)
    std::snprintf(out, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(out, size, "%ld:%02ld", s / 60, s % 60);
}

}  // namespace

Progress::Progress(bool requested, long total_steps)
    : enabled_(requested && isatty(STDERR_FILENO) && total_steps > 0),
      shares_terminal_(isatty(STDOUT_FILENO)),
      total_(total_steps),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void Progress::draw(int gen) {
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - last_draw_).count() < kRedrawSeconds) return;
  last_draw_ = now;
  gen_ = gen;
  paint();
}

void Progress::paint() {
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double fraction = static_cast<double>(done_) / static_cast<double>(total_);
  char spent[32], left[32];
  format_duration(elapsed, spent, sizeof spent);
  // Assumes the average pace so far continues: 25% done after 30 s leaves 30 * 0.75 / 0.25 = 90 s,
  // shown as 1:30.
  format_duration(fraction > 0 ? elapsed * (1.0 - fraction) / fraction : 0.0, left, sizeof left);
  std::fprintf(stderr, "\r\033[Kgeneration %d  %5.1f%% of %ld steps  elapsed %s  left %s", gen_,
               100.0 * fraction, total_, spent, left);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::before_output() {
  if (!enabled_ || !shares_terminal_ || !drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

// Bypasses the redraw interval, reusing the generation that draw last stored.
void Progress::after_output() {
  if (!enabled_ || !shares_terminal_ || !drawn_) return;
  paint();
}

void Progress::finish() {
  if (!enabled_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  enabled_ = false;
}
