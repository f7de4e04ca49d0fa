/*
 * Turns argv into a checked RunParameters, or into a ParseResult that says what to do instead,
 * with the reason in message. One loop over the arguments sets each option as it is met and puts
 * the rest aside as positionals. Only after the loop are the rules between options tested, then
 * the nine positionals converted and checked for range, since options may stand before, between or
 * after them. The small readers share one habit: they write their output only on success. What
 * depends on the demographic history, such as genotype fitness or whether a sample fits its
 * population, is left to check_schedule.
 */
#include "app/cli.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/checkpoint.h"
#include "model/dfe.h"

namespace {

// The positions 0 to 8 are also written as plain numbers in parse_command_line, so a change in the
// order or count of the names must be made there too.
constexpr int kPositional = 9;
// More threads than this is a typing error, not a machine.
constexpr long kMaxThreads = 1024;
const char *const kNames[kPositional] = {"MU",      "S",        "H",        "LEN",    "BURNIN1",
                                         "BURNIN2", "SPEEDUP1", "SPEEDUP2", "OUTFILE"};

// Index counts from 0 but the message counts from 1: index 3 with the text "abc" gives "LEN
// (argument 4) 'abc'".
std::string describe(int index, const char *text) {
  return std::string(kNames[index]) + " (argument " + std::to_string(index + 1) + ") '" + text + "'";
}

// A double that is the whole text: no blanks, no trailing characters, finite.
bool read_double(int index, const char *text, double &out, std::string &message) {
  char *end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise be taken for this number's.
  errno = 0;
  const double v = std::strtod(text, &end);
  // strtod skips leading blanks itself, so they are looked for here; trailing ones show up as an
  // end that is not the terminator. Text with no number at all leaves end at its first character
  // and fails the same way. The cast is needed because isspace is undefined for a negative char.
  if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text)) || *end != '\0') {
    message = describe(index, text) + " is not a number\n";
    return false;
  }
  // Catches the words strtod accepts, "inf" and "nan", and also overflow: "1e400" comes back as
  // infinity.
  if (!std::isfinite(v)) {
    message = describe(index, text) + " is not a finite number\n";
    return false;
  }
  // strtod also reads C's hexadecimal form, which no rate or coefficient is written in.
  if (std::strpbrk(text, "xX") != nullptr) {
    message = describe(index, text) + " is not a decimal number\n";
    return false;
  }
  // "1e-400" underflows to 0 with ERANGE and is refused, for it would silently switch a rate or
  // coefficient off. A plain "0" leaves errno at 0 and passes, as does a tiny value that is still
  // not 0.
  if (v == 0.0 && errno == ERANGE) {
    message = describe(index, text) + " is too small to be told from 0\n";
    return false;
  }
  out = v;
  return true;
}

// A decimal integer that is the whole text, within [lo, hi].
bool read_long(const char *text, long lo, long hi, long &out, bool &range_error) {
  char *end = nullptr;
  errno = 0;
  // Lets the caller tell a number outside the limits from text that is no number; it is meaningful
  // only when the result is false.
  range_error = false;
  if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return false;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0') return false;
  // strtol clamps a number that is too large to LONG_MAX or LONG_MIN. When lo and hi are the
  // limits of long, as for --seed, the bounds alone would let the clamped value through, so ERANGE
  // is tested as well.
  if (errno == ERANGE || v < lo || v > hi) {
    range_error = true;
    return false;
  }
  out = v;
  return true;
}

// An int argument; lo is above INT_MIN for the burn-in lengths, whose negation must be an int.
bool read_int(int index, const char *text, long lo, int &out, std::string &message) {
  long v = 0;
  bool range_error = false;
  if (!read_long(text, lo, INT_MAX, v, range_error)) {
    message = describe(index, text) +
              (range_error ? " is out of range\n" : " is not a whole number\n");
    return false;
  }
  // The cast loses nothing as long as lo is not below INT_MIN, because read_long has already held
  // v between lo and INT_MAX.
  out = static_cast<int>(v);
  return true;
}

}  // namespace

// A macro and not a constant, so that the compiler can join it to the string literals that follow
// it in both usage texts.
#define BURDENSIM_USAGE_LINE                                                          \
  "usage: burdensim [options] MU S H LEN BURNIN1 BURNIN2 SPEEDUP1 SPEEDUP2 OUTFILE\n" \
  "       burdensim --demes FILE --resolve\n"

const char *short_usage_text() { return BURDENSIM_USAGE_LINE "Try 'burdensim --help'.\n"; }

