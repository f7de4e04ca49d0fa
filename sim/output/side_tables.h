// The tables a run writes beside a regular OUTFILE, as it writes its provenance record there:
// OUTFILE.classes.tsv with --dfe (the statistics by class of effect, output/classes.h),
// OUTFILE.sfs.tsv and OUTFILE.sample.tsv with --sample N (the expected statistics of a sample of
// N chromosomes, output/sample.h), and always OUTFILE.burden.tsv (the burden of every pair of
// populations, output/pair_burden.h). Each gets one block of rows per reporting generation.
#ifndef BURDENSIM_OUTPUT_SIDE_TABLES_H
#define BURDENSIM_OUTPUT_SIDE_TABLES_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "model/parameters.h"
#include "output/sample.h"

class SideTables {
 public:
  // Whether params asks for any of the optional tables (those of --dfe and --sample).
  static bool wanted(const RunParameters &params);
  // The paths of the tables params asks for, in the order begin() takes them.
  static std::vector<std::string> paths(const RunParameters &params);

  // The tables params asks for, beside params.outfile; nothing is written yet.
  explicit SideTables(const RunParameters &params);
  SideTables(const SideTables &) = delete;
  SideTables &operator=(const SideTables &) = delete;

  // Takes the tables open for writing, one stream per path of paths(params) in that order
  // (their owner checks and closes them), and writes each table's header line (but for a
  // resumed run, whose tables have theirs: headers false).
  void begin(const std::vector<FILE *> &files, bool headers = true);
  // The rows of the reporting generation run.gen.
  void write(const RunState &run);

 private:
  const RunParameters &params_;
  bool by_class_;
  FILE *classes_ = nullptr, *sfs_ = nullptr, *sample_ = nullptr, *burden_ = nullptr;
  std::vector<unsigned char> row_classes_;
  std::unique_ptr<SampleTables> sample_tables_;
};

#endif
