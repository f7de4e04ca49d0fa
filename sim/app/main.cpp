// burdensim: forward-time simulation of deleterious mutations at one locus.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/cli.h"
#include "app/driver.h"
#include "demes/demes.h"
#include "demes/memory_reserve.h"
#include "model/dfe_file.h"
#include "output/provenance.h"

namespace {

// Standard input, output and error that are closed are opened on /dev/null before any
// file is opened, so that no file of the run takes their numbers and receives their text.
void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// Writes text to standard output: exit status 0, or 1 with a message when it cannot be written.
int print_and_exit_status(const char *text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "burdensim: cannot write standard output: %s\n", std::strerror(errno));
  return 1;
}

// Reads and checks the demes model of params and prints it resolved (exit 0). A model that
// cannot be read, breaks a rule or does not fit in memory exits 2 with one line that says why.
int print_resolved_model(const RunParameters &params) {
  const MemoryReserve reserve;
  DemesGraph graph;
  std::string error, text;
  if (!load_demes(params.demes_file, &graph, &error)) {
    std::fprintf(stderr, "burdensim: %s\n", error.c_str());
    return 2;
  }
  try {
    text = demes_to_json(graph);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "burdensim: %s: %s\n", demes_file_name(params.demes_file).c_str(), kDemesTooLarge);
    return 2;
  }
  return print_and_exit_status(text.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  open_closed_standard_streams();
  RunParameters params;
  std::string message;
  switch (parse_command_line(argc, argv, params, message)) {
    case ParseResult::Help:
      return print_and_exit_status(usage_text());
    case ParseResult::Version:
      return print_and_exit_status(("burdensim " + std::string(program_version()) + "\n").c_str());
    case ParseResult::Usage:
      std::fprintf(stderr, "burdensim: %s%s", message.c_str(), short_usage_text());
      return 2;
    case ParseResult::Error:
      std::fprintf(stderr, "burdensim: %sTry 'burdensim --help'.\n", message.c_str());
      return 2;
    case ParseResult::Resolve:
      return print_resolved_model(params);
    case ParseResult::DfeList:
      return print_and_exit_status(shipped_dfe_list().c_str());
    case ParseResult::Run:
      break;
  }
  // The model is read once: the check and the run follow the same history.
  History history;
  ModelRecord model;
  std::string problem, warning;
  if (load_history(params, &history, &problem, &model)) problem = check_schedule(params, history, nullptr, &warning);
  if (!problem.empty()) {
    std::fprintf(stderr, "burdensim: %s", problem.c_str());
    return 2;
  }
  if (!warning.empty()) std::fprintf(stderr, "burdensim: %s", warning.c_str());
  return run_simulation(params, history, &model);
}
