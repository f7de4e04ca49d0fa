// Readers of whitespace-separated text tables into column arrays, and their line counts.
//
// Lines are read whole, whatever their length, so a field is never cut in two; a read that
// fails is fatal rather than taken for the end of the file.
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "internal/tables.h"
#include "strsubs.h"
#include "strsubs/newcopy.h"

namespace {

constexpr int kMaxFields = 50;  // fields taken from one line
constexpr int kReportedBadLines = 9;

// Verdict on a split line: skipped quietly, short of fields, or a data line.
enum class LineKind { kSkip, kShort, kData };

// The input of one call: its stream, and for the messages the routine and what it reads.
struct Source {
  FILE *file;
  const char *routine;
  const char *name;  // the file name, or a description of the stream
};

// The lines of a source, read one at a time into a buffer that grows as they need.
class LineReader {
 public:
  explicit LineReader(const Source &src) : src_(src) {}
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;
  ~LineReader() { std::free(buf_); }

  // The next line with its newline, or null at the end of the input.
  char *next() {
    errno = 0;
    const ssize_t len = getline(&buf_, &cap_, src_.file);
    if (len < 0) {
      if (std::ferror(src_.file))
        fatalx("(%s) read error on %s: %s\n", src_.routine, src_.name, std::strerror(errno));
      return nullptr;
    }
    ++number_;
    // The splitters count characters in an int.
    if (len >= INT_MAX) fatalx("(%s) line %ld of %s is too long\n", src_.routine, number_, src_.name);
    return buf_;
  }

 private:
  const Source src_;
  char *buf_ = nullptr;
  std::size_t cap_ = 0;
  long number_ = 0;
};

// One line of a table, split into its first kMaxFields fields.
struct SplitLine {
  char *line;
  char *fields[kMaxFields] = {};
  int nsplit = 0;
  explicit SplitLine(char *l) : line(l) { nsplit = splitup(line, fields, kMaxFields); }
  SplitLine(const SplitLine &) = delete;
  SplitLine &operator=(const SplitLine &) = delete;
  ~SplitLine() { freeup(fields, nsplit); }
};

LineKind classify(const SplitLine &s, int need) {
  if (s.nsplit == 0 || s.fields[0][0] == '#') return LineKind::kSkip;
  if (s.nsplit < need) return LineKind::kShort;
  return LineKind::kData;
}

// The common loop: each data line with at least need fields is handed to store with
// its row number; short lines are reported with numcol. Returns the rows stored.
template <typename Store>
int read_table(const Source &src, int maxrow, int need, int numcol, Store store) {
  LineReader reader(src);
  int rows = 0;
  int bad = 0;
  while (char *line = reader.next()) {
    SplitLine s(line);
    const LineKind kind = classify(s, need);
    if (kind == LineKind::kSkip) continue;
    if (kind == LineKind::kShort) {
      ++bad;
      if (bad <= kReportedBadLines)
        std::printf("+++ bad line: nsplit: %d numcol: %d\n%s\n", s.nsplit, numcol, s.line);
      continue;
    }
    if (rows >= maxrow) fatalx("too much data\n");
    store(s.fields, rows);
    ++rows;
  }
  return rows;
}

// Runs read_table on the named file, or on stdin for a null name.
template <typename Store>
int read_named(char *fname, const char *routine, int maxrow, int need, int numcol, Store store) {
  if (fname == nullptr) return read_table({stdin, routine, "standard input"}, maxrow, need, numcol, store);
  FILE *fff = nullptr;
  openit(fname, &fff, const_cast<char *>("r"));
  const int rows = read_table({fff, routine, fname}, maxrow, need, numcol, store);
  std::fclose(fff);
  return rows;
}

// Field counts of the data lines of a source, handed to visit until it returns false.
template <typename Visit>
void scan_stream(const Source &src, Visit visit) {
  LineReader reader(src);
  while (char *line = reader.next()) {
    SplitLine s(line);
    if (classify(s, 0) == LineKind::kSkip) continue;
    if (!visit(s.nsplit)) break;
  }
}

// scan_stream over a named file.
template <typename Visit>
void scan_counts(char *name, const char *routine, Visit visit) {
  if (name == nullptr) fatalx("(numlines)  no name");
  FILE *fff = nullptr;
  openit(name, &fff, const_cast<char *>("r"));
  scan_stream({fff, routine, name}, visit);
  std::fclose(fff);
}

// The rows of getxx: numcol numbers.
auto numbers(double **xx, int numcol) {
  return [=](char **f, int r) {
    for (int j = 0; j < numcol; ++j) xx[j][r] = std::atof(f[j]);
  };
}

// The rows of getxxnames and getxxnamesf: a name (kept unless pnames is null), then numbers.
auto names_then_numbers(char ***pnames, double **xx, int numcol) {
  return [=](char **f, int r) {
    if (pnames != nullptr) (*pnames)[r] = burden::newcopy(f[0]);
    for (int j = 0; j < numcol; ++j) xx[j][r] = std::atof(f[j + 1]);
  };
}

}  // namespace

namespace burden {

int numlines_stream(FILE *fff, const char *routine, const char *name) {
  int n = 0;
  scan_stream({fff, routine, name}, [&](int) {
    ++n;
    return true;
  });
  return n;
}

int getxx_stream(double **xx, int maxrow, int numcol, FILE *fff, const char *routine, const char *name) {
  return read_table({fff, routine, name}, maxrow, numcol, numcol, numbers(xx, numcol));
}

}  // namespace burden

extern "C" int getxx(double **xx, int maxrow, int numcol, char *fname) {
  return read_named(fname, "getxx", maxrow, numcol, numcol, numbers(xx, numcol));
}

extern "C" int getnames(char ****pnames, int maxrow, int numcol, char *fname) {
  return read_named(fname, "getnames", maxrow, numcol, numcol, [&](char **f, int r) {
    for (int j = 0; j < numcol; ++j) (*pnames)[j][r] = burden::newcopy(f[j]);
  });
}

extern "C" int getxxnamesf(char ***pnames, double **xx, int maxrow, int numcol, FILE *fff) {
  return read_table({fff, "getxxnamesf", "its stream"}, maxrow, numcol + 1, numcol,
                    names_then_numbers(pnames, xx, numcol));
}

extern "C" int getxxnames(char ***pnames, double **xx, int maxrow, int numcol, char *fname) {
  return read_named(fname, "getxxnames", maxrow, numcol + 1, numcol, names_then_numbers(pnames, xx, numcol));
}

extern "C" int getjjnames(char ***pnames, int **jj, int maxrow, int numcol, char *fname) {
  return read_named(fname, "getjjnames", maxrow, numcol + 1, numcol, [&](char **f, int r) {
    (*pnames)[r] = burden::newcopy(f[0]);
    for (int j = 0; j < numcol; ++j) jj[j][r] = std::atoi(f[j + 1]);
  });
}

extern "C" int getss(char **ss, char *fname) {
  return read_named(fname, "getss", std::numeric_limits<int>::max(), 1, 1,
                    [&](char **f, int r) { ss[r] = burden::newcopy(f[0]); });
}

extern "C" int numlines(char *name) {
  int n = 0;
  scan_counts(name, "numlines", [&](int) {
    ++n;
    return true;
  });
  return n;
}

extern "C" int numcols(char *name) {
  int n = 0;
  scan_counts(name, "numcols", [&](int nsplit) {
    n = nsplit;
    return false;
  });
  return n;
}
