/*
 * Saves a run's state to disk and loads it back. save_run_state packs the counters, the table's
 * arrays and the demes of the step into named sections of a StateWriter, whose write puts header
 * and body into a temporary file and renames it into place. In the other direction
 * StateReader::read checks header and checksum before it splits the body into sections, and
 * load_run_state copies these into a run. The two run functions must agree on the section names
 * and on the order of the numbers in "run".
 */
#include "engine/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "model/digest.h"

namespace {

constexpr char kMagic[16] = {'b', 'u', 'r', 'd', 'e', 'n', 's', 'i', 'm', ' ', 's', 't', 'a', 't', 'e', '\n'};
constexpr std::uint32_t kByteOrder = 0x01020304u;
constexpr std::size_t kDigestChars = 64;
// 16 + 4 + 4 + 8 + 64 = 96 bytes, added up field by field because the header is appended piece by
// piece, without padding.
constexpr std::size_t kHeaderBytes = sizeof kMagic + 4 + 4 + 8 + kDigestChars;

template <class T>
void append(std::string *s, T v) {
  s->append(reinterpret_cast<const char *>(&v), sizeof v);
}

// Copies with memcpy because a field can start at any offset, such as after a name of odd length.
// Input that is too short leaves both *s and *v as they were.
template <class T>
bool take(std::string_view *s, T *v) {
  if (s->size() < sizeof *v) return false;
  std::memcpy(v, s->data(), sizeof *v);
  s->remove_prefix(sizeof *v);
  return true;
}

// Writes all of [p, p + n) to fd; false with errno set when it cannot.
bool write_all(int fd, const char *p, std::size_t n) {
  // write may accept only part of the bytes, or be interrupted by a signal before the first, so
  // the loop goes on from where it stopped.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Milliseconds the writer waits halfway through the body, from BURDENSIM_CHECKPOINT_PAUSE_MS:
// the fault tests kill a run in the middle of writing its state. 0 when unset.
long pause_milliseconds() {
  const char *v = std::getenv("BURDENSIM_CHECKPOINT_PAUSE_MS");
  return v != nullptr ? std::strtol(v, nullptr, 10) : 0;
}

// "runs/a" gives "runs", "/a" gives "/", and a bare "a" gives ".".
std::string folder_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The per-row arrays of the table, each as its name in the state, its storage and its bytes a
// row; a new array of the table is one more line here (and its flag in reserve_deme_rows).
// The counts are always there; an optional array is saved when the table keeps it.
struct RowArray {
  const char *name;
  void *data;
  std::size_t row_bytes;
  bool optional;
};
// The pointers are those of this moment: reserve_deme_rows may move the arrays, so the list must
// be made after it.
std::vector<RowArray> row_arrays(const DemeTable &t) {
  return {{"table.cells", t.cells, sizeof(int) * static_cast<std::size_t>(t.width), false},
          {"table.coef", t.coef, sizeof(double), true},
          {"table.dom", t.dom, sizeof(double), true}};
}

template <class T>
std::string pack_vector(const std::vector<T> &v) {
  return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
}

template <class T>
bool unpack_vector(const StateReader &in, const std::string &name, std::vector<T> *v) {
  std::string_view bytes;
  if (!in.get(name, &bytes) || bytes.size() % sizeof(T) != 0) return false;
  v->resize(bytes.size() / sizeof(T));
  if (!bytes.empty()) std::memcpy(v->data(), bytes.data(), bytes.size());
  return true;
}

}  // namespace

void StateWriter::put(const std::string &name, const void *data, std::size_t bytes) {
  append(&body_, static_cast<std::uint32_t>(name.size()));
  body_ += name;
  append(&body_, static_cast<std::uint64_t>(bytes));
  if (bytes > 0) body_.append(static_cast<const char *>(data), bytes);
}

std::size_t StateWriter::file_bytes() const { return kHeaderBytes + body_.size(); }

bool StateWriter::write(const std::string &path, std::string *problem) const {
  std::string header(kMagic, sizeof kMagic);
  append(&header, kStateFormat);
  append(&header, kByteOrder);
  append(&header, static_cast<std::uint64_t>(body_.size()));
  header += sha256_hex(body_);
  const std::string temporary = path + ".tmp";
  const auto fail = [&](const std::string &what) {
    *problem = "cannot write '" + what + "': " + std::strerror(errno);
    return false;
  };
  // Truncation clears what a killed run may have left under the temporary name.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(temporary);
  // The split only gives the pause a place where the file is incomplete; the bytes written are the
  // same without it.
  const std::size_t half = body_.size() / 2;
  bool ok = write_all(fd, header.data(), header.size()) && write_all(fd, body_.data(), half);
  if (ok) {
    if (const long ms = pause_milliseconds(); ms > 0) {
      const struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
      ::nanosleep(&pause, nullptr);
    }
    // The data must be on the disk before the rename, or a crash could leave the final name on a
    // file with missing contents.
    ok = write_all(fd, body_.data() + half, body_.size() - half) && ::fsync(fd) == 0;
  }
  const int e = errno;
  if (::close(fd) != 0 && ok) ok = false;
  if (!ok) {
    errno = e != 0 ? e : errno;
    fail(temporary);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    fail(path);
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder's entry.
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool StateReader::read(const std::string &path, std::string *problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *problem = "cannot read state '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *problem = "cannot read state '" + path + "': " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::string where = "state '" + path + "'";
  // Tested before the length, so a short file of another kind is reported as no state rather than
  // as one cut short.
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    *problem = "'" + path + "' is not a burdensim state";
    return false;
  }
  if (bytes.size() < kHeaderBytes) {
    *problem = where + " is cut short (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  std::string_view h(bytes.data() + sizeof kMagic, kHeaderBytes - sizeof kMagic);
  std::uint32_t format = 0, order = 0;
  std::uint64_t length = 0;
  take(&h, &format);
  take(&h, &order);
  take(&h, &length);
  // Comes before the version test, since in the opposite byte order version 1 would read as
  // 16777216.
  if (order != kByteOrder) {
    *problem = where + " was written on a machine of another byte order";
    return false;
  }
  if (format != kStateFormat) {
    *problem = where + " has format version " + std::to_string(format) + "; this program reads version " +
               std::to_string(kStateFormat);
    return false;
  }
  if (bytes.size() - kHeaderBytes != length) {
    *problem = where + " is " + (bytes.size() - kHeaderBytes < length ? "cut short" : "longer than its header says") +
               " (" + std::to_string(bytes.size()) + " bytes, the header says " +
               std::to_string(length + kHeaderBytes) + ")";
    return false;
  }
  body_ = bytes.substr(kHeaderBytes);
  // The three takes have moved h on by 16 bytes, so it now starts at the digest.
  if (sha256_hex(body_) != std::string(h.data(), kDigestChars)) {
    *problem = where + " fails its checksum: it has been changed or damaged";
    return false;
  }
  sections_.clear();
  std::string_view rest(body_);
  while (!rest.empty()) {
    std::uint32_t name_length = 0;
    std::uint64_t payload = 0;
    if (!take(&rest, &name_length) || rest.size() < name_length) break;
    const std::string name(rest.substr(0, name_length));
    rest.remove_prefix(name_length);
    if (!take(&rest, &payload) || rest.size() < payload) break;
    // A view into body_, valid until the next read or the reader's end; a repeated name keeps its
    // last payload.
    sections_[name] = rest.substr(0, payload);
    rest.remove_prefix(payload);
  }
  if (!rest.empty()) {
    *problem = where + " has a body this program cannot read";
    return false;
  }
  return true;
}

bool StateReader::get(const std::string &name, std::string_view *out) const {
  const auto it = sections_.find(name);
  if (it == sections_.end()) return false;
  *out = it->second;
  return true;
}

std::string pack_ints(const std::vector<long long> &values) { return pack_vector(values); }

bool unpack_ints(std::string_view bytes, std::vector<long long> *values) {
  if (bytes.size() % sizeof(long long) != 0) return false;
  values->resize(bytes.size() / sizeof(long long));
  if (!bytes.empty()) std::memcpy(values->data(), bytes.data(), bytes.size());
  return true;
}

void save_run_state(const RunState &run, const ResumePoint &at, StateWriter *out) {
  const DemeTable &t = run.table;
  // load_run_state picks these ten numbers by position, so an insertion or a swap here must be
  // matched there and in its size test.
  out->put("run", pack_ints({at.next_gen, at.next_speed, at.prev, run.gen, run.speed, run.seed, run.totmuts,
                             run.fixedmuts, t.rows, t.width}));
  // With no rows yet the counts still get a section, though an empty one, while an optional array
  // the table does not keep gets none, which is how the loader knows.
  for (const RowArray &a : row_arrays(t))
    if (a.data != nullptr || !a.optional) out->put(a.name, a.data, a.row_bytes * static_cast<std::size_t>(t.rows));
  out->put("oldsize", pack_vector(run.oldsize));
  const DemeStep &s = run.step;
  out->put("step.demes", pack_ints({s.demes}));
  out->put("step.size", pack_vector(s.size));
  out->put("step.mirror", pack_vector(s.mirror));
  out->put("step.alive", pack_vector(s.alive));
  out->put("step.begin", pack_vector(s.begin));
  out->put("step.source", pack_vector(s.source));
  out->put("step.weight", pack_vector(s.weight));
}

bool load_run_state(const StateReader &in, RunState *run, ResumePoint *at, std::string *problem) {
  std::string_view bytes;
  std::vector<long long> v, demes;
  DemeStep &s = run->step;
  // The vectors are unpacked straight into run, so a false return can leave it partly overwritten.
  const bool shaped = in.get("run", &bytes) && unpack_ints(bytes, &v) && v.size() == 10 && in.get("step.demes", &bytes) &&
                      unpack_ints(bytes, &demes) && demes.size() == 1 && unpack_vector(in, "oldsize", &run->oldsize) &&
                      unpack_vector(in, "step.size", &s.size) && unpack_vector(in, "step.mirror", &s.mirror) &&
                      unpack_vector(in, "step.alive", &s.alive) && unpack_vector(in, "step.begin", &s.begin) &&
                      unpack_vector(in, "step.source", &s.source) && unpack_vector(in, "step.weight", &s.weight);
  // The width is demes + 1, so a state from a history with another number of demes stops here. The
  // row count must fit the int it is cast to.
  if (!shaped || v[9] != run->table.width || v[8] < 0 || v[8] > INT32_MAX) {
    *problem = "does not hold a run of this model";
    return false;
  }
  at->next_gen = static_cast<int>(v[0]);
  at->next_speed = static_cast<int>(v[1]);
  at->prev = static_cast<int>(v[2]);
  run->gen = static_cast<int>(v[3]);
  run->speed = static_cast<int>(v[4]);
  run->seed = v[5];
  run->totmuts = v[6];
  run->fixedmuts = v[7];
  s.demes = static_cast<int>(demes[0]);
  const int rows = static_cast<int>(v[8]);
  DemeTable &t = run->table;
  std::string_view column;
  // Asks for at least one row even when the state has none: with 0 a fresh table would get no
  // arrays, a saved empty coefficient column would stay null, and the check below would refuse the
  // state.
  reserve_deme_rows(&t, rows > 0 ? rows : 1, in.get("table.coef", &column), in.get("table.dom", &column));
  t.rows = rows;
  for (const RowArray &a : row_arrays(t)) {
    const bool held = in.get(a.name, &bytes);
    // Presence must agree both ways: a column the table already keeps but the state lacks is
    // refused, and so is a payload of the wrong size. With 3 demes and ints of 4 bytes, 10 rows of
    // counts take 10 * 4 * 4 = 160 bytes.
    if (held != (a.data != nullptr) || (held && bytes.size() != a.row_bytes * static_cast<std::size_t>(rows))) {
      *problem = std::string("does not hold the table's ") + a.name + " of this run";
      return false;
    }
    if (held && rows > 0) std::memcpy(a.data, bytes.data(), bytes.size());
  }
  return true;
}
