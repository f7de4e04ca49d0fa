// burdensim: forward-time simulation of deleterious mutations at one locus.
#include <cstdio>
#include <string>

#include "cli.h"
#include "driver.h"

#ifndef BURDENSIM_VERSION
#define BURDENSIM_VERSION "unknown"
#endif

int main(int argc, char **argv) {
  RunParameters params;
  std::string message;
  switch (parse_command_line(argc, argv, params, message)) {
    case ParseResult::Help:
      std::fputs(usage_text(), stdout);
      return 0;
    case ParseResult::Version:
      std::puts("burdensim " BURDENSIM_VERSION);
      return 0;
    case ParseResult::Usage:
      std::fputs(usage_text(), stderr);
      return 2;
    case ParseResult::Error:
      std::fprintf(stderr, "burdensim: %sTry 'burdensim --help'.\n", message.c_str());
      return 2;
    case ParseResult::Run:
      break;
  }
  const std::string problem = check_schedule(params);
  if (!problem.empty()) {
    std::fprintf(stderr, "burdensim: %s", problem.c_str());
    return 2;
  }
  return run_simulation(params);
}
