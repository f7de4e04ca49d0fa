/*
 * Saves the state of a simulation run to a file and reads it back, either to resume the stopped
 * run or to start a replicate from it. A save stores the program version, the parameters, the
 * input digests, the random stream, the tables so far, the notes and the model state, each under a
 * text key. Reading compares version, parameters and digests first and only then loads the model
 * state and the stream. Both directions build the compared values with the same helpers, so a
 * change to one helper changes what older states match. The option checks look at combinations, so
 * they need the whole command line stored first.
 */
#include "app/checkpoint.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "gds.h"
#include "model/dfe.h"
#include "model/digest.h"
#include "output/side_tables.h"

namespace {

// The shortest text that reads back as the same double.
std::string exact(double v) {
  char text[64];
  // Tries one more digit until the text reads back equal: 0.00025 fails with one digit and stops
  // at two. Seventeen digits are enough for every finite double, so the loop needs no failure
  // case.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

// One parameter that decides the numbers or the outputs of a run. A replicate loaded from a
// state may differ from the state's run in those marked own: its table and its seed.
struct Field {
  const char *name;
  std::string value;
  // Skipped in the comparison only when a replicate loads the state; a resumed run must match
  // these fields too.
  bool own;
};

// Values are compared as text and the names become keys of the state file, so respelling either
// one makes existing states refuse to load. With a demes file the model name is masked as
// "(none)", so it cannot cause a mismatch.
std::vector<Field> identity(const RunParameters &p) {
  return {{"MU", exact(p.mu), false},
          {"S", exact(p.s), false},
          {"H", exact(p.dom), false},
          {"LEN", std::to_string(p.len), false},
          {"BURNIN1", std::to_string(p.burnin1), false},
          {"BURNIN2", std::to_string(p.burnin2), false},
          {"SPEEDUP1", std::to_string(p.speedup1), false},
          {"SPEEDUP2", std::to_string(p.speedup2), false},
          {"mode", p.fast ? "fast" : "reference", false},
          {"--model", p.demes_file.empty() ? p.model : "(none)", false},
          {"--demes", p.demes_file.empty() ? "(none)" : p.demes_file, false},
          {"--dfe", p.dfe.empty() ? "fixed" : p.dfe, false},
          {"--sample", p.sample > 0 ? std::to_string(p.sample) : "(none)", false},
          {"--genomes", p.genomes > 0 ? std::to_string(p.genomes) : "(none)", false},
          {"OUTFILE", p.outfile, true},
          {"--seed", p.seed_given ? std::to_string(p.seed) : "(from the clock)", true},
          {"--stop-at", p.stop_at_given ? std::to_string(p.stop_at) : "(none)", true}};
}

// The SHA-256 of a file's bytes, or "unreadable".
std::string file_digest(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "unreadable";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return sha256_hex(bytes.str());
}

// The files a run reads, by their identity's name, with the SHA-256 of their bytes: the demes file
// (not standard input, which is read once) and a DFE file (by path or a shipped one by name).
std::vector<std::pair<std::string, std::string>> input_digests(const RunParameters &p) {
  std::vector<std::pair<std::string, std::string>> digests;
  if (!p.demes_file.empty() && p.demes_file != "-") digests.emplace_back("--demes", file_digest(p.demes_file));
  Dfe dfe;
  std::string ignored;
  // The specification is parsed again just to obtain the digest, so its error text is dropped. A
  // DFE with an empty digest adds no entry.
  if (!p.dfe.empty() && parse_dfe(p.dfe, &dfe, &ignored) && !dfe.sha256.empty())
    digests.emplace_back("--dfe", dfe.sha256);
  return digests;
}

// The first `length` bytes of the file at path (fewer when it is shorter).
std::string file_prefix(const std::string &path, std::size_t length) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(length, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(length));
  // Cuts the buffer to what was really read: 16 bytes asked of a 10-byte file give 10, and a file
  // that does not open gives an empty string.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// OUTFILE, then the tables beside it, in the order they are opened.
std::vector<std::string> output_paths(const RunParameters &p) {
  // The position in this list is the number in the "output/" keys, so the outputs passed to save
  // must come in the same order.
  std::vector<std::string> paths{p.outfile};
  for (const std::string &t : SideTables::paths(p)) paths.push_back(t);
  return paths;
}

std::string text_of(std::string_view v) { return std::string(v); }

bool read_seconds(const char *text, double *out) {
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  // strtod also accepts "inf", "nan" and hexadecimal such as 0x10, which the last tests turn away.
  // errno is cleared beforehand because a successful call leaves an old value in place.
  if (*end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 || std::strpbrk(text, "xX") != nullptr) return false;
  *out = v;
  return true;
}

bool read_generation(const char *text, int *out) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // An empty text would otherwise pass as 0, since strtol then stops at the terminator. Where long
  // has 64 bits, 2147483648 converts without error, so the int range is tested separately.
  if (*text == '\0' || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// Any name other than the four tested here is stored as the state to load, so the caller must pass
// only state options. The message is set only on failure.
bool read_state_option(const std::string &name, const char *value, RunParameters &params, std::string &message) {
  if (name == "--checkpoint-every") {
    if (read_seconds(value, &params.checkpoint_every)) return true;
    message = "option --checkpoint-every '" + std::string(value) + "' is not a number of seconds (0 or more)\n";
    return false;
  }
  if (name == "--stop-at") {
    params.stop_at_given = read_generation(value, &params.stop_at);
    if (!params.stop_at_given) message = "option --stop-at '" + std::string(value) + "' is not a generation\n";
    return params.stop_at_given;
  }
  (name == "--checkpoint" ? params.checkpoint
   : name == "--resume"   ? params.resume
   : name == "--save-state" ? params.save_state
                            : params.load_state) = value;
  return true;
}

bool check_state_options(const RunParameters &p, std::string &message) {
  // Searches the words themselves, because the stored number of seconds does not tell whether the
  // option was given. Both "--checkpoint-every 60" and "--checkpoint-every=60" are found.
  const auto given = [&p](const char *option) {
    for (std::size_t i = 1; i < p.command_line.size(); ++i) {
      const std::string &w = p.command_line[i];
      if (w == option || w.rfind(std::string(option) + "=", 0) == 0) return true;
    }
    return false;
  };
  if (given("--checkpoint-every") && p.checkpoint.empty()) {
    message = "option --checkpoint-every works only with --checkpoint FILE\n";
    return false;
  }
  // True when exactly one of the two is present: a file without a generation compares false with
  // true, while both or neither compare equal.
  if (p.save_state.empty() != !p.stop_at_given) {
    message = "options --save-state FILE and --stop-at GEN go together\n";
    return false;
  }
  // Keeps resuming and loading apart, which read_continuation relies on when it picks a single
  // path.
  if (!p.load_state.empty() && (!p.resume.empty() || !p.checkpoint.empty())) {
    message = "option --load-state cannot be used with --checkpoint or --resume\n";
    return false;
  }
  const bool states = !p.checkpoint.empty() || !p.resume.empty() || !p.save_state.empty() || !p.load_state.empty();
  // A state size of 0 means the generator has nothing that can be saved. Fast mode is exempt from
  // this test.
  if (states && !p.fast && ranstatesize() == 0) {
    message = "saved states need the library's own stream, and this build draws from the platform's random() "
              "(use --fast, or a default build)\n";
    return false;
  }
  return true;
}

// Only words the refusal; the caller decides whether the generation is visited.
std::string stop_at_problem(const RunParameters &params, int first, int last) {
  return "--stop-at " + std::to_string(params.stop_at) + " is not a generation the run visits (its steps visit " +
         std::to_string(first) + " to " + std::to_string(last) + ", " + std::to_string(params.speedup1) + " or " +
         std::to_string(params.speedup2) + " generations apart)\n";
}

std::string state_path_problem(const RunParameters &params, const std::vector<std::string> &files) {
  std::vector<std::string> others = files;
  if (!params.demes_file.empty()) others.push_back(params.demes_file);
  // Only the two state files that get written are checked, since writing one over a table or the
  // demes file would destroy it. An empty result means no clash.
  for (const std::string *state : {&params.checkpoint, &params.save_state}) {
    if (state->empty()) continue;
    struct stat a {};
    const bool exists = ::stat(state->c_str(), &a) == 0;
    for (const std::string &f : others) {
      struct stat b {};
      // Equal names catch files that do not exist yet. Device and inode catch one existing file
      // under two names, such as "out" and "./out" or a link.
      if (f == *state || (exists && ::stat(f.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino))
        return "the state file '" + *state + "' is '" + f + "', a file of this run";
    }
  }
  return "";
}

// On failure the reason is in problem, but run, out and notes may already be partly filled and
// must not be used.
bool read_continuation(const RunParameters &params, RunState *run, Continuation *out, StateNotes *notes,
                       std::string *problem) {
  out->resumed = !params.resume.empty();
  out->loaded = !params.load_state.empty();
  const std::string &path = out->resumed ? params.resume : params.load_state;
  StateReader in;
  if (!in.read(path, problem)) return false;
  const std::string where = "state '" + path + "'";
  std::string_view v;
  const std::string version = in.get("version", &v) ? text_of(v) : "(unknown)";
  if (version != program_version()) {
    *problem = where + " was written by burdensim " + version + ", not by this version (" + program_version() + ")";
    return false;
  }
  for (const Field &f : identity(params)) {
    // A state saved with seed 1 can thus be loaded with seed 2, while a different MU is still
    // refused.
    if (out->loaded && f.own) continue;
    const std::string saved = in.get(std::string("identity/") + f.name, &v) ? text_of(v) : "(unknown)";
    if (saved != f.value) {
      *problem = where + " belongs to another run: its " + f.name + " is " + saved + ", this command line's " + f.value;
      return false;
    }
  }
  for (const auto &file : input_digests(params)) {
    // The names already matched above; this catches a file whose contents changed under the same
    // name.
    if (!in.get("input/" + file.first, &v) || text_of(v) != file.second) {
      const std::string &name = file.first == "--demes" ? params.demes_file : params.dfe;
      *problem = where + " was written with other contents of " + file.first + " '" + name + "' (its SHA-256 differs)";
      return false;
    }
  }
  if (!load_run_state(in, run, &out->at, problem)) {
    *problem = where + " " + *problem;
    return false;
  }
  out->seed = run->seed;
  out->stream = in.get("stream", &v) ? text_of(v) : "";
  // A replicate with a seed of its own starts the stream afresh from it.
  const bool fresh = out->loaded && params.seed_given;
  // The stream is empty when save found a state size of 0, and then there is nothing to restore. A
  // replicate without its own seed continues the saved stream.
  if (!fresh && !out->stream.empty() &&
      ranstateload(reinterpret_cast<const unsigned char *>(out->stream.data()), static_cast<int>(out->stream.size())) == 0) {
    *problem = where + " holds a stream this build cannot restore";
    return false;
  }
  // The notes of the run's earlier parts go on in the record.
  if (in.get("notes/first_start", &v)) notes->first_start_time = text_of(v);
  if (in.get("notes/resumes", &v)) {
    // Reads the "time generation" lines that save writes. Extraction splits at white space, so the
    // time text must not contain any.
    std::istringstream lines{text_of(v)};
    std::string time;
    int gen;
    while (lines >> time >> gen) notes->resumes.emplace_back(time, gen);
  }
  // A replicate is a new run: it drops the earlier history, records only its origin, and returns
  // before any table contents are taken over.
  if (out->loaded) {
    notes->resumes.clear();
    notes->first_start_time.clear();
    notes->loaded_from = path;
    notes->loaded_at = out->at.prev;
    notes->loaded_seed = out->seed;
    return true;
  }
  // A resumed run's tables begin with what the stopped run had written of them.
  const std::size_t tables = output_paths(params).size();
  for (std::size_t k = 0; k < tables; ++k) {
    // A key with an empty value is accepted, as save writes one for an output it cannot measure;
    // only a missing key is refused.
    if (!in.get("output/" + std::to_string(k), &v)) {
      *problem = where + " does not hold the tables of this run";
      return false;
    }
    out->prefixes.push_back(text_of(v));
  }
  notes->resumes.emplace_back(utc_now(), out->at.next_gen);
  return true;
}

Checkpointer::Checkpointer(const RunParameters &params) : params_(params), last_(std::chrono::steady_clock::now()) {}

bool Checkpointer::due() const {
  // The period counts from construction or from the end of the last save attempt. With a period of
  // 0 this is true at every call.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - last_).count() >= params_.checkpoint_every;
}

bool Checkpointer::save(const std::string &path, const RunState &run, const ResumePoint &at,
                        const std::vector<std::pair<std::string, FILE *>> &outputs, const StateNotes &notes,
                        std::string *problem) {
  const auto started = std::chrono::steady_clock::now();
  StateWriter w;
  w.put("version", std::string(program_version()));
  for (const Field &f : identity(params_)) w.put(std::string("identity/") + f.name, f.value);
  for (const auto &file : input_digests(params_)) w.put("input/" + file.first, file.second);
  std::string stream(static_cast<std::size_t>(ranstatesize()), '\0');
  if (!stream.empty()) ranstatesave(reinterpret_cast<unsigned char *>(&stream[0]));
  w.put("stream", stream);
  // Each table as far as it is written (nothing of one that is not a regular file).
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    // The bytes are read back through the file's name, so buffered output must reach the file
    // first or the copy would fall short of the position ftell reports.
    std::fflush(outputs[k].second);
    const long length = std::ftell(outputs[k].second);
    // ftell gives -1 for a pipe, which is stored as an empty table.
    std::string bytes = length > 0 ? file_prefix(outputs[k].first, static_cast<std::size_t>(length)) : "";
    w.put("output/" + std::to_string(k), bytes);
  }
  w.put("notes/first_start", notes.first_start_time);
  std::string resumes;
  for (const auto &r : notes.resumes) resumes += r.first + " " + std::to_string(r.second) + "\n";
  w.put("notes/resumes", resumes);
  save_run_state(run, at, &w);
  const bool written = w.write(path, problem);
  // A checkpoint that fails is tried again a period later, not at every step.
  last_ = std::chrono::steady_clock::now();
  if (!written) return false;
  // Size and duration change only after a successful write, so note describes the last state that
  // was really written.
  last_bytes_ = w.file_bytes();
  last_seconds_ = std::chrono::duration<double>(last_ - started).count();
  return true;
}

// Call after a successful save, as it reports the figures kept from there.
void Checkpointer::note(StateNotes *notes, int gen) const {
  notes->written = true;
  notes->written_at = gen;
  notes->written_bytes = static_cast<long long>(last_bytes_);
  notes->written_seconds = last_seconds_;
}