// The limits and defaults named here are plain text: a change to a bound or default in the code
// does not reach them.
const char *usage_text() {
  return BURDENSIM_USAGE_LINE
         "\n"
         "Follows deleterious mutations at one locus through a population split and a\n"
         "bottleneck, and writes diversity and burden statistics of both populations.\n"
         "\n"
         "  MU        mutation rate per base pair, chromosome and generation (>= 0)\n"
         "  S         selection coefficient: derived homozygote fitness 1 + S\n"
         "  H         dominance coefficient: heterozygote fitness 1 + H*S\n"
         "  LEN       locus length in base pairs (>= 1)\n"
         "  BURNIN1   the run starts at generation -BURNIN1 (it ends at 5921)\n"
         "  BURNIN2   the speed-up changes to SPEEDUP2 at generation -BURNIN2 - 1\n"
         "  SPEEDUP1  generations per step before the change (>= 1)\n"
         "  SPEEDUP2  generations per step after the change (>= 1)\n"
         "  OUTFILE   the output table (created or truncated)\n"
         "\n"
         "options:\n"
         "  --seed N   seed the random stream with N (its low 32 bits) instead of the clock\n"
         "  --progress show the generation, the share of steps done and the time left\n"
         "             on standard error while the run goes on (only on a terminal)\n"
         "  --fast     draw from the fast stream: the same model and output format, other\n"
         "             numbers for a seed; the run does not depend on the thread count\n"
         "  --threads N  threads of the fast mode's drift pass (N >= 1; default: the\n"
         "             processors this process may run on); only with --fast\n"
         "  --model NAME  the demographic model: simplebottle (the default), newgravel\n"
         "             or tennessen\n"
         "  --demes FILE  follow a demographic model in the demes format (YAML) instead\n"
         "             of the built-in schedule; one column group per deme at the present\n"
         "             (FILE - reads standard input)\n"
         "  --resolve  with --demes FILE alone: print the fully resolved model as JSON\n"
         "  --dfe DIST the selection coefficient of each new site: fixed (the default, S),\n"
         "             gamma:MEAN,SHAPE (s = -X, X gamma with mean |MEAN|, shape SHAPE),\n"
         "             neutral:F,gamma:MEAN,SHAPE (neutral with probability F), a DFE file\n"
         "             FILE.yaml (a mixture, each component with its own dominance) or a\n"
         "             shipped one by NAME (--dfe list names them); S must be 0, and with a\n"
         "             file H must be 0 (statistics by class in OUTFILE.classes.tsv)\n"
         "  --sample N  also write the expected frequency spectrum (OUTFILE.sfs.tsv) and\n"
         "             diversity (OUTFILE.sample.tsv) of a sample of N chromosomes of each\n"
         "             population at every reporting generation (N >= 2, at most the\n"
         "             population's size divided by the speed-up factor)\n"
         "  --checkpoint FILE  write the run's whole state to FILE every --checkpoint-every\n"
         "             SECONDS (default 900) and when SIGINT or SIGTERM stops it\n"
         "  --resume FILE  go on from the state in FILE, with the same command line\n"
         "  --save-state FILE --stop-at GEN  run to generation GEN, save the state, stop\n"
         "  --load-state FILE  run the rest of the history from a saved state; with --seed\n"
         "             the stream starts afresh from that seed at the state's generation\n"
         "  --genomes N  also write the genomes of N diploid individuals of each population\n"
         "             at the last reporting generation: OUTFILE.vcf.gz (indexed) and the\n"
         "             derived and deleterious alleles of each in OUTFILE.individuals.tsv\n"
         "             (N >= 1, 2N at most the population's size divided by the speed-up)\n"
         "  --help     print this text and exit\n"
         "  --version  print the version and exit\n";
}

