#include "app/driver.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "app/checkpoint.h"
#include "app/progress.h"
#include "demes/demes.h"
#include "demes/memory_reserve.h"
#include "engine/fast/pass.h"
#include "engine/fast/worker_pool.h"
#include "engine/reference.h"
#include "engine/run_state.h"
#include "gds.h"
#include "model/dfe.h"
#include "model/history.h"
#include "model/schedules.h"
#include "output/genomes.h"
#include "output/main_table.h"
#include "output/provenance.h"
#include "output/side_tables.h"
#include "app/run_files.h"
#include "strsubs.h"

namespace {

// The most new sites a step may add on average: half of what the table's 32-bit row count
// holds, so that neither a step's Poisson draw (its spread about the mean is a few times the
// square root of 2^30, some 33,000) nor the rows already there take the table past it.
constexpr double kMostNewSitesPerStep = 1 << 30;

inline bool is_reporting(int i, int lastgen) {
  return (i < 0 && i % 5000 == 0) || (i >= 0 && i % 100 == 0) || i == lastgen;
}

// The schedule walk: calls step(i, speed, after) for every visited generation i with the
// speed-up factor of the step and the one after its switch test, until step returns false or
// the next step would pass lastgen.
// A run that goes on from a saved state starts at its generation `first` with its speed.
template <class Step>
void walk(const RunParameters &p, int lastgen, Step &&step, int first = INT_MIN, int first_speed = 0) {
  int speed = first == INT_MIN ? p.speedup1 : first_speed;
  for (int i = first == INT_MIN ? -p.burnin1 : first; i <= lastgen;) {
    const int after = i >= -p.burnin2 - 1 ? p.speedup2 : speed;
    if (!step(i, speed, after)) return;
    speed = after;
    if (i > lastgen - speed) return;  // i + speed > lastgen, without overflow
    i += speed;
  }
}

std::string fitness_problem(const RunParameters &p, int speed) {
  const double s = static_cast<double>(speed) * p.s;
  const double hom = 1.0 + s, het = 1.0 + p.dom * s;
  // An infinite fitness would turn the selected frequency into inf/inf, not a number.
  const bool hom_ok = hom > 0 && std::isfinite(hom), het_ok = het > 0 && std::isfinite(het);
  if (hom_ok && het_ok) return "";
  char text[256];
  std::snprintf(text, sizeof text,
                "S = %g and H = %g give a genotype fitness of %g at speed-up factor %d "
                "(fitnesses 1 + k*S and 1 + k*H*S must be positive and finite)\n",
                p.s, p.dom, hom_ok ? het : hom, speed);
  return text;
}

// Why a sample of p.sample chromosomes cannot be drawn from every shown deme of the step at
// generation gen (empty when it can), with the sizes the statistics use: divided by the speed-up.
std::string sample_problem(const RunParameters &p, const History &history, const DemeStep &step, int gen, int speed) {
  const std::vector<int> &shown = history.shown();
  for (std::size_t j = 0; j < shown.size(); ++j) {
    const int size = step.size[shown[j]];
    if (p.sample <= size) continue;
    char text[512];
    std::snprintf(text, sizeof text,
                  "--sample %d is more than the %d chromosomes of population %zu ('%s') at generation %d "
                  "(its size divided by the speed-up factor %d)\n",
                  p.sample, size, j, history.name(shown[j]).c_str(), gen, speed);
    return text;
  }
  return "";
}

// Why the genomes of p.genomes individuals cannot be drawn from every shown deme of the step at
// generation gen, the last reporting generation (empty when they can): 2N chromosomes of the
// sizes the statistics use, divided by the speed-up.
std::string genomes_problem(const RunParameters &p, const History &history, const DemeStep &step, int gen, int speed) {
  const std::vector<int> &shown = history.shown();
  const long long needed = 2LL * p.genomes;
  for (std::size_t j = 0; j < shown.size(); ++j) {
    const int size = step.size[shown[j]];
    if (needed <= size) continue;
    char text[512];
    std::snprintf(text, sizeof text,
                  "--genomes %d needs %lld chromosomes, more than the %d of population %zu ('%s') at generation %d "
                  "(its size divided by the speed-up factor %d)\n",
                  p.genomes, needed, size, j, history.name(shown[j]).c_str(), gen, speed);
    return text;
  }
  return "";
}

// The signal that asked the run to stop, or 0; set by the handler, read between steps.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void request_stop(int sig) { stop_signal = sig; }

void catch_stop_signals() {
  // No SA_RESTART: a write blocked when the signal comes returns, and the run ends by it.
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Ends the process by the signal that stopped the run, once the record says so, the table
// (null before it is open) is closed and drop has removed what must not outlive the run (the
// genomes, unfinished). Output not yet written (a write the signal interrupted) is dropped, so
// the table holds whole rows and nothing waits on a blocked reader.
[[noreturn]] void stop_by_signal(const char *path, int gen, Provenance *record, FILE *table,
                                 const std::function<void()> &drop = {}) {
  const int sig = stop_signal;
  __fpurge(stdout);
  std::string ignored;
  if (record) record->finish("interrupted by signal " + std::to_string(sig), &ignored);
  if (table != nullptr) {
    __fpurge(table);
    std::fclose(table);
  }
  if (drop) drop();
  if (table != nullptr) {
    std::fprintf(stderr,
                 "burdensim: stopped by signal %d before generation %d; '%s' holds the rows written "
                 "so far and no histogram\n",
                 sig, gen, path);
  } else {
    std::fprintf(stderr, "burdensim: stopped by signal %d before the run began; '%s' is untouched\n",
                 sig, path);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);
}

// Says why a write to the table failed; empty when nothing has. A write that a stop signal
// interrupted ends the run by that signal, closing the table.
std::string write_problem(const char *path, FILE *f, int gen, Provenance *record, FILE *table,
                          const std::function<void()> &drop) {
  if (std::fflush(f) == 0 && !std::ferror(f)) return "";
  const int e = errno;
  if (e == EINTR && stop_signal != 0) stop_by_signal(path, gen, record, table, drop);
  return std::string("cannot write '") + path + "': " + std::strerror(e);
}

}  // namespace

bool load_history(const RunParameters &params, History *out, std::string *problem, ModelRecord *model) {
  if (!params.demes_file.empty()) {
    const std::string name = demes_file_name(params.demes_file);
    DemesGraph graph;
    std::string error, text;
    const MemoryReserve reserve;
    try {
      if (!load_demes(params.demes_file, &graph, &error, model != nullptr ? &text : nullptr)) {
        *problem = error + "\n";
        return false;
      }
      if (!History::from_demes(graph, out, &error)) {
        *problem = name + ": " + error + "\n";
        return false;
      }
      if (model != nullptr) *model = describe_demes_model(graph, *out, text);
    } catch (const std::bad_alloc &) {
      *problem = name + ": " + kDemesTooLarge + "\n";
      return false;
    }
    return true;
  }
  const Schedule schedule = find_schedule(params.model);
  if (schedule == nullptr) {
    *problem = "unknown model '" + params.model + "' (the built-in models are " + schedule_names() + ")\n";
    return false;
  }
  *out = History(schedule);
  if (model != nullptr) *model = describe_builtin_model(params.model);
  return true;
}

std::string check_schedule(const RunParameters &params, long *steps, std::string *warning) {
  History history;
  std::string problem;
  if (!load_history(params, &history, &problem)) return problem;
  return check_schedule(params, history, steps, warning);
}

std::string check_schedule(const RunParameters &params, const History &history, long *steps, std::string *warning) {
  std::string problem;
  const int lastgen = history.lastgen();
  bool used[2] = {false, false}, switched = false;  // speedup1, speedup2
  long count = 0, reports = 0;
  int first = 0, last = 0, last_report = 0, last_speed = params.speedup1, prev = INT_MIN;
  DemeStep step;
  // The step of the last reporting generation, where the genomes are drawn.
  DemeStep report_step;
  int report_speed = params.speedup1;
  // The mean number of new sites of the first visited step above the bound (0: none), with its
  // generation and speed-up factor.
  double most_sites = 0;
  int most_gen = 0, most_speed = params.speedup1;
  bool stop_seen = false;  // --stop-at names a visited generation
  walk(params, lastgen, [&](int i, int speed, int) {
    if (params.stop_at_given && i == params.stop_at) stop_seen = true;
    if (count == 0) first = i;
    last = i;
    last_speed = speed;
    ++count;
    if (is_reporting(i, lastgen)) {
      ++reports;
      last_report = i;
    }
    used[switched ? 1 : 0] = true;
    if (i >= -params.burnin2 - 1) switched = true;
    problem = history.step(i, prev, speed, &step);
    prev = i;
    if (problem.empty()) {
      // As the run forms it: each deme's size times the input per chromosome of the step.
      const double input = params.len * (static_cast<double>(speed) * params.mu);
      double sites = 0;
      for (int d : step.alive) sites += static_cast<double>(step.size[d]) * input;
      if (most_sites == 0 && sites > kMostNewSitesPerStep) {
        most_sites = sites;
        most_gen = i;
        most_speed = speed;
      }
    }
    if (problem.empty() && params.sample > 0 && is_reporting(i, lastgen))
      problem = sample_problem(params, history, step, i, speed);
    if (problem.empty() && params.genomes > 0 && is_reporting(i, lastgen)) {
      report_step = step;
      report_speed = speed;
    }
    return problem.empty();
  });
  if (problem.empty() && params.genomes > 0 && reports > 0)
    problem = genomes_problem(params, history, report_step, last_report, report_speed);
  if (!problem.empty()) return problem;
  if (steps != nullptr) *steps = count;
  for (int u = 0; u < 2; ++u) {
    if (!used[u]) continue;
    const int speed_u = u == 0 ? params.speedup1 : params.speedup2;
    problem = fitness_problem(params, speed_u);
    if (!problem.empty()) return problem;
    // The mean number of new sites of a step must be a number, however large.
    const double input = history.largest() * (params.len * (static_cast<double>(speed_u) * params.mu));
    if (!std::isfinite(input)) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "MU = %g and LEN = %d give no finite number of new sites at speed-up factor %d\n",
                    params.mu, params.len, speed_u);
      return text;
    }
  }
  char text[512];
  if (most_sites > kMostNewSitesPerStep) {
    std::snprintf(text, sizeof text,
                  "MU = %g and LEN = %d give %.3g new sites on average in the step of generation %d with "
                  "speed-up factor %d, more than the %.0f a step may add (the mutation table counts its "
                  "rows in 32 bits)\n",
                  params.mu, params.len, most_sites, most_gen, most_speed, kMostNewSitesPerStep);
    return text;
  }
  if (count == 0) {
    std::snprintf(text, sizeof text,
                  "the run would visit no generation: it would start at generation %d, after the "
                  "last generation %d\n",
                  -params.burnin1, lastgen);
    return text;
  }
  if (reports == 0) {
    std::snprintf(text, sizeof text,
                  "the run would write no statistics row: its %ld steps visit generations %d to %d, "
                  "and rows are written at multiples of 5000 before generation 0, of 100 from 0 on, "
                  "and at %d\n",
                  count, first, last, lastgen);
    return text;
  }
  if (params.stop_at_given && !stop_seen) return stop_at_problem(params, first, last);
  if (warning != nullptr) {
    warning->clear();
    if (last != lastgen) {
      std::snprintf(text, sizeof text,
                    "warning: the last step is generation %d, not %d (steps of %d generations do not "
                    "reach it), so the last row is that of generation %d\n",
                    last, lastgen, last_speed, last_report);
      *warning = text;
    }
  }
  return "";
}

