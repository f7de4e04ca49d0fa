// The genomes of a sample (--genomes N): at the last reporting generation, N diploid
// individuals of every shown population, drawn exactly for the model, written beside a regular
// OUTFILE as OUTFILE.vcf.gz (VCF 4.3, BGZF-compressed, with its index OUTFILE.vcf.gz.csi) and
// OUTFILE.individuals.tsv (the derived and deleterious alleles and the fitness of each
// individual).
//
// For each site and population the sample's derived count k is hypergeometric (2N of the
// population's C chromosomes, m of them derived), and the k copies sit on k of the 2N sampled
// chromosomes chosen uniformly; chromosomes 2i and 2i + 1 make individual i. Sites with a
// derived copy in the sample become records at uniformly drawn positions of 1 .. LEN, in
// increasing order, the sites in a uniformly random order over them. Every draw comes from the
// streams of genome_sampling.h. Each record's genotypes are made when it is written: what is
// held is a few counts per sampled site and per individual, never the genotypes of the sample.
//
// The files are written under temporary names in OUTFILE's folder and renamed when the run
// completes, so a file cut short never carries the final name.
#ifndef BURDENSIM_OUTPUT_GENOMES_H
#define BURDENSIM_OUTPUT_GENOMES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/run_state.h"
#include "model/parameters.h"

struct htsFile;

class Genomes {
 public:
  // The files params asks for: OUTFILE.vcf.gz and OUTFILE.individuals.tsv, or none.
  static std::vector<std::string> paths(const RunParameters &params);

  // The sample of params.genomes individuals of each population, drawn from the streams keyed
  // by key; the VCF is compressed on `threads` threads. Nothing is opened yet.
  Genomes(const RunParameters &params, std::uint64_t key, int threads);
  ~Genomes();  // removes the temporary files that were not renamed
  Genomes(const Genomes &) = delete;
  Genomes &operator=(const Genomes &) = delete;

  // Creates the temporary files beside OUTFILE and removes an earlier run's index (the run
  // claims the files of the other final names with its outputs). False, with the reason
  // ("cannot open 'PATH': ..."), when one cannot be made.
  bool open(std::string *problem);
  // Draws the sample from the table at generation run.gen and writes both files (the VCF with
  // its index), closing them. False, with the reason, when a write fails.
  bool write(const RunState &run, std::string *problem);
  // Gives the written files their final names. False, with the reason, when one cannot.
  bool publish(std::string *problem);

 private:
  struct File {
    std::string final_path, temp_path;
    int fd = -1;
  };
  bool write_vcf(const RunState &run, std::string *problem);
  bool write_individuals(const RunState &run, std::string *problem);
  void remove_temporaries();

  const RunParameters &params_;
  std::uint64_t key_;
  int threads_;
  File vcf_, index_, individuals_;
  htsFile *vcf_file_ = nullptr;
  std::FILE *individuals_file_ = nullptr;
  bool written_ = false;

  // Per sampled individual, in sample order (population by population), while the VCF is written.
  struct Individual {
    long long derived = 0, heterozygous = 0, homozygous = 0, deleterious = 0, deleterious_homozygous = 0;
    double log_fitness = 0;
  };
  std::vector<Individual> individuals_stats_;
};

#endif
