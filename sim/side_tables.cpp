#include "side_tables.h"

#include <cerrno>
#include <cstring>

#include "class_stats.h"

bool SideTables::wanted(const RunParameters &params) { return !params.dfe.empty() || params.sample > 0; }

SideTables::SideTables(const RunParameters &params) : params_(params), by_class_(!params.dfe.empty()) {
  if (params.sample > 0) sample_tables_ = std::make_unique<SampleTables>(params.sample, by_class_);
}

SideTables::~SideTables() { close(); }

bool SideTables::open(std::string *problem) {
  const struct {
    bool wanted;
    const char *suffix;
    FILE **file;
  } files[] = {{by_class_, ".classes.tsv", &classes_},
               {sample_tables_ != nullptr, ".sfs.tsv", &sfs_},
               {sample_tables_ != nullptr, ".sample.tsv", &sample_}};
  for (const auto &f : files) {
    if (!f.wanted) continue;
    const std::string path = params_.outfile + f.suffix;
    *f.file = std::fopen(path.c_str(), "we");
    if (*f.file == nullptr) {
      *problem = "cannot open '" + path + "': " + std::strerror(errno);
      return false;
    }
    tables_.push_back(Table{path, *f.file});
  }
  if (classes_ != nullptr) write_class_header(classes_);
  if (sample_tables_) sample_tables_->write_headers(sfs_, sample_);
  return true;
}

void SideTables::write(const RunState &run) {
  if (by_class_) classify_rows(run.table, params_.s, run.history->ancestral(), &row_classes_);
  if (classes_ != nullptr) write_class_rows(classes_, params_, run, row_classes_.data());
  if (sfs_ != nullptr) sample_tables_->write_rows(sfs_, sample_, params_, run, row_classes_.data());
}

std::string SideTables::close() {
  std::string problem;
  for (const Table &t : tables_)
    if (std::fclose(t.file) != 0 && problem.empty())
      problem = "cannot close '" + t.path + "': " + std::strerror(errno);
  tables_.clear();
  classes_ = sfs_ = sample_ = nullptr;
  return problem;
}
