// The command line: nine positional arguments and a few options.
#ifndef BURDENSIM_APP_CLI_H
#define BURDENSIM_APP_CLI_H

#include <string>

#include "model/parameters.h"

enum class ParseResult { Run, Resolve, Help, Version, Usage, Error, DfeList };

// Reads the command line into params. On Error, message holds the reason (one line, ending in a
// newline); on Usage there were not nine positional arguments, and message says how many.
// Resolve (--demes FILE --resolve, no positional arguments) asks for the resolved model of
// params.demes_file; DfeList (--dfe list) for the names of the shipped DFEs.
ParseResult parse_command_line(int argc, const char *const *argv, RunParameters &params,
                               std::string &message);

// The usage text printed by --help.
const char *usage_text();
// The usage line and a pointer to --help, printed after a wrong count of arguments.
const char *short_usage_text();

#endif
