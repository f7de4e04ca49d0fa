// Fuzz target: the simulator's command line. The input is a list of arguments separated by
// NUL bytes. Whatever the arguments, parsing must return, accepted parameters must be within
// the documented ranges, a rejection must carry a one-line reason, and the schedule check of
// accepted parameters must return.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/driver.h"
#include "model/dfe.h"
#include "model/history.h"
#include "model/selection.h"

namespace {

// Stops the run as a finding: the sanitizers and the fuzzer report the input.
void require(bool ok) {
  if (!ok) __builtin_trap();
}

// Steps the schedule check may walk per input, so that one input stays fast.
constexpr long kMaxCheckedSteps = 200000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> args{"burdensim"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(current);
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  RunParameters p;
  std::string message;
  const ParseResult r = parse_command_line(static_cast<int>(args.size()), argv.data(), p, message);
  // A refusal, like a wrong count of positional arguments, comes with its reason.
  if (r == ParseResult::Error || r == ParseResult::Usage) {
    require(!message.empty() && message.back() == '\n');
    return 0;
  }
  require(message.empty());
  if (r != ParseResult::Run) return 0;

  require(std::isfinite(p.mu) && p.mu >= 0);
  require(std::isfinite(p.s) && std::isfinite(p.dom));
  require(p.len >= 1 && p.speedup1 >= 1 && p.speedup2 >= 1);
  require(p.burnin1 > INT_MIN && p.burnin2 > INT_MIN);
  require(!p.outfile.empty());
  require(!p.model.empty());
  // An accepted distribution of fitness effects reads again, within its ranges, with S = 0.
  Dfe dfe;
  std::string why;
  require(p.dfe.empty() || parse_dfe(p.dfe, &dfe, &why));
  require(!dfe.per_site || (p.s == 0 && dfe.shape > 0 && dfe.mean > 0 && std::isfinite(dfe.scale) &&
                            dfe.neutral >= 0 && dfe.neutral <= 1));
  require(p.sample == 0 || p.sample >= 2);

  // A demes file would be read from disk and sets its own last generation: demes_fuzz covers it.
  if (!p.demes_file.empty()) return 0;
  // The check walks every step of the run; skip the (valid) ones too long to walk here.
  const long span = static_cast<long>(p.burnin1) + kLastGen;
  const long slowest = p.speedup1 < p.speedup2 ? p.speedup1 : p.speedup2;
  if (span / slowest > kMaxCheckedSteps) return 0;
  long steps = -1;
  const std::string problem = check_schedule(p, &steps);
  require(problem.empty() || problem.back() == '\n');
  if (!problem.empty()) return 0;
  require(steps >= 0 && steps <= (span < 0 ? 0 : span / slowest + 1));
  // A schedule that passes is one the model can run: the first phase's fitnesses are
  // positive numbers and give the selection step a frequency in [0, 1].
  if (steps == 0) return 0;
  const double s = static_cast<double>(p.speedup1) * p.s;
  const double hom = 1.0 + s, het = 1.0 + p.dom * s;
  require(std::isfinite(hom) && hom > 0 && std::isfinite(het) && het > 0);
  for (double f : {1e-9, 0.25, 0.5, 0.75, 1.0 - 1e-9}) {
    const double q = selected_frequency(f, s, p.dom);
    require(q >= 0 && q <= 1);
  }
  return 0;
}
