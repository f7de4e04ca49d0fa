// The files one run writes (the table, its provenance record, the tables beside it, and what
// other parts of the run add to the list), claimed together before any is truncated: each is
// opened without truncating, a regular one is locked, and none may be a file the run reads or
// another of its own outputs. Only then are they truncated, so a run that is refused leaves
// every file as it was.
#ifndef BURDENSIM_APP_RUN_FILES_H
#define BURDENSIM_APP_RUN_FILES_H

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class RunFiles {
 public:
  // With stop (may be null): an open that a signal interrupts gives up once *stop is set.
  explicit RunFiles(const volatile std::sig_atomic_t *stop = nullptr) : stop_(stop) {}
  ~RunFiles();  // closes everything; removes the files it created that were never started
  RunFiles(const RunFiles &) = delete;
  RunFiles &operator=(const RunFiles &) = delete;

  // Adds a file the run writes and returns its number. A stream is made for it at start(),
  // unless `stream` is false: its writer then writes through fd() (the provenance record).
  std::size_t add(const std::string &path, bool stream = true);
  // Adds a file the run reads, named in messages as `what` ("the demes file"); "-" is
  // standard input. No output may be the same file (device and inode).
  void add_input(const std::string &path, const std::string &what);

  // Opens every added file that is not open yet, for writing and without truncating it, and
  // locks each regular one (a POSIX record lock, whose holder another run can name). False,
  // with the reason in *problem, when one cannot be opened, another run holds its lock, or it
  // is an input or another output: then what this call opened is closed again, the files it
  // created are removed, and nothing has been truncated. With errno EINTR after a stop.
  bool claim(std::string *problem);
  // Truncates every claimed regular file that gets a stream and makes its stream. False with
  // the reason when one cannot be truncated or given a stream.
  bool start(std::string *problem);

  std::size_t size() const { return files_.size(); }
  const std::string &path(std::size_t i) const { return files_[i].path; }
  bool regular(std::size_t i) const { return files_[i].regular; }
  int fd(std::size_t i) const { return files_[i].fd; }
  FILE *stream(std::size_t i) const { return files_[i].stream; }

  // Closes every stream, in the order the files were added: the first reason one could not
  // be closed ("cannot close 'PATH': ..."), else an empty string. Descriptors without a
  // stream stay open, and so keep their locks, until close_all().
  std::string close_streams();
  // Removes file i (still locked as it goes) and closes it: a file that would say nothing true.
  void discard(std::size_t i);
  // Closes everything still open; before start(), the files this claim created are removed.
  // A file is closed only here: closing any descriptor of a file drops the run's lock on it.
  void close_all();

 private:
  struct File {
    std::string path;
    bool wants_stream = true;
    int fd = -1;
    FILE *stream = nullptr;
    bool regular = false;
    bool created = false;  // made by this run's claim, so removed if the run never starts
    dev_t dev = 0;
    ino_t ino = 0;
  };
  struct Input {
    std::string path, what;
  };
  bool open_one(File *f, std::string *problem);
  bool check_one(const File &f, std::string *problem) const;
  void release(File *f, bool remove);

  const volatile std::sig_atomic_t *stop_;
  std::vector<File> files_;
  std::vector<Input> inputs_;
  bool started_ = false;
};

#endif
