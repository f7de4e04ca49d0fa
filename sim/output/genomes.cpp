#include "output/genomes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/hfile.h>
#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "output/effect_classes.h"
#include "output/format.h"
#include "output/genome_sampling.h"
#include "output/provenance.h"

namespace {

constexpr const char *kVcfSuffix = ".vcf.gz";
constexpr const char *kIndexSuffix = ".csi";
constexpr const char *kIndividualsSuffix = ".individuals.tsv";
constexpr const char *kContig = "locus";
// The placeholder alleles: REF stands for the ancestral allele, ALT for the derived one.
constexpr const char *kAlleles = "A,C";
constexpr int kCsiMinShift = 14;  // bins of 16 kb, the usual choice of bcftools index

std::string describe_errno(const std::string &what, const std::string &path) {
  const int e = errno;
  return std::string("cannot ") + what + " '" + path + "': " + (e != 0 ? std::strerror(e) : "write failed");
}

// The class of effect as the classes table names it, with the "=" of ">=100" percent-encoded
// as VCF 4.3 asks of INFO values.
const char *vcf_class_name(int c) { return c == kDeleteriousClasses - 1 ? ">%3D100" : effect_class_name(c); }

// The dominance coefficient of row i: its own when the table keeps one, else the run's H.
inline double row_dominance(const RunParameters &params, const DemeTable &t, int i) {
  return t.dom != nullptr ? t.dom[i] : params.dom;
}

// ln of a genotype's fitness 1 + x: -inf for a lethal genotype.
inline double log_fitness_term(double x) { return 1.0 + x > 0 ? std::log1p(x) : -INFINITY; }

}  // namespace

std::vector<std::string> Genomes::paths(const RunParameters &params) {
  if (params.genomes <= 0) return {};
  return {params.outfile + kVcfSuffix, params.outfile + kIndividualsSuffix};
}

Genomes::Genomes(const RunParameters &params, std::uint64_t key, int threads)
    : params_(params), key_(key), threads_(threads) {
  vcf_.final_path = params.outfile + kVcfSuffix;
  index_.final_path = vcf_.final_path + kIndexSuffix;
  individuals_.final_path = params.outfile + kIndividualsSuffix;
}

Genomes::~Genomes() {
  if (vcf_file_ != nullptr) hts_close(vcf_file_);
  if (individuals_file_ != nullptr) std::fclose(individuals_file_);
  remove_temporaries();
}

void Genomes::remove_temporaries() {
  for (File *f : {&vcf_, &index_, &individuals_}) {
    if (!f->temp_path.empty()) ::unlink(f->temp_path.c_str());
    f->temp_path.clear();
  }
}

bool Genomes::open(std::string *problem) {
  // Temporary names that no other file has (created exclusively), readable as the final
  // files would be under the process's umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (File *f : {&vcf_, &index_, &individuals_}) {
    std::string name = f->final_path + ".XXXXXX";
    const int fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) {
      *problem = describe_errno("open", f->final_path);
      return false;
    }
    f->temp_path = name;
    ::fchmod(fd, 0666 & ~mask);
    f->fd = fd;
  }
  // An earlier run's index would stand beside this run's VCF as if it described it.
  ::unlink(index_.final_path.c_str());
  // htslib writes the index itself, by name, when the VCF is done.
  ::close(index_.fd);
  index_.fd = -1;
  hFILE *h = hdopen(vcf_.fd, "w");
  if (h != nullptr) vcf_file_ = hts_hopen(h, vcf_.final_path.c_str(), "wz");
  if (vcf_file_ == nullptr) {
    *problem = describe_errno("open", vcf_.final_path);
    if (h != nullptr) hclose_abruptly(h); else ::close(vcf_.fd);
    vcf_.fd = -1;
    return false;
  }
  vcf_.fd = -1;  // the stream owns it
  if (threads_ > 1) hts_set_threads(vcf_file_, threads_);
  individuals_file_ = ::fdopen(individuals_.fd, "w");
  if (individuals_file_ == nullptr) {
    *problem = describe_errno("open", individuals_.final_path);
    return false;
  }
  individuals_.fd = -1;
  return true;
}

