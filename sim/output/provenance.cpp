#include "output/provenance.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "demes/utf8.h"
#include "model/dfe.h"

#ifndef BURDENSIM_VERSION
#define BURDENSIM_VERSION "unknown"
#endif

namespace {

using json = nlohmann::ordered_json;

// Replaces the contents of the open file fd with text, with calls that are safe in a signal
// handler. False, with errno set, when it cannot.
bool replace_contents(int fd, const std::string &text) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
  const char *p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The record a fatal error leaves: rendered at start, written by the abort handler into the
// record's open file (closing another descriptor of it would drop the run's lock).
std::string abort_text;
int abort_fd = -1;
struct sigaction previous_abort {};

extern "C" void write_abort_record(int sig) {
  if (abort_fd >= 0) replace_contents(abort_fd, abort_text);
  // abort() goes on with the default action once the handler returns.
  std::signal(sig, SIG_DFL);
}

// A text of the run (a word of the command line, a path): a JSON string when it is UTF-8,
// else its readable form beside its bytes.
json text_value(const std::string &s) {
  if (is_utf8(s)) return s;
  std::string readable;
  json bytes = json::array();
  for (std::size_t i = 0; i < s.size();) {
    const int n = utf8_sequence(s, i);
    if (n > 0) {
      readable.append(s, i, static_cast<std::size_t>(n));
    } else {
      readable += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
    }
    i += n > 0 ? static_cast<std::size_t>(n) : 1;
  }
  for (const char c : s) bytes.push_back(static_cast<unsigned char>(c));
  return json{{"text", readable}, {"bytes", bytes}};
}

json text_array(const std::vector<std::string> &words) {
  json a = json::array();
  for (const std::string &w : words) a.push_back(text_value(w));
  return a;
}


double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The record of a DFE file: its name, digest, description, citations and components as resolved.
nlohmann::ordered_json dfe_file_record(const Dfe &dfe) {
  using json = nlohmann::ordered_json;
  using D = DfeComponent::Distribution;
  using H = DfeComponent::Dominance;
  json components = json::array();
  for (const DfeComponent &c : dfe.components) {
    json d;
    switch (c.distribution) {
      case D::kFixed:
        d = {{"type", "fixed"}, {"value", c.value}};
        break;
      case D::kGamma:
        d = {{"type", "gamma"}, {"mean", c.mean}, {"shape", c.shape}};
        break;
      case D::kLognormal:
        d = {{"type", "lognormal"}, {"meanlog", c.meanlog}, {"sdlog", c.sdlog}, {"sign", c.sign}};
        break;
      case D::kExponential:
        d = {{"type", "exponential"}, {"mean", c.mean}};
        break;
      case D::kUniform:
        d = {{"type", "uniform"}, {"low", c.low}, {"high", c.high}};
        break;
    }
    json h;
    if (c.dominance == H::kBreaks)
      h = {{"breaks", c.breaks}, {"values", c.values}};
    else if (c.dominance == H::kHs)
      h = {{"h_s", {{"intercept", c.intercept}, {"rate", c.rate}}}};
    else
      h = c.h;
    components += json{{"proportion", c.proportion}, {"distribution", d}, {"dominance", h}};
  }
  json citations = json::array();
  for (const std::string &c : dfe.citations) citations += text_value(c);
  return {{"name", text_value(dfe.file_name)}, {"sha256", dfe.sha256}, {"description", text_value(dfe.description)},
          {"citations", citations}, {"components", components}};
}

}  // namespace

const char *program_version() { return BURDENSIM_VERSION; }

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

Provenance::Provenance(const RunParameters &params, long seed, int threads, std::vector<std::string> tables)
    : params_(params), seed_(seed), threads_(threads), tables_(std::move(tables)), path_(path_of(params)) {}

Provenance::~Provenance() { disarm(); }

void Provenance::disarm() {
  if (!armed_) return;
  sigaction(SIGABRT, &previous_abort, nullptr);
  armed_ = false;
  abort_fd = -1;
}