int run_simulation(const RunParameters &params, const History &history, const ModelRecord *model) {
  const char *const path = params.outfile.c_str();
  std::string problem;
  const int lastgen = history.lastgen();
  // The distribution of fitness effects, read and checked with the command line.
  Dfe dfe;
  if (params.dfe_read) {
    dfe = *params.dfe_read;
  } else if (!params.dfe.empty() && !parse_dfe(params.dfe, &dfe, &problem)) {
    std::fprintf(stderr, "burdensim: %s", problem.c_str());
    return 1;
  }
  // The whole run state: the table grows as the run needs it and is freed on every return.
  RunState run;
  run.history = &history;
  run.table.width = history.demes() + 1;
  // Saved states: the state a run goes on from is read and checked before any file is touched.
  StateNotes notes;
  notes.checkpoint = params.checkpoint;
  Continuation from;
  if (!params.resume.empty() || !params.load_state.empty()) {
    if (!read_continuation(params, &run, &from, &notes, &problem)) {
      std::fprintf(stderr, "burdensim: %s\n", problem.c_str());
      return 2;
    }
  }
  if (notes.first_start_time.empty()) notes.first_start_time = utc_now();
  std::unique_ptr<Checkpointer> checkpoints;
  if (!params.checkpoint.empty() || !params.save_state.empty()) checkpoints = std::make_unique<Checkpointer>(params);

  // A stop signal from here on ends the run cleanly, whatever it is doing.
  catch_stop_signals();
  // A write past the file size limit (ulimit -f) fails with EFBIG and fails the run as any
  // failed write does, instead of killing it.
  std::signal(SIGXFSZ, SIG_IGN);

  // Every file the run writes is claimed (opened, locked, checked against what the run reads
  // and against each other) before any is truncated: first the table, then beside a regular
  // one its record and the tables of --sample and --dfe.
  RunFiles files(&stop_signal);
  if (!params.demes_file.empty()) files.add_input(params.demes_file, "the demes file");
  const std::size_t table_file = files.add(params.outfile);
  const auto refused = [&](const std::string &reason) {
    if (stop_signal != 0) stop_by_signal(path, 0, nullptr, nullptr);
    std::fprintf(stderr, "burdensim: %s\n", reason.c_str());
    return 1;
  };
  if (!files.claim(&problem)) return refused(problem);
  const bool regular = files.regular(table_file);
  const long x = params.seed_given ? params.seed : from.resumed || from.loaded ? from.seed : seednum();
  const int threads = !params.fast ? 1 : params.threads > 0 ? params.threads : fast::default_threads();
  std::unique_ptr<Provenance> record;
  std::size_t record_file = 0;
  std::unique_ptr<SideTables> side;
  std::vector<std::size_t> side_files;
  // The genomes of --genomes: their final names are claimed with the other outputs, though
  // they are written under temporary names and renamed when the run completes.
  std::unique_ptr<Genomes> genomes;
  std::vector<std::size_t> genome_files;
  if (regular) {
    record_file = files.add(Provenance::path_of(params), false);
    // The tables beside it: those of --sample and --dfe, and the burden of every pair.
    side = std::make_unique<SideTables>(params);
    for (const std::string &p : SideTables::paths(params)) side_files.push_back(files.add(p));
    if (params.genomes > 0) {
      genomes = std::make_unique<Genomes>(params, static_cast<std::uint64_t>(x), threads);
      for (const std::string &p : Genomes::paths(params)) genome_files.push_back(files.add(p, false));
    }
    // The record lists every table the run writes: all its files but the record itself.
    std::vector<std::string> tables;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (i != record_file) tables.push_back(files.path(i));
    record = std::make_unique<Provenance>(params, x, threads, tables);
    record->set_state_notes(&notes);
    // The record names the model's populations and events, and a demes file's digest.
    if (model != nullptr) record->set_model(*model);
    if (!files.claim(&problem)) return refused(problem);
    // A state file is renamed over whatever has its name: never one of the run's own files.
    std::vector<std::string> claimed;
    for (std::size_t k = 0; k < files.size(); ++k) claimed.push_back(files.path(k));
    problem = state_path_problem(params, claimed);
    if (!problem.empty()) return refused(problem);
  } else if (SideTables::wanted(params)) {
    std::fprintf(stderr, "burdensim: warning: '%s' is not a regular file, so the tables of --sample and --dfe "
                 "are not written beside it\n", path);
  }
  if (!regular && params.genomes > 0)
    std::fprintf(stderr, "burdensim: warning: '%s' is not a regular file, so the genomes of --genomes are not "
                 "written beside it\n", path);
  // The genomes' final names hold nothing of this run until it completes: emptied when the run
  // starts, removed when it fails.
  bool genomes_started = false;
  const auto drop_genomes = [&] {
    if (genomes_started)
      for (const std::size_t i : genome_files) files.discard(i);
    genomes_started = false;
  };
  // A record that cannot be written is removed, for it would say the run is still running.
  const auto drop_record = [&] {
    files.discard(record_file);
    record.reset();
  };
  // The record's final status: why it could not be written, else an empty string.
  const auto finish_record = [&](const std::string &status) {
    std::string error;
    if (record && !record->finish(status, &error)) drop_record();
    return error;
  };
  // A run that cannot go on: the reason on standard error and in the record, every file closed.
  const auto failed_run = [&](const std::string &reason) {
    std::fprintf(stderr, "burdensim: %s\n", reason.c_str());
    finish_record("failed: " + reason);
    drop_genomes();
    files.close_all();
    run.out = nullptr;
    return 1;
  };
  // The record is rendered and written before any table is truncated.
  if (record && !record->start(files.fd(record_file), &problem)) {
    drop_record();
    return failed_run(problem);
  }
  if (!files.start(&problem)) return failed_run(problem);
  int genomes_gen = INT_MIN;  // the last reporting generation
  if (genomes) {
    genomes_started = true;
    for (const std::size_t i : genome_files)
      if (::ftruncate(files.fd(i), 0) != 0) return failed_run("cannot open '" + files.path(i) + "': " + std::strerror(errno));
    if (!genomes->open(&problem)) return failed_run(problem);
    walk(params, lastgen, [&](int i, int, int) {
      if (is_reporting(i, lastgen)) genomes_gen = i;
      return true;
    });
  }
  if (genomes && (from.resumed || from.loaded) && from.at.next_gen > genomes_gen)
    return failed_run("the state goes on after generation " + std::to_string(genomes_gen) +
                      ", where the genomes of --genomes are drawn");
  run.out = files.stream(table_file);
  if (side) {
    std::vector<FILE *> streams;
    for (const std::size_t i : side_files) streams.push_back(files.stream(i));
    side->begin(streams, !from.resumed);
  }
  // What a run stopped by a signal leaves of the genomes: nothing, neither the temporary
  // files nor the final names claimed for them.
  const std::function<void()> drop_stopped = [&] {
    genomes.reset();
    drop_genomes();
  };
  // Every table's writes so far, checked: the first reason one failed, else empty.
  const auto tables_problem = [&](int gen) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files.stream(i) == nullptr) continue;
      const std::string p = write_problem(files.path(i).c_str(), files.stream(i), gen, record.get(), run.out, drop_stopped);
      if (!p.empty()) return p;
    }
    return std::string();
  };
  if (!from.resumed) {
    write_table_header(run.out, static_cast<int>(history.shown().size()));
  } else {
    // A resumed run's tables begin as the state has them: what the stopped run had written.
    std::vector<FILE *> streams{run.out};
    for (const std::size_t k : side_files) streams.push_back(files.stream(k));
    for (std::size_t k = 0; k < streams.size() && k < from.prefixes.size(); ++k)
      std::fwrite(from.prefixes[k].data(), 1, from.prefixes[k].size(), streams[k]);
  }
  problem = tables_problem(-params.burnin1);
  if (!problem.empty()) return failed_run(problem);

  // A run that goes on from a state has its stream from it, but a replicate given its own seed.
  if ((!from.resumed && !from.loaded) || (from.loaded && params.seed_given)) ranseed(static_cast<unsigned int>(x));
  // The fast mode keys its stream by all 64 bits of the seed; its threads are made once.
  const std::uint64_t fast_key = static_cast<std::uint64_t>(x);
  std::unique_ptr<FastDemes> fast_demes;
  if (params.fast) fast_demes = std::make_unique<FastDemes>(fast_key, threads, history.demes());

  if (!from.resumed && !from.loaded) run.oldsize.assign(static_cast<std::size_t>(history.demes()), 0);
  run.dfe = dfe;
  // A DFE file's one dominance, or each row's own, serves instead of H.
  const double dom = run_dominance(dfe, params.dom);
  run.seed = x;

  long total_steps = 0;
  if (params.progress) check_schedule(params, history, &total_steps);
  Progress progress(params.progress, total_steps);

  // The tables a state holds what was written of: OUTFILE, then the tables beside it.
  const auto outputs = [&]() {
    std::vector<std::pair<std::string, FILE *>> tables{{params.outfile, run.out}};
    for (const std::size_t k : side_files) tables.emplace_back(files.path(k), files.stream(k));
    return tables;
  };
  const bool continued = from.resumed || from.loaded;
  int prev = continued ? from.at.prev : INT_MIN;
  bool failed = false, stopped = false;
  ResumePoint stop_point;
  walk(params, lastgen, [&](int i, int speed, int after) {
    // A checkpoint between steps, when its period has passed and before a stop signal ends the run.
    // Not after the genomes are drawn (the last reporting generation, when the steps pass 5921).
    if (!params.checkpoint.empty() && (stop_signal != 0 || checkpoints->due()) && !(genomes && i > genomes_gen)) {
      if (fast_demes) fast_demes->finish(&run);
      std::string why;
      if (checkpoints->save(params.checkpoint, run, ResumePoint{i, speed, prev}, outputs(), notes, &why))
        checkpoints->note(&notes, i);
      else
        std::fprintf(stderr, "burdensim: warning: %s; the run goes on without this checkpoint\n", why.c_str());
    }
    if (stop_signal != 0) {
      progress.finish();
      stop_by_signal(path, i, record.get(), run.out, drop_stopped);
    }
    progress.step(i);
    run.gen = i;
    run.speed = speed;
    history.step(i, prev, speed, &run.step);
    prev = i;
    const double step_s = static_cast<double>(speed) * params.s;
    const double step_input = params.len * (static_cast<double>(speed) * params.mu);
    if (fast_demes) {
      fast_demes->advance(&run, step_s, dom, step_input);
    } else {
      drift_demes(&run, step_s, dom);
      mutate_demes(&run, step_input);
    }
    run.speed = after;
    run.oldsize = run.step.size;
    if (is_reporting(i, lastgen)) {
      // The fast mode leaves a step's table to the next pass but where it is read.
      if (fast_demes) fast_demes->finish(&run);
      progress.before_output();
      write_statistics(params, run);
      if (side) side->write(run);
      std::fflush(stdout);
      progress.after_output();
      if (stop_signal != 0) progress.finish();  // the stop's message may follow at once
      problem = tables_problem(i);
      if (problem.empty() && genomes && i == genomes_gen) genomes->write(run, &problem);
      // A write of the genomes that a stop signal interrupted ends the run by that signal.
      if (!problem.empty() && stop_signal != 0) stop_by_signal(path, i, record.get(), run.out, drop_stopped);
      if (!problem.empty()) {
        progress.finish();
        failed = true;
        return false;
      }
    }
    // --stop-at: the state after this step is saved below, and the run ends without a histogram.
    if (params.stop_at_given && i == params.stop_at) {
      stop_point = ResumePoint{i > lastgen - after ? lastgen + 1 : i + after, after, i};
      stopped = true;
      return false;
    }
    return true;
  }, continued ? from.at.next_gen : INT_MIN, from.at.next_speed);
  if (failed) return failed_run(problem);
  if (fast_demes) fast_demes->finish(&run);

  progress.finish();
  std::string stop_status;
  if (stopped) {
    notes.saved_to = params.save_state;
    notes.saved_at = params.stop_at;
    if (!checkpoints->save(params.save_state, run, stop_point, outputs(), notes, &problem)) return failed_run(problem);
    checkpoints->note(&notes, params.stop_at);
    stop_status = "stopped at generation " + std::to_string(params.stop_at) + ", its state saved to '" +
                  params.save_state + "'";
  } else {
    write_histogram(run);
  }
  problem = tables_problem(lastgen);
  // The summary lines are output too: a run whose standard output was lost has failed.
  if (problem.empty() && (std::fflush(stdout) != 0 || std::ferror(stdout)))
    problem = std::string("cannot write standard output: ") + std::strerror(errno);
  // The tables are closed first, so that the record says how that went; its own lock keeps
  // another run away until it is final.
  const std::string closing = files.close_streams();
  run.out = nullptr;
  if (problem.empty()) problem = closing;
  if (genomes && problem.empty() && !stopped) genomes->publish(&problem);
  if (!problem.empty() || stopped) drop_genomes();  // a stopped run's genomes are not drawn yet
  const std::string record_problem = finish_record(problem.empty() ? (stopped ? stop_status : "complete")
                                                                   : "failed: " + problem);
  if (problem.empty()) problem = record_problem;
  files.close_all();
  if (problem.empty()) return 0;
  std::fprintf(stderr, "burdensim: %s\n", problem.c_str());
  return 1;
}
