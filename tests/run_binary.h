// Runs the built burdensim binary in a scratch directory and collects what it did.
#ifndef BURDEN_TESTS_RUN_BINARY_H
#define BURDEN_TESTS_RUN_BINARY_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "testing.h"

namespace bt {

struct RunResult {
  int status = -1;        // exit status, or -1 when ended by a signal
  int signal = 0;         // the signal that ended it
  std::string out, err;   // standard output and standard error
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool file_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string shell_quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The scratch directories of this test program, removed when it ends. Only the process that
// made them removes them: a death test's child that exits normally runs this too.
class ScratchDirs {
 public:
  ~ScratchDirs() {
    if (::getpid() != owner_) return;
    for (const std::string &d : dirs_) remove_tree(d);
  }
  void add(const std::string &dir) { dirs_.push_back(dir); }

 private:
  // A test may leave read-only entries behind: every directory is made writable first.
  static void remove_tree(const std::string &dir) {
    namespace fs = std::filesystem;
    std::error_code walk, entry;  // an entry that fails does not end the walk
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, entry);
    for (auto it = fs::recursive_directory_iterator(dir, walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
      if (it->is_directory(entry) && !it->is_symlink(entry))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry);
    }
    fs::remove_all(dir, entry);
  }

  pid_t owner_ = ::getpid();
  std::vector<std::string> dirs_;
};

inline ScratchDirs &scratch_dirs() {
  static ScratchDirs dirs;
  return dirs;
}

// A fresh scratch directory for one test, removed with everything in it when the test
// program ends.
inline std::string scratch_dir() {
  char tmpl[] = "/tmp/burdensim-test-XXXXXX";
  const char *d = ::mkdtemp(tmpl);
  if (d == nullptr) return "/tmp";
  scratch_dirs().add(d);
  return d;
}

// Starts the binary with args in directory dir, its standard streams on /dev/null, and
// returns at once with its pid (for tests that signal a run under way; the caller reaps it).
inline pid_t start_burdensim(const std::vector<std::string> &args, const std::string &dir) {
  std::vector<const char *> argv{BURDENSIM_BINARY};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::chdir(dir.c_str()) != 0)
      ::_exit(125);
    ::execv(BURDENSIM_BINARY, const_cast<char *const *>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

// Runs the binary with args in directory dir.
inline RunResult run_burdensim(const std::vector<std::string> &args, const std::string &dir) {
  std::string cmd = "cd " + shell_quote(dir) + " && exec " + shell_quote(BURDENSIM_BINARY);
  for (const std::string &a : args) cmd += " " + shell_quote(a);
  cmd += " >" + shell_quote(dir + "/.stdout") + " 2>" + shell_quote(dir + "/.stderr") + " </dev/null";
  const int raw = std::system(cmd.c_str());
  RunResult r;
  // The shell reports a child killed by signal n as exit status 128 + n.
  if (WIFEXITED(raw)) {
    const int code = WEXITSTATUS(raw);
    if (code > 128) {
      r.signal = code - 128;
    } else {
      r.status = code;
    }
  } else if (WIFSIGNALED(raw)) {
    r.signal = WTERMSIG(raw);
  }
  r.out = read_file(dir + "/.stdout");
  r.err = read_file(dir + "/.stderr");
  return r;
}

// Reads a command line (without the program name) as the binary would.
inline ParseResult parse_args(const std::vector<std::string> &args, RunParameters &params,
                              std::string &message) {
  std::vector<const char *> argv{"burdensim"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), params, message);
}

// A table file's rows, each split at its tabs, the header first; for the main table its
// statistics rows alone.
using Table = std::vector<std::vector<std::string>>;
inline Table rows_of(const std::string &path) {
  Table t;
  for (const std::string &line : split_lines(read_file(path))) {
    if (line.empty()) break;  // the histogram block of the main table follows
    t.push_back(split_tabs(line));
  }
  return t;
}

}  // namespace bt

#endif
