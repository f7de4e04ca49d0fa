/*
 * Checks the readers that turn text tables into columns of doubles, integers or names, and the
 * helpers that open, name and remove files. The readers return the number of rows stored, report
 * lines with too few fields on stdout and leave the strings they allocate to the caller, who
 * passes them to freeup. Tests that expect reports therefore capture stdout around the call, and
 * each capture must be ended before the next begins, since Google Test allows one at a time.
 * Reading from standard input happens in a child process, so the test program keeps its own.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "strsubs.h"
#include "testing.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::string fixture(const char *name) {
  return std::string(BURDENSIM_SOURCE_DIR) + "/tests/fixtures/text/" + name;
}

// Writable copy of a path, for the routines that take char *.
struct Path {
  std::vector<char> buf;
  // The terminator is added by hand because the range copy takes only the characters of s.
  explicit Path(const std::string &s) : buf(s.begin(), s.end()) { buf.push_back('\0'); }
  char *p() { return buf.data(); }
};

// numcol columns of maxrow doubles, and the row pointers the readers take.
struct Columns {
  // Indexed by column first and row second. The filler -99 marks entries that no reader has
  // written.
  std::vector<std::vector<double>> data;
  // Points into the inner vectors of data, so those must not be resized, and a copied Columns
  // would still point at the rows of the one it was copied from.
  std::vector<double *> ptr;
  Columns(int numcol, int maxrow) : data(numcol, std::vector<double>(maxrow, -99.0)) {
    for (auto &c : data) ptr.push_back(c.data());
  }
  double **xx() { return ptr.data(); }
};

// The report of a short line; line carries its own newline.
std::string bad_report(int nsplit, int numcol, const std::string &line) {
  // The line's own newline is followed by a second one, so each report ends in an empty line: for
  // "bad1\n" with one field of two it reads "+++ bad line: nsplit: 1 numcol: 2", then "bad1", then
  // a blank line.
  return "+++ bad line: nsplit: " + std::to_string(nsplit) + " numcol: " + std::to_string(numcol) +
         "\n" + line + "\n";
}

// A file in the test's temporary directory holding text.
std::string temp_file(const std::string &name, const std::string &text) {
  const std::string path = testing::TempDir() + "strsubs_tables_" + name;
  FILE *f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  // Closing flushes the text, so a reader that opens the path next sees all of it. Removing the
  // file is left to the caller.
  std::fclose(f);
  return path;
}

// The columns have room for five rows and three are filled, so the last two keep the filler. The
// empty capture shows that comments and blank lines are passed over without a report.
TEST(Getxx, SkipsCommentsAndBlankLinesAndStoresColumns) {
  Path basic(fixture("basic.txt"));
  EXPECT_EQ(numlines(basic.p()), 3);
  EXPECT_EQ(numcols(basic.p()), 3);
  Columns c(3, 5);
  CaptureStdout();
  EXPECT_EQ(getxx(c.xx(), 5, 3, basic.p()), 3);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(c.data[0], (std::vector<double>{1, 4, 10, -99, -99}));
  EXPECT_EQ(c.data[1], (std::vector<double>{2, 5, 11, -99, -99}));
  EXPECT_EQ(c.data[2], (std::vector<double>{3, 6, 12, -99, -99}));
}

// Asking for four columns makes each three-field line short, so no row is stored. The report
// repeats the line as it stands, leading blanks included.
TEST(Getxx, ReportsLinesWithTooFewFields) {
  Path basic(fixture("basic.txt"));
  Columns c(4, 5);
  CaptureStdout();
  EXPECT_EQ(getxx(c.xx(), 5, 4, basic.p()), 0);
  EXPECT_EQ(GetCapturedStdout(),
            bad_report(3, 4, "1 2 3\n") + bad_report(3, 4, "  4 5 6\n") + bad_report(3, 4, "10 11 12\n"));
}

// Short lines past the ninth are still skipped but no longer reported, and the good line is stored
// as row 0 whatever the number of bad ones.
TEST(Getxx, ReportsOnlyTheFirstNineBadLines) {
  Path path(fixture("twelve_bad.txt"));
  Columns c(2, 5);
  CaptureStdout();
  EXPECT_EQ(getxx(c.xx(), 5, 2, path.p()), 1);
  std::string expected;
  for (int i = 1; i <= 9; ++i) expected += bad_report(1, 2, "bad" + std::to_string(i) + "\n");
  EXPECT_EQ(GetCapturedStdout(), expected);
  EXPECT_EQ(c.data[0][0], 1.0);
  EXPECT_EQ(c.data[1][0], 2.0);
  // The count starts again with each call.
  CaptureStdout();
  getxx(c.xx(), 5, 2, path.p());
  EXPECT_EQ(GetCapturedStdout(), expected);
}

// A field is converted as far as it reads as a number, in the manner of atof: "abc" gives 0,
// "12abc" gives 12 and "1#2" gives 1. The short line "7 8" is reported and uses up no row.
TEST(Getxx, NumbersWithoutValidationAndHashesInsideFields) {
  Path path(fixture("fields.txt"));
  Columns c(3, 4);
  CaptureStdout();
  EXPECT_EQ(getxx(c.xx(), 4, 3, path.p()), 2);
  EXPECT_EQ(GetCapturedStdout(), bad_report(2, 3, "7 8\n"));
  EXPECT_EQ(c.data[0][0], 0.0);     // abc
  EXPECT_EQ(c.data[1][0], 1500.0);  // 1.5e3
  EXPECT_EQ(c.data[2][0], 12.0);    // 12abc
  EXPECT_EQ(c.data[0][1], 1.0);     // 1#2 is a data field
  EXPECT_EQ(c.data[1][1], -4.0);
  EXPECT_EQ(c.data[2][1], 5.0);     // the extra fields are ignored
}

TEST(Getxx, TooMuchData) {
  Path basic(fixture("basic.txt"));
  Columns c(3, 2);
  // Three data lines meet room for two rows, which ends the program instead of cutting the table
  // short.
  EXPECT_FATAL(getxx(c.xx(), 2, 3, basic.p()), "too much data\n");
  // A bad line after the last row that fits is not data.
  Path path(fixture("twelve_bad.txt"));
  // With room for a single row, this passes only if the field count is tested before the row
  // limit.
  Columns one(2, 1);
  CaptureStdout();
  EXPECT_EQ(getxx(one.xx(), 1, 2, path.p()), 1);
  // Called only to end the capture; the reports themselves are of no interest here.
  GetCapturedStdout();
}

// A line is split into at most 50 fields, so numcols never answers more than that and the last
// usable column has index 49.
TEST(Getxx, AtMostFiftyFieldsPerLine) {
  Path wide(fixture("wide.txt"));
  EXPECT_EQ(numcols(wide.p()), 50);
  EXPECT_EQ(numlines(wide.p()), 2);
  Columns c(50, 2);
  CaptureStdout();
  EXPECT_EQ(getxx(c.xx(), 2, 50, wide.p()), 1);
  EXPECT_EQ(GetCapturedStdout(), bad_report(2, 50, "1 2\n"));
  EXPECT_EQ(c.data[49][0], 50.0);
  // A reader asking for more than 50 fields finds every line short.
  Columns d(51, 2);
  CaptureStdout();
  EXPECT_EQ(getxx(d.xx(), 2, 51, wide.p()), 0);
  // With a start position of 0, rfind can match only at the beginning, so this tests for a prefix
  // without comparing the rest of the long line.
  EXPECT_EQ(GetCapturedStdout().rfind("+++ bad line: nsplit: 50 numcol: 51\n", 0), 0u);
}

// A reader with a fixed line buffer would see the long line as several, and both counts would come
// out above three.
TEST(Getss, LinesOfAnyLengthAreReadWhole) {
  // A field of 100000 characters between two short lines: three data lines, none cut.
  const std::string long_field(100000, '7');
  const std::string path = temp_file("long.txt", "a\n" + long_field + " b\nc\n");
  Path p(path);
  EXPECT_EQ(numlines(p.p()), 3);
  char *ss[3] = {};
  EXPECT_EQ(getss(ss, p.p()), 3);
  EXPECT_EQ(std::string(ss[1]), long_field);
  EXPECT_STREQ(ss[2], "c");
  freeup(ss, 3);
  std::remove(path.c_str());
}

// A file with no data lines counts as 0 lines and 0 columns and is no error. A null name is fatal,
// with the same message from both routines.
TEST(Counting, CommentsOnlyAndMissingNames) {
  Path comments(fixture("comments.txt"));
  EXPECT_EQ(numlines(comments.p()), 0);
  EXPECT_EQ(numcols(comments.p()), 0);
  EXPECT_FATAL(numlines(nullptr), "(numlines)  no name");
  EXPECT_FATAL(numcols(nullptr), "(numlines)  no name");
}

// The column count covers the values only, so a line needs one field more for the name. That is
// why "rs2 0.5" is reported with nsplit 2 and numcol 2: it has two fields where three are needed.
TEST(Getxxnames, NameThenValues) {
  Path names(fixture("names.txt"));
  Columns c(2, 4);
  char *row_names[4] = {};
  char **pn = row_names;
  CaptureStdout();
  EXPECT_EQ(getxxnames(&pn, c.xx(), 4, 2, names.p()), 2);
  EXPECT_EQ(GetCapturedStdout(), bad_report(2, 2, "rs2 0.5\n"));
  EXPECT_STREQ(row_names[0], "rs1");
  EXPECT_STREQ(row_names[1], "rs3");
  // The short line leaves no name behind, so names and values stay in step: rs3 sits in row 1
  // beside -1.25 and 12.
  EXPECT_EQ(row_names[2], nullptr);
  EXPECT_EQ(c.data[0][0], 0.5);
  EXPECT_EQ(c.data[1][0], 7.0);
  EXPECT_EQ(c.data[0][1], -1.25);
  EXPECT_EQ(c.data[1][1], 12.0);
  freeup(row_names, 2);

  Columns d(2, 4);
  CaptureStdout();
  // A null first argument drops the names, while the values are stored as before.
  EXPECT_EQ(getxxnames(nullptr, d.xx(), 4, 2, names.p()), 2);
  GetCapturedStdout();
  EXPECT_EQ(d.data[1][1], 12.0);
}

TEST(Getxxnames, FromAnOpenStreamLeftOpen) {
  FILE *f = std::tmpfile();
  std::fputs("a 1\n# c\nb 2\n", f);
  // Writing has left the position at the end, and C requires a repositioning call between writing
  // to a stream and reading from it.
  std::rewind(f);
  Columns c(1, 3);
  char *row_names[3] = {};
  char **pn = row_names;
  EXPECT_EQ(getxxnamesf(&pn, c.xx(), 3, 1, f), 2);
  EXPECT_STREQ(row_names[1], "b");
  EXPECT_EQ(c.data[0][1], 2.0);
  std::rewind(f);  // still open
  // The second pass asks for no names, so only the two from the first call need freeing below.
  EXPECT_EQ(getxxnamesf(nullptr, c.xx(), 3, 1, f), 2);
  EXPECT_EQ(std::fclose(f), 0);
  freeup(row_names, 2);
}

TEST(Getjjnames, NameThenIntegers) {
  Path names(fixture("names.txt"));
  std::vector<int> j0(3, -1), j1(3, -1);
  int *jj[] = {j0.data(), j1.data()};
  char *row_names[3] = {};
  char **pn = row_names;
  CaptureStdout();
  EXPECT_EQ(getjjnames(&pn, jj, 3, 2, names.p()), 2);
  EXPECT_EQ(GetCapturedStdout(), bad_report(2, 2, "rs2 0.5\n"));
  EXPECT_STREQ(row_names[1], "rs3");
  // In j0 the second -1 is -1.25 cut towards zero, while the third is the filler of a row never
  // written.
  EXPECT_EQ(j0, (std::vector<int>{0, -1, -1}));  // atoi of 0.5 and -1.25
  EXPECT_EQ(j1, (std::vector<int>{7, 12, -1}));
  freeup(row_names, 2);
}

// Here the column count includes the name, so three columns stand for the same three fields that
// getxxnames counts as two. Each cell is a string of its own, so all three columns are freed.
TEST(Getnames, ColumnsOfNames) {
  Path names(fixture("names.txt"));
  std::vector<char *> c0(3, nullptr), c1(3, nullptr), c2(3, nullptr);
  char **cols[] = {c0.data(), c1.data(), c2.data()};
  char ***pcols = cols;
  CaptureStdout();
  EXPECT_EQ(getnames(&pcols, 3, 3, names.p()), 2);
  EXPECT_EQ(GetCapturedStdout(), bad_report(2, 3, "rs2 0.5\n"));
  EXPECT_STREQ(c0[1], "rs3");
  EXPECT_STREQ(c1[1], "-1.25");
  EXPECT_STREQ(c2[0], "7");
  EXPECT_STREQ(c2[1], "12abc");
  freeup(c0.data(), 2);
  freeup(c1.data(), 2);
  freeup(c2.data(), 2);
}

// One field is enough for getss, so the "rs2 0.5" line that the wider readers reject counts as a
// row here.
TEST(Getss, FirstFieldOfEveryDataLine) {
  Path names(fixture("names.txt"));
  char *ss[3] = {};
  EXPECT_EQ(getss(ss, names.p()), 3);
  EXPECT_STREQ(ss[0], "rs1");
  EXPECT_STREQ(ss[1], "rs2");
  EXPECT_STREQ(ss[2], "rs3");
  freeup(ss, 3);
  Path none(fixture("comments.txt"));
  EXPECT_EQ(getss(ss, none.p()), 0);
}

// Runs every reader on standard input, taken from path, and reports on stderr what
// they read and whether standard input is still open; for a child process.
void read_everything_from_stdin(const std::string &path) {
  // freopen keeps the stream object stdin and changes only what it reads. Exit code 2 tells a
  // failed open from a normal run, which ends with 0.
  if (std::freopen(path.c_str(), "r", stdin) == nullptr) std::exit(2);
  CaptureStdout();
  std::string got;
  Columns c(2, 4);
  got += std::to_string(getxx(c.xx(), 4, 2, nullptr));
  // Each reader runs to the end of the input; rewinding brings the lines back and clears the
  // end-of-file mark.
  std::rewind(stdin);
  char *rn[4] = {};
  char **prn = rn;
  int n = getxxnames(&prn, c.xx(), 4, 2, nullptr);
  got += " " + std::to_string(n) + rn[1];
  freeup(rn, n);
  std::rewind(stdin);
  // Left uninitialised, so only entries of stored rows may be read; two rows are stored, which
  // makes j1[1] the last valid one.
  int j0[4], j1[4];
  int *jj[] = {j0, j1};
  n = getjjnames(&prn, jj, 4, 2, nullptr);
  got += " " + std::to_string(n) + std::to_string(j1[1]);
  freeup(rn, n);
  std::rewind(stdin);
  char *c0[4], *c1[4];
  char **cols[] = {c0, c1};
  char ***pcols = cols;
  n = getnames(&pcols, 4, 2, nullptr);
  got += " " + std::to_string(n) + c1[2];
  freeup(c0, n);
  freeup(c1, n);
  std::rewind(stdin);
  char *ss[4];
  n = getss(ss, nullptr);
  got += " " + std::to_string(n) + ss[2];
  freeup(ss, n);
  GetCapturedStdout();
  // The descriptor must still answer fcntl, and a further read must meet the end of the file
  // without an error, which a closed stream would not give.
  const bool open = fcntl(0, F_GETFD) != -1 && std::fgetc(stdin) == EOF && !std::ferror(stdin);
  std::fprintf(stderr, "%s open %d", got.c_str(), open ? 1 : 0);
  std::exit(0);
}

}  // namespace

// Every reader, given a null name, reads standard input and leaves it open.
TEST(Readers, NullNameReadsStandardInput) {
  const std::string names = fixture("names.txt");
  // The expected text reads in pairs: 3 rows from getxx; 2 and rs3 from getxxnames; 2 and 12 from
  // getjjnames; 3 and -1.25 from getnames; 3 and rs3 from getss. The readers that need only two
  // fields accept the line "rs2 0.5", hence their 3.
  EXPECT_EXIT(read_everything_from_stdin(names), testing::ExitedWithCode(0),
              "^3 2rs3 212 3-1.25 3rs3 open 1$");
}

TEST(Openit, OpensOrEndsWithADiagnostic) {
  Path basic(fixture("basic.txt"));
  FILE *f = nullptr;
  char r[] = "r";
  openit(basic.p(), &f, r);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FATAL(openit(nullptr, &f, r), "\n(openit) null name\n");
  // The stdout line comes out ahead of the fatal message.
  char missing[] = "/nonexistent-dir/none.txt";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        openit(missing, &f, r);
      },
      testing::KilledBySignal(SIGABRT),
      testing::StrEq("bad open /nonexistent-dir/none.txt\nfatalx:\n"
      "can't open file /nonexistent-dir/none.txt of type r\n error info: No such file or directory\n"));
}

// An absolute file name wins over the directory, and a null directory leaves the name as it is. An
// empty directory is not the same as null: it still contributes the slash.
TEST(Makedfn, JoinsDirectoryAndFile) {
  struct Case {
    const char *dir;
    const char *file;
    const char *out;
  };
  const Case cases[] = {
      {"dir", "f.txt", "dir/f.txt"},
      {"dir", "/abs/f.txt", "/abs/f.txt"},
      {nullptr, "f.txt", "f.txt"},
      {"", "f.txt", "/f.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.out);
    Path file(c.file);
    std::unique_ptr<Path> dir(c.dir != nullptr ? new Path(c.dir) : nullptr);
    char *d = dir ? dir->p() : nullptr;
    // The size must include the terminator: "dir/f.txt" has 9 characters, so 10 bytes are accepted
    // and 9 are fatal.
    const int fit = static_cast<int>(std::strlen(c.out)) + 1;
    std::vector<char> out(fit + 4, 'z');
    makedfn(d, file.p(), out.data(), fit);
    EXPECT_STREQ(out.data(), c.out);
    EXPECT_FATAL(makedfn(d, file.p(), out.data(), fit - 1), "(makedfn) maxstr too short\n");
  }
}

// A second hard link keeps the file alive after ridfile removes the first name, so its mode can
// still be read. It must be 0400 as set, since a permission change made before removal would show
// through the link. Removing a name that is gone returns -1.
TEST(Ridfile, RemovesWithoutWideningPermissions) {
  const std::string path = temp_file("rid.txt", "x\n");
  const std::string link = path + ".link";
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  Path p(path);
  EXPECT_EQ(ridfile(p.p()), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(stat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0400u);  // the other name still sees the file as it was
  std::remove(link.c_str());
  EXPECT_EQ(ridfile(p.p()), -1);
}