// Fields of params are set only for what the command line gives, so the caller's defaults stand
// for the rest. After a result other than Run, params may be only partly filled. When an option
// taking one plain value is repeated, such as --seed or --model, the last one wins.
ParseResult parse_command_line(int argc, const char *const *argv, RunParameters &params,
                               std::string &message) {
  // The whole line, program name included, is kept before anything can return early.
  params.command_line.assign(argv, argv + argc);
  std::vector<const char *> positional;
  bool model_given = false, resolve = false;
  Dfe dfe;
  for (int a = 1; a < argc; ++a) {
    const char *arg = argv[a];
    // Only a double dash marks an option, so negative numbers such as an S of -0.01 are
    // positional, and so are "-" and an empty argument.
    if (std::strncmp(arg, "--", 2) != 0) {
      positional.push_back(arg);
      continue;
    }
    // The first '=' ends the name, so "--demes=a=b.yaml" has the value "a=b.yaml".
    const char *eq = std::strchr(arg, '=');
    const std::string name = eq ? std::string(arg, eq) : std::string(arg);

    // Flags take no value: "--fast=yes" is not the flag --fast.
    if (!eq) {
      // Returns at once: arguments after --help or --version are not looked at, but an error in an
      // earlier one has already been reported.
      if (name == "--help") return ParseResult::Help;
      if (name == "--version") return ParseResult::Version;
      if (name == "--progress" || name == "--fast") {
        (name == "--fast" ? params.fast : params.progress) = true;
        continue;
      }
      if (name == "--resolve") {
        resolve = true;
        continue;
      }
    }
    // Saved states: the files, the checkpoint period in seconds and the generation to stop at.
    if (name == "--checkpoint" || name == "--resume" || name == "--save-state" || name == "--load-state" ||
        name == "--checkpoint-every" || name == "--stop-at") {
      // The value is the text after '=', else the next argument, which ++a takes out of the loop.
      // It is taken whatever it begins with, so "--stop-at -500" works as well as
      // "--stop-at=-500".
      const char *value = eq ? eq + 1 : (a + 1 < argc ? argv[++a] : nullptr);
      if (value == nullptr || *value == '\0') {
        message = "option " + name + " needs a value\n";
        return ParseResult::Error;
      }
      if (!read_state_option(name, value, params, message)) return ParseResult::Error;
      continue;
    }
    if (name == "--model" || name == "--demes" || name == "--dfe") {
      const char *value = eq ? eq + 1 : (a + 1 < argc ? argv[++a] : nullptr);
      if (value == nullptr || *value == '\0') {
        message = "option " + name + " needs a value\n";
        return ParseResult::Error;
      }
      if (name == "--model") {
        params.model = value;
        model_given = true;
      } else if (name == "--demes") {
        params.demes_file = value;
      } else {
        // Tested before parse_dfe, so "list" is never read as the name of a distribution.
        if (std::strcmp(value, "list") == 0) return ParseResult::DfeList;
        if (!parse_dfe(value, &dfe, &message)) return ParseResult::Error;
        params.dfe = value;
        // A file is read once, here: the run follows what was checked.
        params.dfe_read = std::make_shared<const Dfe>(dfe);
      }
      continue;
    }
    if (name == "--seed" || name == "--threads" || name == "--sample") {
      const bool seed = name == "--seed", sample = name == "--sample";
      const char *value = eq ? eq + 1 : (a + 1 < argc ? argv[++a] : nullptr);
      // An empty value, as in "--seed=", gets past this test and is refused by read_long as not a
      // whole number.
      if (value == nullptr) {
        message = "option " + name + " needs a value\n";
        return ParseResult::Error;
      }
      // A sample has at least two chromosomes, to have a frequency spectrum and a diversity.
      const long lo = seed ? LONG_MIN : sample ? 2 : 1, hi = seed ? LONG_MAX : sample ? INT_MAX : kMaxThreads;
      long v = 0;
      bool range_error = false;
      if (!read_long(value, lo, hi, v, range_error)) {
        // A seed may be any long, so there are no narrower limits to name. "--threads 2000" is
        // answered with "is out of range (1 to 1024)".
        const std::string limits = seed     ? ""
                                   : sample ? " (at least 2)"
                                            : " (1 to " + std::to_string(kMaxThreads) + ")";
        message = "option " + name + " '" + value +
                  (range_error ? "' is out of range" + limits + "\n" : "' is not a whole number\n");
        return ParseResult::Error;
      }
      // A separate flag is needed because every long, 0 included, is a valid seed. Without it the
      // run takes the seed of a saved state or one from seednum().
      if (seed) {
        params.seed_given = true;
        params.seed = v;
      } else {
        (sample ? params.sample : params.threads) = static_cast<int>(v);
      }
      continue;
    }
    // --genomes N: 2N chromosomes of each population, so that 2N is an int.
    if (name == "--genomes") {
      const char *value = eq ? eq + 1 : (a + 1 < argc ? argv[++a] : nullptr);
      if (value == nullptr) {
        message = "option --genomes needs a value\n";
        return ParseResult::Error;
      }
      long v = 0;
      bool range_error = false;
      // The largest N is 1073741823, whose 2N = 2147483646 is still within an int.
      if (!read_long(value, 1, INT_MAX / 2, v, range_error)) {
        message = std::string("option --genomes '") + value +
                  (range_error ? "' is out of range (1 to " + std::to_string(INT_MAX / 2) + ")\n"
                               : "' is not a whole number\n");
        return ParseResult::Error;
      }
      params.genomes = static_cast<int>(v);
      continue;
    }
    // Also reached by a flag given a value, such as "--fast=yes", and by a bare "--".
    message = "unknown option '" + name + "'\n";
    return ParseResult::Error;
  }
  // The flag records that --model was typed, so naming the default model beside --demes is refused
  // too.
  if (model_given && !params.demes_file.empty()) {
    message = "options --model and --demes cannot be used together\n";
    return ParseResult::Error;
  }
  // Comes before the count of positionals, because --resolve needs none where a run needs nine.
  // The rules for saved states and --threads are not applied to it.
  if (resolve) {
    if (params.demes_file.empty()) {
      message = "option --resolve works only with --demes FILE\n";
      return ParseResult::Error;
    }
    if (!positional.empty()) {
      const std::size_t n = positional.size();
      message = "option --resolve takes no other arguments, but " + std::to_string(n) +
                (n == 1 ? " was" : " were") + " given\n";
      return ParseResult::Error;
    }
    return ParseResult::Resolve;
  }
  if (positional.size() != kPositional) {
    // A stray or missing argument would shift every one after it: nothing is guessed.
    const std::size_t n = positional.size();
    message = std::to_string(n) + (n == 1 ? " argument was" : " arguments were") + " given, " +
              std::to_string(kPositional) + " are needed\n";
    return ParseResult::Usage;
  }
  if (!check_state_options(params, message)) return ParseResult::Error;
  // 0 stands for "not given": the reader above accepts only 1 and up, and the run then picks its
  // own default.
  if (params.threads != 0 && !params.fast) {
    message = "option --threads works only with --fast\n";
    return ParseResult::Error;
  }

  // The chain of || stops at the first failure, so message describes the leftmost bad argument.
  // LEN and the speed-ups are read with the full int range, so that a 0 gets the clearer "must be
  // at least 1" below. The burn-ins may be negative: a BURNIN1 of -100 starts the run at
  // generation 100.
  const char *const *v = positional.data();
  if (!read_double(0, v[0], params.mu, message) || !read_double(1, v[1], params.s, message) ||
      !read_double(2, v[2], params.dom, message) ||
      !read_int(3, v[3], INT_MIN, params.len, message) ||
      !read_int(4, v[4], INT_MIN + 1L, params.burnin1, message) ||
      !read_int(5, v[5], INT_MIN + 1L, params.burnin2, message) ||
      !read_int(6, v[6], INT_MIN, params.speedup1, message) ||
      !read_int(7, v[7], INT_MIN, params.speedup2, message))
    return ParseResult::Error;
  params.outfile = v[8];

  if (params.mu < 0) {
    message = describe(0, v[0]) + " must not be negative\n";
    return ParseResult::Error;
  }
  // The index goes with each value so that the message can quote the argument as typed. The
  // schedule walk adds the speed-up to the generation, so a factor of 0 would never reach the end.
  const struct {
    int index, value;
  } at_least_one[] = {{3, params.len}, {6, params.speedup1}, {7, params.speedup2}};
  for (const auto &c : at_least_one) {
    if (c.value < 1) {
      message = describe(c.index, v[c.index]) + " must be at least 1\n";
      return ParseResult::Error;
    }
  }
  // An empty argument ("") counts as one of the nine, so the count above does not catch it.
  if (params.outfile.empty()) {
    message = describe(8, v[8]) + " is empty\n";
    return ParseResult::Error;
  }
  if (dfe.per_site && params.s != 0) {
    message = describe(1, v[1]) + " must be 0 with --dfe '" + params.dfe +
              "': each site's coefficient is drawn from the distribution\n";
    return ParseResult::Error;
  }
  // H may be left at 0 or, where the file has a single dominance, repeat it exactly. With a file
  // dominance of 0.25, an H of 0 or 0.25 passes and 0.5 is refused with "must be 0 or 0.25". Where
  // dominance varies by site, only 0 passes.
  if (dfe.from_file && params.dom != 0 && (dfe.per_site_h || params.dom != dfe.h)) {
    char one[64] = "";
    // 17 significant digits bring back the same double when read again, so the value shown passes
    // the exact comparison above if it is typed in.
    if (!dfe.per_site_h) std::snprintf(one, sizeof one, " or %.17g", dfe.h);
    message = describe(2, v[2]) + " must be 0" + one + " with --dfe '" + params.dfe + "': " +
              (dfe.per_site_h ? "each site's dominance is given by the distribution\n"
                              : "the distribution gives every site its one dominance\n");
    return ParseResult::Error;
  }
  return ParseResult::Run;
}
