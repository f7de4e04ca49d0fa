// The progress line on a terminal that standard output shares: no summary line may carry it.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "testing.h"

namespace {

// The lines a terminal shows for this output: a carriage return goes back to the start of
// the line, ESC [ K erases to its end, a newline ends it.
std::vector<std::string> rendered_lines(const std::string &raw) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t col = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
      col = 0;
    } else if (c == '\033' && raw.compare(i, 3, "\033[K") == 0) {
      line.erase(col);
      i += 2;
    } else {
      if (col < line.size()) {
        line[col] = c;
      } else {
        line.push_back(c);
      }
      ++col;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(Progress, SummaryLinesOnTheSameTerminalStartClean) {
  const std::vector<std::string> args = {BURDENSIM_BINARY, "--progress", "--seed", "3", "1.5e-8", "0",
                                         "0.5", "60000", "20000", "5000", "10", "1", "/dev/null"};
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execv(BURDENSIM_BINARY, const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  std::string raw;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      raw.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_NE(raw.find("generation "), std::string::npos) << "the progress line was never drawn";
  const std::regex summary("-?[0-9]+\t[0-9]+\t[0-9]+\t[0-9.e+-]+\t[0-9.e+-]+\t[0-9.e+-]+\t[0-9.e+-]+");
  int summaries = 0;
  for (const std::string &line : rendered_lines(raw)) {
    if (line.empty()) continue;
    EXPECT_TRUE(std::regex_match(line, summary)) << "a line carries more than its summary: " << line;
    ++summaries;
  }
  EXPECT_EQ(summaries, 4 + 60 + 1);  // -20000 .. -5000, 0 .. 5900, 5921
}

}  // namespace
