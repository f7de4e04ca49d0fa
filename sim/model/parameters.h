// The parameters of one run, as the command line gives them (app/cli.h reads them).
#ifndef BURDENSIM_MODEL_PARAMETERS_H
#define BURDENSIM_MODEL_PARAMETERS_H

#include <memory>
#include <string>
#include <vector>

struct Dfe;

struct RunParameters {
  double mu = 0;       // mutation rate per base pair, chromosome and generation
  double s = 0;        // selection coefficient of the derived homozygote
  double dom = 0;      // dominance coefficient h
  int len = 0;         // locus length in base pairs
  int burnin1 = 0;     // the run starts at generation -burnin1
  int burnin2 = 0;     // the speed-up switches once a step reaches -burnin2 - 1
  int speedup1 = 1;    // speed-up factor before the switch
  int speedup2 = 1;    // speed-up factor after the switch
  std::string outfile; // the output table
  bool seed_given = false;
  long seed = 0;       // with seed_given, used instead of a seed from the clock
  bool progress = false;  // draw a progress line on a terminal's standard error
  bool fast = false;      // draw from the fast, counter-based stream on several threads
  int threads = 0;        // with fast: threads of the drift pass (0: the machine's hardware threads)
  std::string model = "simplebottle";  // the built-in demographic schedule (see model/schedules.h)
  std::string demes_file;  // a demographic model in the demes format instead (checked, not yet run)
  std::string dfe;         // --dfe DIST as given (empty: not given, every site has S)
  std::shared_ptr<const Dfe> dfe_read;  // DIST as read with the command line (null: not given)
  int sample = 0;          // --sample N: the sample statistics of N chromosomes (0: none)
  // Saved states (app/checkpoint.h): the checkpoint file and its period in seconds, the state a
  // stopped run goes on from, and a state saved at generation stop_at or loaded to go on from.
  std::string checkpoint;
  double checkpoint_every = 900;
  std::string resume;
  std::string save_state;
  bool stop_at_given = false;
  int stop_at = 0;
  std::string load_state;
  int genomes = 0;         // --genomes N: the genomes of N individuals of each population (0: none)
  std::vector<std::string> command_line;  // the words of the command line, the program's first
};

#endif