std::string Provenance::render(const std::string &status, bool ended) const {
  const RunParameters &p = params_;
  // The command line that repeats the run: the seed in use made explicit.
  std::vector<std::string> repeat = {"burdensim"};
  if (!p.seed_given) repeat.push_back("--seed=" + std::to_string(seed_));
  if (!p.command_line.empty()) repeat.insert(repeat.end(), p.command_line.begin() + 1, p.command_line.end());
  json r;
  r["program"] = "burdensim";
  r["version"] = text_value(program_version());
  r["command_line"] = text_array(p.command_line);
  r["repeat"] = text_array(repeat);
  // Doubles are written in the shortest form that reads back as the same double.
  r["parameters"] = {{"mu", p.mu},
                     {"s", p.s},
                     {"h", p.dom},
                     {"dfe", text_value(p.dfe.empty() ? "fixed" : p.dfe)},
                     {"len", p.len},
                     {"burnin1", p.burnin1},
                     {"burnin2", p.burnin2},
                     {"speedup1", p.speedup1},
                     {"speedup2", p.speedup2},
                     {"outfile", text_value(p.outfile)}};
  // The sample of --sample N, null without one.
  r["parameters"]["sample"] = p.sample > 0 ? json(p.sample) : json(nullptr);
  // The individuals of --genomes N in each population, null without.
  r["parameters"]["genomes"] = p.genomes > 0 ? json(p.genomes) : json(nullptr);
  // The tables this run writes beside its record: a reader tells them from an earlier run's.
  r["tables"] = text_array(tables_);
  r["mode"] = p.fast ? "fast" : "reference";
  r["seed"] = seed_;
  r["seed_given"] = p.seed_given;
  r["threads"] = threads_;
  if (p.demes_file.empty())
    r["model"] = {{"name", text_value(p.model)}};
  else
    r["model"] = {{"demes_file", text_value(p.demes_file)}};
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
  // A DFE file: the file read, its digest and its components as resolved.
  if (p.dfe_read && p.dfe_read->from_file) r["dfe_file"] = dfe_file_record(*p.dfe_read);
  r["start_time"] = start_time_;
  if (ended) {
    r["end_time"] = utc_now();
    r["wall_seconds"] = steady_seconds() - start_seconds_;
  } else {
    r["end_time"] = nullptr;
    r["wall_seconds"] = nullptr;
  }
  // Saved states: the checkpoint file, the resumes, the state loaded (both seeds) or saved.
  if (state_notes_ != nullptr && state_notes_->any()) {
    const StateNotes &n = *state_notes_;
    json st;
    st["checkpoint"] = n.checkpoint.empty() ? json(nullptr) : text_value(n.checkpoint);
    if (!n.first_start_time.empty()) st["first_start_time"] = n.first_start_time;
    json resumes = json::array();
    for (const auto &rs : n.resumes) resumes += json{{"time", rs.first}, {"generation", rs.second}};
    st["resumes"] = resumes;
    if (!n.loaded_from.empty())
      st["loaded"] = {{"file", text_value(n.loaded_from)}, {"generation", n.loaded_at},
                      {"seed_of_state", n.loaded_seed}, {"seed", seed_}};
    if (!n.saved_to.empty()) st["saved"] = {{"file", text_value(n.saved_to)}, {"generation", n.saved_at}};
    if (n.written)
      st["last_written"] = {{"generation", n.written_at}, {"bytes", n.written_bytes}, {"seconds", n.written_seconds}};
    r["state"] = st;
  }
  r["status"] = status;
  return r.dump(2) + "\n";
}

bool Provenance::write(const std::string &text, std::string *error) {
  if (fd_ < 0) {
    *error = "cannot write '" + path_ + "': the record was never started";
    return false;
  }
  if (replace_contents(fd_, text)) return true;
  *error = "cannot write '" + path_ + "': " + std::strerror(errno);
  // A record cut short would say nothing true: it is emptied, and no later write is tried.
  disarm();
  replace_contents(fd_, "");
  fd_ = -1;
  return false;
}

bool Provenance::start(int fd, std::string *error) {
  start_time_ = utc_now();
  start_seconds_ = steady_seconds();
  // Both texts are rendered before the file is touched.
  const std::string running = render("running", false);
  abort_text = render("failed: fatal error (the message is on standard error)", false);
  fd_ = fd;
  if (!write(running, error)) return false;
  abort_fd = fd_;
  struct sigaction action {};
  action.sa_handler = write_abort_record;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  armed_ = sigaction(SIGABRT, &action, &previous_abort) == 0;
  return true;
}

bool Provenance::finish(const std::string &status, std::string *error) {
  disarm();
  return write(render(status, true), error);
}
