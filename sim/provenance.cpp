#include "provenance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "side_tables.h"

#ifndef BURDENSIM_VERSION
#define BURDENSIM_VERSION "unknown"
#endif

namespace {

// The record a fatal error leaves: rendered at start, written by the abort handler with
// calls that are safe in a signal handler.
std::string abort_text;
std::string abort_path;
struct sigaction previous_abort {};

extern "C" void write_abort_record(int sig) {
  const int fd = ::open(abort_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) {
    const char *p = abort_text.data();
    std::size_t left = abort_text.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  // abort() goes on with the default action once the handler returns.
  std::signal(sig, SIG_DFL);
}

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const char *program_version() { return BURDENSIM_VERSION; }

Provenance::Provenance(const RunParameters &params, long seed, int threads)
    : params_(params), seed_(seed), threads_(threads), path_(params.outfile + ".json") {}

Provenance::~Provenance() {
  if (armed_) sigaction(SIGABRT, &previous_abort, nullptr);
}

std::string Provenance::render(const std::string &status, bool ended) const {
  using json = nlohmann::ordered_json;
  const RunParameters &p = params_;
  // The command line that repeats the run: the seed in use made explicit.
  json repeat = json::array({"burdensim"});
  if (!p.seed_given) repeat += "--seed=" + std::to_string(seed_);
  for (std::size_t i = 1; i < p.command_line.size(); ++i) repeat += p.command_line[i];
  json r;
  r["program"] = "burdensim";
  r["version"] = program_version();
  r["command_line"] = p.command_line;
  r["repeat"] = repeat;
  // Doubles are written in the shortest form that reads back as the same double.
  r["parameters"] = {{"mu", p.mu},
                     {"s", p.s},
                     {"h", p.dom},
                     {"dfe", p.dfe.empty() ? "fixed" : p.dfe},
                     {"len", p.len},
                     {"burnin1", p.burnin1},
                     {"burnin2", p.burnin2},
                     {"speedup1", p.speedup1},
                     {"speedup2", p.speedup2},
                     {"outfile", p.outfile}};
  // The sample of --sample N, null without one.
  r["parameters"]["sample"] = p.sample > 0 ? json(p.sample) : json(nullptr);
  // The tables this run writes beside its record: a reader tells them from an earlier run's.
  json tables = json::array({p.outfile});
  for (const std::string &path : SideTables::paths(p)) tables += path;
  r["tables"] = tables;
  r["mode"] = p.fast ? "fast" : "reference";
  r["seed"] = seed_;
  r["seed_given"] = p.seed_given;
  r["threads"] = threads_;
  if (p.demes_file.empty())
    r["model"] = {{"name", p.model}};
  else
    r["model"] = {{"demes_file", p.demes_file}};
  // The model's populations in the table's column order and its events, on the run's axis.
  if (!model_.sha256.empty()) r["model"]["sha256"] = model_.sha256;
  if (!model_.resolved_json.empty()) r["model"]["resolved"] = json::parse(model_.resolved_json);
  json populations = json::array();
  for (const PopulationRecord &pop : model_.populations)
    populations.push_back({{"column", pop.column},
                           {"name", pop.name},
                           {"from_generation", pop.from_start ? json(nullptr) : json(pop.from_generation)}});
  r["populations"] = populations;
  json events = json::array();
  for (const EventRecord &e : model_.events)
    events.push_back({{"generation", e.generation},
                      {"kind", e.kind},
                      {"populations", e.populations},
                      {"description", e.description}});
  r["events"] = events;
  r["start_time"] = start_time_;
  if (ended) {
    r["end_time"] = utc_now();
    r["wall_seconds"] = steady_seconds() - start_seconds_;
  } else {
    r["end_time"] = nullptr;
    r["wall_seconds"] = nullptr;
  }
  r["status"] = status;
  return r.dump(2) + "\n";
}

bool Provenance::write(const std::string &text, std::string *error) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out.fail()) {
    const int e = errno;
    *error = "cannot write '" + path_ + "': " + (e != 0 ? std::strerror(e) : "write failed");
    return false;
  }
  return true;
}

bool Provenance::start(std::string *error) {
  start_time_ = utc_now();
  start_seconds_ = steady_seconds();
  errno = 0;
  if (!write(render("running", false), error)) return false;
  abort_text = render("failed: fatal error (the message is on standard error)", false);
  abort_path = path_;
  struct sigaction action {};
  action.sa_handler = write_abort_record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  armed_ = sigaction(SIGABRT, &action, &previous_abort) == 0;
  return true;
}

bool Provenance::finish(const std::string &status, std::string *error) {
  if (armed_) {
    sigaction(SIGABRT, &previous_abort, nullptr);
    armed_ = false;
  }
  errno = 0;
  return write(render(status, true), error);
}
