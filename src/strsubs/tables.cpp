// Readers of whitespace-separated text tables into column arrays, and their line counts.
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "strsubs.h"
#include "strsubs/newcopy.h"

namespace {

constexpr int kLineSize = 10000;    // a line of up to 9999 characters is read whole
constexpr int kMaxFields = 50;      // fields taken from one line
constexpr int kReportedBadLines = 9;

// Verdict on a split line: skipped quietly, short of fields, or a data line.
enum class LineKind { kSkip, kShort, kData };

// One line of a table, split into its first kMaxFields fields.
struct SplitLine {
  char line[kLineSize];
  char *fields[kMaxFields] = {};
  int nsplit = 0;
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
int read_table(FILE *fff, int maxrow, int need, int numcol, Store store) {
  int rows = 0;
  int bad = 0;
  for (;;) {
    SplitLine s;
    if (std::fgets(s.line, kLineSize, fff) == nullptr) break;
    s.nsplit = splitup(s.line, s.fields, kMaxFields);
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
int read_named(char *fname, int maxrow, int need, int numcol, Store store) {
  if (fname == nullptr) return read_table(stdin, maxrow, need, numcol, store);
  FILE *fff = nullptr;
  openit(fname, &fff, const_cast<char *>("r"));
  const int rows = read_table(fff, maxrow, need, numcol, store);
  std::fclose(fff);
  return rows;
}

// Field counts of the data lines of a named file, handed to visit until it returns false.
template <typename Visit>
void scan_counts(char *name, Visit visit) {
  if (name == nullptr) fatalx("(numlines)  no name");
  FILE *fff = nullptr;
  openit(name, &fff, const_cast<char *>("r"));
  for (;;) {
    SplitLine s;
    if (std::fgets(s.line, kLineSize, fff) == nullptr) break;
    s.nsplit = splitup(s.line, s.fields, kMaxFields);
    if (classify(s, 0) == LineKind::kSkip) continue;
    if (!visit(s.nsplit)) break;
  }
  std::fclose(fff);
}

}  // namespace

extern "C" int getxx(double **xx, int maxrow, int numcol, char *fname) {
  return read_named(fname, maxrow, numcol, numcol, [&](char **f, int r) {
    for (int j = 0; j < numcol; ++j) xx[j][r] = std::atof(f[j]);
  });
}

extern "C" int getnames(char ****pnames, int maxrow, int numcol, char *fname) {
  return read_named(fname, maxrow, numcol, numcol, [&](char **f, int r) {
    for (int j = 0; j < numcol; ++j) (*pnames)[j][r] = burden::newcopy(f[j]);
  });
}

extern "C" int getxxnamesf(char ***pnames, double **xx, int maxrow, int numcol, FILE *fff) {
  return read_table(fff, maxrow, numcol + 1, numcol, [&](char **f, int r) {
    if (pnames != nullptr) (*pnames)[r] = burden::newcopy(f[0]);
    for (int j = 0; j < numcol; ++j) xx[j][r] = std::atof(f[j + 1]);
  });
}

extern "C" int getxxnames(char ***pnames, double **xx, int maxrow, int numcol, char *fname) {
  if (fname == nullptr) return getxxnamesf(pnames, xx, maxrow, numcol, stdin);
  FILE *fff = nullptr;
  openit(fname, &fff, const_cast<char *>("r"));
  const int rows = getxxnamesf(pnames, xx, maxrow, numcol, fff);
  std::fclose(fff);
  return rows;
}

extern "C" int getjjnames(char ***pnames, int **jj, int maxrow, int numcol, char *fname) {
  return read_named(fname, maxrow, numcol + 1, numcol, [&](char **f, int r) {
    (*pnames)[r] = burden::newcopy(f[0]);
    for (int j = 0; j < numcol; ++j) jj[j][r] = std::atoi(f[j + 1]);
  });
}

extern "C" int getss(char **ss, char *fname) {
  return read_named(fname, std::numeric_limits<int>::max(), 1, 1, [&](char **f, int r) { ss[r] = burden::newcopy(f[0]); });
}

extern "C" int numlines(char *name) {
  int n = 0;
  scan_counts(name, [&](int) {
    ++n;
    return true;
  });
  return n;
}

extern "C" int numcols(char *name) {
  int n = 0;
  scan_counts(name, [&](int nsplit) {
    n = nsplit;
    return false;
  });
  return n;
}