bool Genomes::write(const RunState &run, std::string *problem) {
  if (!write_vcf(run, problem)) return false;
  if (!write_individuals(run, problem)) return false;
  written_ = true;
  return true;
}

bool Genomes::write_vcf(const RunState &run, std::string *problem) {
  const History &history = *run.history;
  const std::vector<int> &shown = history.shown();
  const int populations = static_cast<int>(shown.size());
  const int N = params_.genomes, n = 2 * N;
  const DemeTable &t = run.table;
  const std::uint32_t gen = static_cast<std::uint32_t>(run.gen);

  // The sample's derived count of every site in every population; the sites with a derived
  // copy somewhere in the sample are kept, in row order, with their counts.
  std::vector<double> scratch(static_cast<std::size_t>(n) + 1);
  std::vector<int> kept, counts, k(static_cast<std::size_t>(populations));
  for (int i = 0; i < t.rows; ++i) {
    const int *row = t.row(i);
    bool any = false;
    for (int j = 0; j < populations; ++j) {
      fast::FastStream stream(key_, static_cast<std::uint32_t>(i), gen,
                              fast::kGenomeCountPurpose | static_cast<std::uint32_t>(j));
      k[j] = fast::hypergeometric(stream, row[shown[j]], run.step.size[shown[j]], n, scratch.data());
      any = any || k[j] > 0;
    }
    if (any) {
      kept.push_back(i);
      counts.insert(counts.end(), k.begin(), k.end());
    }
  }
  const int records = static_cast<int>(kept.size());
  fast::FastStream site_stream(key_, 0, gen, fast::kGenomeSitePurpose);
  const std::vector<int> positions = fast::site_positions(site_stream, records, params_.len);
  std::vector<int> order(static_cast<std::size_t>(records));
  std::iota(order.begin(), order.end(), 0);
  fast::shuffle(site_stream, order.data(), records);

  // The header: what every field means, the populations' order and how positions were drawn.
  bcf_hdr_t *hdr = bcf_hdr_init("w");
  bcf_hdr_set_version(hdr, "VCFv4.3");
  std::string names;
  for (int j = 0; j < populations; ++j) names += (j ? "," : "") + history.name(shown[j]);
  const std::string lines[] = {
      std::string("##source=burdensim ") + program_version(),
      "##burdensim_generation=" + std::to_string(run.gen),
      "##burdensim_seed=" + std::to_string(run.seed),
      "##burdensim_populations=" + names,
      "##burdensim_sample=" + std::to_string(N) +
          " diploid individuals of each population, in the order above, named POPULATION_i; individual i "
          "carries chromosomes 2i and 2i+1 of the population's sample of " + std::to_string(n) +
          " drawn without replacement",
      "##burdensim_positions=sites have no positions in the model: the " + std::to_string(records) +
          " sites with a derived copy in the sample have positions drawn uniformly on 1.." +
          std::to_string(params_.len) +
          (records <= params_.len ? ", all distinct"
                                  : "; there are more sites than positions, so every position holds " +
                                        std::to_string(records / params_.len) + " or " +
                                        std::to_string(records / params_.len + 1) + " records"),
      "##burdensim_alleles=REF and ALT are placeholders: REF (A) stands for the ancestral allele, ALT (C) for "
      "the derived allele",
      std::string("##contig=<ID=") + kContig + ",length=" + std::to_string(params_.len) + ">",
      "##INFO=<ID=S,Number=1,Type=Float,Description=\"Selection coefficient of the derived allele per "
      "generation: homozygote fitness 1+S\">",
      "##INFO=<ID=H,Number=1,Type=Float,Description=\"Dominance coefficient: heterozygote fitness 1+H*S\">",
      "##INFO=<ID=CLASS,Number=1,Type=String,Description=\"Class of effect as in the classes table: 2N|S| <1, "
      "1-10, 10-100 or >%3D100 (>=100 with its equals sign percent-encoded) for S < 0, else neutral or "
      "beneficial\">",
      "##INFO=<ID=ORIGIN,Number=1,Type=Integer,Description=\"Generation in which the site arose\">",
      "##INFO=<ID=POPDC,Number=" + std::to_string(populations) +
          ",Type=Integer,Description=\"Derived copies in each population at the sample's generation, in the "
          "order of burdensim_populations\">",
      "##INFO=<ID=POPN,Number=" + std::to_string(populations) +
          ",Type=Integer,Description=\"Chromosomes of each population at the sample's generation (its size "
          "divided by the speed-up factor), of which POPDC carry the derived allele\">",
      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Phased genotype: 0 ancestral, 1 derived\">",
  };
  for (const std::string &line : lines) bcf_hdr_append(hdr, line.c_str());
  for (int j = 0; j < populations; ++j)
    for (int i = 0; i < N; ++i) bcf_hdr_add_sample(hdr, (history.name(shown[j]) + "_" + std::to_string(i)).c_str());
  bool ok = bcf_hdr_sync(hdr) == 0 && bcf_hdr_write(vcf_file_, hdr) == 0 &&
            bcf_idx_init(vcf_file_, hdr, kCsiMinShift, index_.temp_path.c_str()) == 0;
  individuals_stats_.assign(static_cast<std::size_t>(populations) * N, Individual());
  // Each record is formatted here, as htslib's vcf_write would format it (its fields in the
  // header's order, floats as %g of their single-precision value), and goes to the BGZF stream
  // with its entry in the index, as vcf_write would make them.
  BGZF *bgzf = vcf_file_->fp.bgzf;
  // The contig's name goes into the index with its first record, as vcf_write puts it there (an
  // index of no record names none).
  int tid = -1;
  std::string line;
  // A population's genotypes where the sample has no derived copy: 0|0 for every individual.
  std::string ancestral;
  for (int c = 0; c < N; ++c) ancestral += "0|0\t";
  std::vector<unsigned char> chosen(static_cast<std::size_t>(n));
  const double two_n = 2.0 * history.ancestral();
  for (int r = 0; ok && r < records; ++r) {
    const int site = order[r], i = kept[site];
    const int *row = t.row(i);
    const double s = row_coefficient(t, i, params_.s), h = row_dominance(params_, t, i);
    const double het_term = log_fitness_term(h * s), hom_term = log_fitness_term(s);
    const bool deleterious = s < 0;
    char fixed[256];
    std::snprintf(fixed, sizeof fixed, "%s\t%d\t.\tA\tC\t.\t.\tS=%g;H=%g;CLASS=%s;ORIGIN=%d;POPDC=", kContig,
                  positions[r], static_cast<double>(static_cast<float>(s)),
                  static_cast<double>(static_cast<float>(h)), vcf_class_name(site_class(s, two_n)),
                  row[t.width - 1]);
    line = fixed;
    for (int j = 0; j < populations; ++j) line += (j ? "," : "") + std::to_string(row[shown[j]]);
    line += ";POPN=";
    for (int j = 0; j < populations; ++j) line += (j ? "," : "") + std::to_string(run.step.size[shown[j]]);
    line += "\tGT\t";
    for (int j = 0; j < populations; ++j) {
      const int kj = counts[static_cast<std::size_t>(site) * populations + j];
      if (kj == 0) {
        line += ancestral;
        continue;
      }
      fast::FastStream stream(key_, static_cast<std::uint32_t>(i), gen,
                              fast::kGenomePlacePurpose | static_cast<std::uint32_t>(j));
      fast::choose_subset(stream, kj, n, chosen.data());
      Individual *ind = individuals_stats_.data() + static_cast<std::size_t>(j) * N;
      const std::size_t start = line.size();
      line += ancestral;
      char *g = &line[start];
      for (int c = 0; c < N; ++c) {
        const int a = chosen[2 * c], b = chosen[2 * c + 1];
        const int alleles = a + b;
        if (alleles == 0) continue;
        g[4 * c] = static_cast<char>('0' + a);
        g[4 * c + 2] = static_cast<char>('0' + b);
        Individual &x = ind[c];
        x.derived += alleles;
        if (alleles == 1) {
          ++x.heterozygous;
          x.log_fitness += het_term;
        } else {
          ++x.homozygous;
          x.log_fitness += hom_term;
        }
        if (deleterious) {
          x.deleterious += alleles;
          if (alleles == 2) ++x.deleterious_homozygous;
        }
      }
    }
    line.back() = '\n';
    const hts_pos_t pos0 = positions[r] - 1;
    if (tid < 0 && (tid = hts_idx_tbi_name(vcf_file_->idx, 0, kContig)) < 0) {
      ok = false;
      break;
    }
    // The index takes the offset just past the record: a chunk runs from the previous record's.
    ok = bgzf_flush_try(bgzf, static_cast<ssize_t>(line.size())) == 0 &&
         bgzf_write(bgzf, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
         hts_idx_push(vcf_file_->idx, tid, pos0, pos0 + 1, bgzf_tell(bgzf), 1) == 0;
  }
  // The reason is taken where the first write failed: closing may change errno.
  if (ok) ok = bcf_idx_save(vcf_file_) == 0;
  if (!ok) *problem = describe_errno("write", vcf_.final_path);
  errno = 0;
  const int closed = hts_close(vcf_file_);
  vcf_file_ = nullptr;
  bcf_hdr_destroy(hdr);
  if (ok && closed != 0) {
    *problem = describe_errno("write", vcf_.final_path);
    ok = false;
  }
  return ok;
}

bool Genomes::write_individuals(const RunState &run, std::string *problem) {
  const std::vector<int> &shown = run.history->shown();
  FILE *out = individuals_file_;
  std::fputs("individual\tpopulation\tderived_alleles\theterozygous\thomozygous\tdeleterious_alleles\t"
             "deleterious_homozygous\tlog_fitness\n",
             out);
  const int N = params_.genomes;
  for (std::size_t j = 0; j < shown.size(); ++j) {
    const std::string &name = run.history->name(shown[j]);
    for (int i = 0; i < N; ++i) {
      const Individual &x = individuals_stats_[j * N + i];
      std::fprintf(out, "%s_%d\t%s\t%lld\t%lld\t%lld\t%lld\t%lld\t", name.c_str(), i, name.c_str(), x.derived,
                   x.heterozygous, x.homozygous, x.deleterious, x.deleterious_homozygous);
      print_number(out, x.log_fitness);
      std::fputc('\n', out);
    }
  }
  individuals_stats_ = std::vector<Individual>();
  errno = 0;
  const bool ok = std::fflush(out) == 0 && !std::ferror(out);
  if (!ok) *problem = describe_errno("write", individuals_.final_path);
  const int closed = std::fclose(out);
  individuals_file_ = nullptr;
  if (ok && closed != 0) {
    *problem = describe_errno("write", individuals_.final_path);
    return false;
  }
  return ok;
}

bool Genomes::publish(std::string *problem) {
  if (!written_) return true;
  // The VCF first, then its index: an index never stands beside a VCF it does not describe
  // for longer than the two renames.
  for (File *f : {&vcf_, &index_, &individuals_}) {
    if (::rename(f->temp_path.c_str(), f->final_path.c_str()) != 0) {
      *problem = describe_errno("rename '" + f->temp_path + "' to", f->final_path);
      return false;
    }
    f->temp_path.clear();
  }
  return true;
}
