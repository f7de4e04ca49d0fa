// burdensim: forward-time simulation of deleterious mutations at one locus.
#include <cstdio>
#include <string>

#include "cli.h"
#include "driver.h"
#include "provenance.h"

int main(int argc, char **argv) {
  RunParameters params;
  std::string message;
  switch (parse_command_line(argc, argv, params, message)) {
    case ParseResult::Help:
      std::fputs(usage_text(), stdout);
      return 0;
    case ParseResult::Version:
      std::printf("burdensim %s\n", program_version());
      return 0;
    case ParseResult::Usage:
      std::fprintf(stderr, "burdensim: %s%s", message.c_str(), short_usage_text());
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
