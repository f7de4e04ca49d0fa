// The draws of the genomes of a sample (--genomes N), all from the fast mode's counter-based
// stream with purposes of their own, so that they take nothing from the run's streams and do
// not depend on the order in which sites are visited or on the thread count:
//   a site's derived count in the sample of a population: row = the site's row, purpose
//   kGenomeCountPurpose | population;
//   which of the sample's chromosomes carry those copies: row = the site's row, purpose
//   kGenomePlacePurpose | population;
//   the positions of the sampled sites and their order: row 0, purpose kGenomeSitePurpose.
// The step word of the counter is the generation of the sample.
#ifndef BURDENSIM_OUTPUT_GENOME_SAMPLING_H
#define BURDENSIM_OUTPUT_GENOME_SAMPLING_H

#include <cstdint>
#include <vector>

#include "engine/fast/stream.h"

namespace fast {

constexpr std::uint32_t kGenomeCountPurpose = 0x47430000u;  // "GC"
constexpr std::uint32_t kGenomePlacePurpose = 0x47500000u;  // "GP"
constexpr std::uint32_t kGenomeSitePurpose = 0x47530000u;   // "GS"

// A whole number uniform on 0 .. n - 1 (n >= 1), exactly: Lemire's multiply-and-reject on
// 64 random bits (a rejected value takes another 64 bits).
std::uint64_t uniform_below(FastStream &stream, std::uint64_t n);

// A hypergeometric deviate: the derived copies among n chromosomes drawn without replacement
// from C, of which m are derived (0 <= m <= C, 0 <= n <= C). Inversion of the probabilities of
// sample_stats.h's hypergeometric (scratch holds n + 1 doubles) from the lowest count up, one
// uniform (another when rounding leaves one past the last count); no uniform when the count is
// certain (m = 0, m = C, n = 0 or n = C).
int hypergeometric(FastStream &stream, int m, int C, int n, double *scratch);

// Marks k of the n entries of chosen (0 <= k <= n) with 1 and the others with 0, every set of k
// equally likely: Floyd's selection of min(k, n - k) entries, one uniform_below a selected entry.
void choose_subset(FastStream &stream, int k, int n, unsigned char *chosen);

// The positions on 1 .. len of `sites` records, in increasing order: distinct, every set
// equally likely, when sites <= len; else every position sites / len times and sites % len
// distinct positions, drawn so, once more. Holds nothing beyond the positions.
std::vector<int> site_positions(FastStream &stream, int sites, int len);

// Puts a[0 .. n - 1] in a uniformly random order (Fisher and Yates, from the end).
void shuffle(FastStream &stream, int *a, int n);

}  // namespace fast

#endif
