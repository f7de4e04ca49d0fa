// The tables a run writes beside a regular OUTFILE, as it writes its provenance record there:
// OUTFILE.classes.tsv with --dfe (the statistics by class of effect, class_stats.h),
// OUTFILE.sfs.tsv and OUTFILE.sample.tsv with --sample N (the expected statistics of a sample of
// N chromosomes, sample_stats.h), and always OUTFILE.burden.tsv (the burden of every pair of
// populations, pair_burden.h). Each gets one block of rows per reporting generation.
#ifndef BURDENSIM_SIDE_TABLES_H
#define BURDENSIM_SIDE_TABLES_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "run_state.h"
#include "sample_stats.h"

class SideTables {
 public:
  struct Table {
    std::string path;
    FILE *file;
  };

  // Whether params asks for any of the optional tables (those of --dfe and --sample).
  static bool wanted(const RunParameters &params);
  // The paths of the tables params asks for, in the order they are opened.
  static std::vector<std::string> paths(const RunParameters &params);

  // The tables params asks for, beside params.outfile; nothing is opened yet.
  explicit SideTables(const RunParameters &params);
  ~SideTables();  // closes what is still open
  SideTables(const SideTables &) = delete;
  SideTables &operator=(const SideTables &) = delete;

  // Creates (or truncates) every table and writes its header line. False, with the reason
  // ("cannot open 'PATH': ..."), when one cannot be opened.
  bool open(std::string *problem);
  // The rows of the reporting generation run.gen.
  void write(const RunState &run);
  // The open tables, for the checks of their writes.
  const std::vector<Table> &tables() const { return tables_; }
  // Closes every table: the reason when one cannot be closed, else an empty string.
  std::string close();

 private:
  const RunParameters &params_;
  bool by_class_;
  FILE *classes_ = nullptr, *sfs_ = nullptr, *sample_ = nullptr, *burden_ = nullptr;
  std::vector<Table> tables_;
  std::vector<unsigned char> row_classes_;
  std::unique_ptr<SampleTables> sample_tables_;
};

#endif
