// A saved run state on disk: named sections of bytes behind a header with the format
// version and a checksum of the body, written so that a crash leaves the old file or the new
// one, never a part of either.
//
// The file: "burdensim state\n" (16 bytes), the format version (u32, 1), the byte-order mark
// 0x01020304 (u32, as the machine stores it), the body's length (u64), the body's SHA-256 (64
// lower-case hexadecimal digits); then the body, one section after another: the name's length
// (u32), the name, the payload's length (u64), the payload. Numbers are the machine's own.
#ifndef BURDENSIM_ENGINE_STATE_FILE_H
#define BURDENSIM_ENGINE_STATE_FILE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_state.h"

constexpr std::uint32_t kStateFormat = 1;

class StateWriter {
 public:
  void put(const std::string &name, const void *data, std::size_t bytes);
  void put(const std::string &name, const std::string &bytes) { put(name, bytes.data(), bytes.size()); }
  // Writes the file: to PATH.tmp in the same folder, flushed to the disk, then renamed
  // over path. False with the reason ("cannot write 'PATH': ...") when it cannot.
  bool write(const std::string &path, std::string *problem) const;
  // The bytes of the file write() makes.
  std::size_t file_bytes() const;

 private:
  std::string body_;
};

class StateReader {
 public:
  // Reads and checks a state file. False with the reason, one line without a newline: it cannot
  // be read, is not a state, has another format version or byte order, is cut short, or its
  // checksum fails.
  bool read(const std::string &path, std::string *problem);
  // The payload of a section; false when the state has none of that name.
  bool get(const std::string &name, std::string_view *out) const;

 private:
  std::string body_;
  std::map<std::string, std::string_view> sections_;
};

// Fixed-size numbers and arrays of numbers as section payloads.
std::string pack_ints(const std::vector<long long> &values);
bool unpack_ints(std::string_view bytes, std::vector<long long> *values);

// The run's state apart from its parameters: the table (every per-row array), the counters,
// the generation and speed, the demes of the last step and the previous sizes. next_gen,
// next_speed and prev are where the run goes on: the generation of its next step, that step's
// speed-up factor, and the generation visited last.
struct ResumePoint {
  int next_gen = 0;
  int next_speed = 1;
  int prev = 0;
};
void save_run_state(const RunState &run, const ResumePoint &at, StateWriter *out);
// Fills run (whose table width the history has set) and *at; false with the reason when the
// sections do not describe a run of this shape.
bool load_run_state(const StateReader &in, RunState *run, ResumePoint *at, std::string *problem);

#endif
