// The statistics of a sample as data would show them: the expected frequency spectrum, diversity
// and derived alleles of n chromosomes drawn without replacement from a deme, each site's count
// m of the deme's C chromosomes projected on the hypergeometric distribution. No deviate is
// drawn: the projection is an exact expectation.
#ifndef BURDENSIM_OUTPUT_SAMPLE_H
#define BURDENSIM_OUTPUT_SAMPLE_H

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/run_state.h"
#include "model/parameters.h"

// ---- The hypergeometric distribution ----
// The counts k where a distribution's probabilities were worked out: first .. last.
struct Support {
  int first = 0, last = 0;
};
// P(k | m, C, n), the chance of k derived copies among n drawn without replacement from C copies
// of which m are derived (0 <= m <= C, 1 <= n <= C), into p[first .. last] (p holds n + 1
// entries): every k whose probability is a normal double; entries outside are 0 and not written.
Support hypergeometric(int m, int C, int n, double *p);

// ---- Grouping rows by count ----
// The counts of a deme's rows grouped by value: add every row's count, then visit each distinct
// count once with its number of rows, in increasing order. Counts below dense_limit are tallied
// in an array, larger ones (rare: a deme of more than a million chromosomes) sorted.
class CountGroups {
 public:
  explicit CountGroups(int dense_limit = 1 << 20) : dense_limit_(dense_limit) {}
  void add(int m) {
    if (m < dense_limit_) {
      if (static_cast<std::size_t>(m) >= tally_.size()) tally_.resize(static_cast<std::size_t>(m) + 1, 0);
      if (tally_[m]++ == 0) seen_.push_back(m);
    } else {
      large_.push_back(m);
    }
  }
  // Calls visit(m, rows) for every distinct count m, then forgets every count.
  template <class Visit>
  void visit_and_clear(Visit &&visit);

 private:
  int dense_limit_;
  std::vector<int> tally_;  // rows by count, below dense_limit
  std::vector<int> seen_;   // the counts whose tally is not 0
  std::vector<int> large_;  // counts at or above dense_limit, one a row
};

// ---- Projection and statistics ----
// The expected frequency spectrum of a sample, worked out by count: each distinct count of a
// deme's rows is projected once, weighted by its number of rows.
class SampleProjection {
 public:
  explicit SampleProjection(int dense_limit = 1 << 20) : groups_(dense_limit) {}
  // The spectrum of a sample of n from column `column` (a deme of C chromosomes, n <= C) into
  // xi[0 .. n]: xi[k] = the sum over the table's rows of P(k | m, C, n), over the rows of class
  // cls alone when classes (one entry a row) is not null. Rows without a derived copy in the
  // deme are left out: they add to k = 0 alone.
  void project(const DemeTable &t, int column, int C, int n, const unsigned char *classes, int cls, double *xi);

 private:
  CountGroups groups_;
  std::vector<double> p_;
};

// The statistics of a sample of n with expected spectrum xi[0 .. n], on a locus of len bp;
// a_n = watterson_harmonic(n).
struct SampleStatistics {
  double pi = 0;                  // sum of xi[k] 2k(n - k)/(n(n - 1)), per bp
  double theta_w = 0;             // Watterson's: sum of xi[1 .. n - 1] / a_n, per bp
  double derived_per_genome = 0;  // derived alleles in two sampled chromosomes: 2 sum of xi[k] k / n
};
SampleStatistics sample_statistics(const double *xi, int n, double a_n, int len);
// a_n = sum of 1/i for i = 1 .. n - 1, the harmonic number of Watterson's estimator, to within a
// unit of the last place.
double watterson_harmonic(int n);

// ---- The tables OUTFILE.sfs.tsv and OUTFILE.sample.tsv ----
class SampleTables {
 public:
  // Tables of samples of n; with by_class, a class column after population and rows of every
  // class of effect, "all" last.
  SampleTables(int n, bool by_class);
  // Their header lines.
  void write_headers(FILE *sfs, FILE *sample) const;
  // Their rows of the current reporting generation, every shown deme; classes (one entry a
  // row) is read only by_class.
  void write_rows(FILE *sfs, FILE *sample, const RunParameters &params, const RunState &run,
                  const unsigned char *classes);

 private:
  int n_;
  bool by_class_;
  double a_n_;
  std::vector<double> xi_;
  SampleProjection projection_;
};

template <class Visit>
void CountGroups::visit_and_clear(Visit &&visit) {
  std::sort(seen_.begin(), seen_.end());
  for (const int m : seen_) {
    visit(m, tally_[m]);
    tally_[m] = 0;
  }
  seen_.clear();
  std::sort(large_.begin(), large_.end());
  for (std::size_t i = 0; i < large_.size();) {
    std::size_t end = i;
    while (end < large_.size() && large_[end] == large_[i]) ++end;
    visit(large_[i], static_cast<int>(end - i));
    i = end;
  }
  large_.clear();
}

#endif
