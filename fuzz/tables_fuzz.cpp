// Fuzz target: the table readers and line counters fed with arbitrary file contents.
// The first input byte picks the column count; the rest is the file. The harness writes the
// file to a private temporary path, reads it with every reader (by name, from standard
// input and from an open stream) and compares rows, numbers and names with a reference
// computed here. The row limit is the file's own count of data lines, which no reader can
// exceed, so "too much data" never applies and any abort is a finding.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "strsubs.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr std::size_t kMaxFields = 50;

char path[] = "/tmp/burdensim-tables-fuzz-XXXXXX";

// The data lines as the readers see them: whole lines, cut at an embedded NUL, split at
// whitespace into at most 50 fields, neither blank nor comments.
std::vector<std::vector<std::string>> reference_lines(const std::string &file) {
  std::vector<std::vector<std::string>> out;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find('\n', pos);
    end = end == std::string::npos ? file.size() : end + 1;
    std::string piece = file.substr(pos, end - pos);
    pos = end;
    piece = piece.substr(0, piece.find('\0'));
    std::vector<std::string> f;
    std::string cur;
    for (char c : piece + " ") {
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!cur.empty() && f.size() < kMaxFields) f.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (f.empty() || f[0][0] == '#') continue;
    out.push_back(f);
  }
  return out;
}

bool same_number(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

struct Columns {
  std::vector<std::vector<double>> x;
  std::vector<double *> p;
  Columns(int cols, int rows) : x(cols, std::vector<double>(rows, -7.0)) {
    for (auto &c : x) p.push_back(c.data());
  }
};

// Rows of the reference that have at least need fields.
std::vector<const std::vector<std::string> *> rows_with(
    const std::vector<std::vector<std::string>> &lines, std::size_t need) {
  std::vector<const std::vector<std::string> *> r;
  for (const auto &l : lines)
    if (l.size() >= need) r.push_back(&l);
  return r;
}

void check_numbers(const Columns &c, const std::vector<const std::vector<std::string> *> &rows,
                   int numcol, int offset) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int j = 0; j < numcol; ++j)
      require(same_number(c.x[j][r], std::atof((*rows[r])[j + offset].c_str())));
}

void release(std::vector<char *> &names, int n) { freeup(names.data(), n); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  std::atexit([] { unlink(path); });  // the scratch file goes when the fuzzer ends
  // The readers report short lines on standard output; keep the fuzzer's log readable.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int numcol = data[0] % 52;  // up to 51: beyond the 50 fields a line can give
  const std::string file(reinterpret_cast<const char *>(data + 1), size - 1);
  {
    FILE *f = std::fopen(path, "wb");
    require(f != nullptr);
    require(std::fwrite(file.data(), 1, file.size(), f) == file.size());
    require(std::fclose(f) == 0);
  }
  const auto lines = reference_lines(file);
  const int data_lines = static_cast<int>(lines.size());
  require(numlines(path) == data_lines);
  require(numcols(path) == (lines.empty() ? 0 : static_cast<int>(lines[0].size())));

  const int maxrow = data_lines;
  const int room = maxrow > 0 ? maxrow : 1;

  // Numbers only.
  {
    Columns c(numcol, room);
    const auto rows = rows_with(lines, numcol);
    require(getxx(c.p.data(), maxrow, numcol, path) == static_cast<int>(rows.size()));
    check_numbers(c, rows, numcol, 0);
    // The same from standard input.
    Columns s(numcol, room);
    require(std::freopen(path, "r", stdin) != nullptr);
    require(getxx(s.p.data(), maxrow, numcol, nullptr) == static_cast<int>(rows.size()));
    check_numbers(s, rows, numcol, 0);
  }

  // Names only.
  if (numcol <= 50) {
    std::vector<std::vector<char *>> cols(numcol, std::vector<char *>(room, nullptr));
    std::vector<char **> ptrs;
    for (auto &c : cols) ptrs.push_back(c.data());
    char ***pnames = ptrs.data();
    const auto rows = rows_with(lines, numcol);
    const int n = getnames(&pnames, maxrow, numcol, path);
    require(n == static_cast<int>(rows.size()));
    for (int j = 0; j < numcol; ++j) {
      for (int r = 0; r < n; ++r) require((*rows[r])[j] == cols[j][r]);
      release(cols[j], n);
    }
  }

  // A name, then numbers or integers: by name, from a stream, and without names.
  if (numcol <= 49) {
    const auto rows = rows_with(lines, numcol + 1);
    const int expect = static_cast<int>(rows.size());
    std::vector<char *> names(room, nullptr);
    char **pn = names.data();
    Columns c(numcol, room);
    require(getxxnames(&pn, c.p.data(), maxrow, numcol, path) == expect);
    check_numbers(c, rows, numcol, 1);
    for (int r = 0; r < expect; ++r) require((*rows[r])[0] == names[r]);
    release(names, expect);

    FILE *mem = fmemopen(const_cast<char *>(file.data()), file.size(), "r");
    if (mem != nullptr) {  // fmemopen refuses an empty buffer on some systems
      Columns m(numcol, room);
      require(getxxnamesf(&pn, m.p.data(), maxrow, numcol, mem) == expect);
      check_numbers(m, rows, numcol, 1);
      release(names, expect);
      std::fclose(mem);
    }

    Columns quiet(numcol, room);
    require(getxxnames(nullptr, quiet.p.data(), maxrow, numcol, path) == expect);
    check_numbers(quiet, rows, numcol, 1);

    std::vector<std::vector<int>> jj(numcol, std::vector<int>(room, -7));
    std::vector<int *> jp;
    for (auto &col : jj) jp.push_back(col.data());
    require(getjjnames(&pn, jp.data(), maxrow, numcol, path) == expect);
    for (int r = 0; r < expect; ++r) {
      require((*rows[r])[0] == names[r]);
      for (int j = 0; j < numcol; ++j) require(jj[j][r] == std::atoi((*rows[r])[j + 1].c_str()));
    }
    release(names, expect);
  }

  // First fields of every data line.
  {
    std::vector<char *> ss(room, nullptr);
    require(getss(ss.data(), path) == data_lines);
    for (int r = 0; r < data_lines; ++r) require(lines[r][0] == ss[r]);
    release(ss, data_lines);
  }
  return 0;
}
