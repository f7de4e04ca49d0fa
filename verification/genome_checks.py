"""Checks of the genomes of a sample (--genomes N, OUTFILE.vcf.gz and OUTFILE.individuals.tsv) against
what the population they were drawn from predicts.  The runs also have --sample 2N, whose tables give
the exact conditional expectations at the last generation.

Every check is conditional on the population at the present, so it needs no equilibrium: given the
population's counts, the sample's spectrum has the expectation of OUTFILE.sfs.tsv, the mean derived
alleles per individual the sample table's derived_per_genome, the variance of the individuals' derived
counts the sum over sites of 2p(1 - p) C/(C - 1) (one genome's variance with the correction of drawing
without replacement from C chromosomes: the unbiased heterozygosity, so pi x LEN of the sample table),
and the heterozygous individuals of a site with k derived copies among the 2N sampled chromosomes paired
at random k(2N - k)/(2N - 1) (Hardy-Weinberg in a finite sample).  Per replicate the difference between
what the files show and that expectation is formed; over replicates its mean must be within 3 SE of 0.
"""
import gzip

import numpy as np

import runs

# Replicates, locus and sample per mode.  The runs start at generation 0 (no burn-in is needed for
# conditional checks) at speed-up 1 and carry a few hundred deleterious sites at the end.
MODES = {
    "full": dict(individuals=100, length=400000, reps=160),
    "quick": dict(individuals=50, length=40000, reps=20),
}
S, H = -1e-3, 0.5
SFS_TABLE, SAMPLE_TABLE, INDIVIDUALS_TABLE = ".sfs.tsv", ".sample.tsv", ".individuals.tsv"
# The spectrum's counts checked, as ranges of k (the last up to 2N - 1).
SPECTRUM_BINS = ((1, 1), (2, 2), (3, 10), (11, None))


def run_sets(mode, mu, seed_base):
    """The run set of this module for the suite's mode ("full" or "quick")."""
    c = MODES[mode]
    n = c["individuals"]
    rs = runs.RunSet("genomes%d" % n, mu, S, H, c["length"], 0, 0, 1, 1, c["reps"], seed_base,
                     extra=["--genomes", str(n), "--sample", str(2 * n)],
                     tables=[SFS_TABLE, SAMPLE_TABLE, INDIVIDUALS_TABLE])
    rs.individuals = n
    return [rs]


def read_vcf(path, populations, n):
    """Per population, per record: the derived copies among its 2N sampled chromosomes and its
    heterozygous individuals."""
    counts = [[] for _ in range(populations)]
    het = [[] for _ in range(populations)]
    with gzip.open(path, "rt") as fh:
        for line in fh:
            if line.startswith("#"):
                continue
            gts = line.rstrip("\n").split("\t")[9:]
            for j in range(populations):
                block = gts[j * n:(j + 1) * n]
                derived = sum(g.count("1") for g in block)
                counts[j].append(derived)
                het[j].append(sum(1 for g in block if g in ("0|1", "1|0")))
    return [np.array(c) for c in counts], [np.array(h) for h in het]


def last_generation_rows(table, population):
    """The indices of the rows of a side table at its last generation for one population."""
    gens = np.array(table["generation"])
    pops = np.array(table["population"])
    return np.nonzero((gens == gens.max()) & (pops == population))[0]


def check(report, sets):
    for rs in sets:
        n = rs.individuals
        two_n = 2 * n
        grp = "11 genomes of %d individuals" % n
        names = {}  # check -> (observed, expected) per replicate
        for res in rs.results:
            sfs, sample, ind = (res["tables"][t] for t in (SFS_TABLE, SAMPLE_TABLE, INDIVIDUALS_TABLE))
            # the populations by name, in the order of the main table and of the VCF's samples
            populations = list(dict.fromkeys(ind["population"]))
            counts, het = read_vcf(res["path"] + ".vcf.gz", len(populations), n)
            derived = np.array(ind["derived_alleles"])
            pop_of = np.array(ind["population"])
            for j, name in enumerate(populations):
                rows = last_generation_rows(sfs, name)
                expected_xi = np.zeros(two_n + 1)
                expected_xi[np.array(sfs["count"])[rows].astype(int)] = np.array(sfs["expected_sites"])[rows]
                observed_xi = np.bincount(counts[j], minlength=two_n + 1)
                for lo, hi in SPECTRUM_BINS:
                    hi = two_n - 1 if hi is None else hi
                    key = "%s sample spectrum, %s derived copies" % (name, str(lo) if lo == hi else "%d..%d" % (lo, hi))
                    names.setdefault(key, []).append((observed_xi[lo:hi + 1].sum(), expected_xi[lo:hi + 1].sum()))
                srow = last_generation_rows(sample, name)[0]
                mine = derived[pop_of == name]
                names.setdefault("%s mean derived alleles per individual (derived_per_genome)" % name, []).append(
                    (mine.mean(), sample["derived_per_genome"][srow]))
                names.setdefault("%s variance of derived alleles per individual (pi x LEN)" % name, []).append(
                    (mine.var(ddof=1), sample["pi"][srow] * rs.length))
                k = counts[j]
                names.setdefault("%s heterozygous individuals, all sites (Hardy-Weinberg)" % name, []).append(
                    (het[j].sum(), (k * (two_n - k) / (two_n - 1.0)).sum()))
        for key, pairs in names.items():
            obs = np.array([p[0] for p in pairs], dtype=float)
            exp = np.array([p[1] for p in pairs], dtype=float)
            mean_diff, se = runs.mean_se(obs - exp)
            report.add(grp, key, exp.mean(), exp.mean() + mean_diff, se, fmt="%.5g")
