#include "output/side_tables.h"

#include <cerrno>
#include <cstring>

#include "output/classes.h"
#include "output/effect_classes.h"
#include "output/pair_burden.h"

namespace {
// The tables, in the order they are opened: the table by class comes with --dfe, the two of the
// sample with --sample, the burden of every pair of populations always.
enum class Option { Dfe, Sample, Always };
constexpr struct {
  const char *suffix;
  Option option;
} kTables[] = {{".classes.tsv", Option::Dfe},
               {".sfs.tsv", Option::Sample},
               {".sample.tsv", Option::Sample},
               {".burden.tsv", Option::Always}};

bool asked(const RunParameters &params, Option option) {
  return option == Option::Dfe ? !params.dfe.empty() : option == Option::Sample ? params.sample > 0 : true;
}
}  // namespace

bool SideTables::wanted(const RunParameters &params) { return !params.dfe.empty() || params.sample > 0; }

std::vector<std::string> SideTables::paths(const RunParameters &params) {
  std::vector<std::string> out;
  for (const auto &t : kTables)
    if (asked(params, t.option)) out.push_back(params.outfile + t.suffix);
  return out;
}

SideTables::SideTables(const RunParameters &params) : params_(params), by_class_(!params.dfe.empty()) {
  if (params.sample > 0) sample_tables_ = std::make_unique<SampleTables>(params.sample, by_class_);
}

void SideTables::begin(const std::vector<FILE *> &files, bool headers) {
  FILE **const streams[] = {&classes_, &sfs_, &sample_, &burden_};
  std::size_t next = 0;
  for (std::size_t i = 0; i < sizeof kTables / sizeof kTables[0]; ++i)
    if (asked(params_, kTables[i].option)) *streams[i] = files.at(next++);
  if (!headers) return;
  if (classes_ != nullptr) write_class_header(classes_);
  if (sample_tables_) sample_tables_->write_headers(sfs_, sample_);
  if (burden_ != nullptr) write_pair_burden_header(burden_);
}

void SideTables::write(const RunState &run) {
  if (by_class_) classify_rows(run.table, params_.s, run.history->ancestral(), &row_classes_);
  if (classes_ != nullptr) write_class_rows(classes_, params_, run, row_classes_.data());
  if (sfs_ != nullptr) sample_tables_->write_rows(sfs_, sample_, params_, run, row_classes_.data());
  if (burden_ != nullptr) write_pair_burden_rows(burden_, params_, run);
}
