"""What one parameter set of a sweep asks of a machine or a cluster: the loci its runs are split
into, the seed of each piece, and the memory a run needs.

A set gives its locus as `len: LEN` (one run of LEN bp), or splits it into runs of their own:

    loci: [250000, 250000, 100000]          lengths, each locus a contig of its own
    loci: regions.bed                       the regions of a BED file (chrom, start, end; 0-based)
    genome: {length: 1000000, chunk: 250000}  one contig cut into chunks (the last one shorter)

Chunk i of replicate r runs with seed base_seed + r + SEED_STRIDE * i: chunk 0 has the seed of
an unsplit run, and the seeds of a sweep stay distinct (in their low 32 bits too, which the
reference mode uses) while replicates < SEED_STRIDE and chunks <= MAX_CHUNKS.
"""

import math
import re

SEED_STRIDE = 1 << 20
MAX_CHUNKS = 1 << 12
MAX_LENGTH = 2147483647  # LEN is an int

# The model the run follows unless a set says otherwise: two demes of at most 28948 chromosomes.
DEFAULT_DEMES = 2
DEFAULT_CHROMOSOMES = 28948


class PlanError(ValueError):
    pass


class Locus:
    """One run's piece of a set: its contig, its start and end (0-based, end excluded)."""

    def __init__(self, chrom, start, end):
        self.chrom, self.start, self.end = chrom, start, end

    @property
    def length(self):
        return self.end - self.start

    def __eq__(self, other):
        return (self.chrom, self.start, self.end) == (other.chrom, other.start, other.end)

    def __repr__(self):
        return "Locus(%r, %d, %d)" % (self.chrom, self.start, self.end)


def whole_number(value, what, least=1):
    """`value` as an int of at least `least` (YAML's int, or the same as text)."""
    text = str(value).strip()
    if isinstance(value, bool) or not re.fullmatch(r"\d+", text):
        raise PlanError("%s must be a whole number, not %r" % (what, value))
    number = int(text)
    if not least <= number <= MAX_LENGTH:
        raise PlanError("%s must be %d to %d, not %d" % (what, least, MAX_LENGTH, number))
    return number


def read_bed(path):
    """The regions of a BED file: chrom, start and end of each line (further fields ignored);
    blank lines and `#`, `track` and `browser` lines are skipped."""
    regions = []
    try:
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, start=1):
                fields = line.split()
                if not fields or fields[0].startswith("#") or fields[0] in ("track", "browser"):
                    continue
                where = "%s: line %d" % (path, n)
                if len(fields) < 3:
                    raise PlanError("%s: a region needs chrom, start and end" % where)
                start = whole_number(fields[1], where + ": start", least=0)
                end = whole_number(fields[2], where + ": end", least=0)
                if end <= start:
                    raise PlanError("%s: the region ends at %d, not after its start %d"
                                    % (where, end, start))
                regions.append(Locus(fields[0], start, end))
    except OSError as e:
        raise PlanError("cannot read the BED file %r: %s" % (path, e.strerror)) from None
    if not regions:
        raise PlanError("the BED file %r holds no region" % path)
    return regions


def loci_of(values):
    """The loci of a parameter set (see the module's text), or None for a set of one `len`."""
    given = [k for k in ("len", "loci", "genome") if k in values]
    if len(given) != 1:
        raise PlanError("give one of len, loci and genome, not %s"
                        % (" and ".join(given) if given else "none"))
    if "len" in values:
        return None
    if "loci" in values:
        given = values["loci"]
        if isinstance(given, str):
            loci = read_bed(given)
        elif isinstance(given, list) and given:
            loci = [Locus("locus%d" % i, 0, whole_number(v, "loci: length %d" % (i + 1)))
                    for i, v in enumerate(given)]
        else:
            raise PlanError("loci must be a list of lengths or the path of a BED file")
    else:
        given = values["genome"]
        if not isinstance(given, dict) or sorted(given) != ["chunk", "length"]:
            raise PlanError("genome must be {length: L, chunk: C}")
        length = whole_number(given["length"], "genome: length")
        chunk = whole_number(given["chunk"], "genome: chunk")
        loci = [Locus("genome", start, min(start + chunk, length))
                for start in range(0, length, chunk)]
    if len(loci) > MAX_CHUNKS:
        raise PlanError("%d loci: at most %d (their seeds would repeat)" % (len(loci), MAX_CHUNKS))
    return loci


def chunk_seed(base_seed, rep, index):
    """The seed of chunk `index` of replicate `rep`."""
    if not 0 <= rep < SEED_STRIDE:
        raise PlanError("replicate %d: at most %d replicates of a split set" % (rep, SEED_STRIDE))
    return base_seed + rep + SEED_STRIDE * index


def expected_rows(length, mu, demes=DEFAULT_DEMES, chromosomes=DEFAULT_CHROMOSOMES):
    """The sites a run's table holds at most, about: every deme's neutral segregating sites,
    2 N mu LEN (ln N + 0.58) for N chromosomes (selection only lowers it)."""
    theta = 2.0 * chromosomes * mu * length
    return demes * theta * (math.log(chromosomes) + 0.58)


# A job's memory beside the run's table, in MB: the program (5 MB measured on Debian 12, 13 MB
# in the fast mode) and the Snakemake process that runs the rule inside a cluster job (45 MB),
# with room to spare; and a thread's in the fast mode.
BASE_MB = 160
THREAD_MB = 8


def mem_mb(length, mu, fast_threads=0, dfe=False, demes=DEFAULT_DEMES,
           chromosomes=DEFAULT_CHROMOSOMES):
    """The memory to ask for one run, in MB: its table (12 bytes a row with two demes, 4 more a
    deme, 8 more with per-site coefficients) twice over, since it grows by doubling, with a
    margin of half again for a run above the expectation, and the program and its threads."""
    row_bytes = 4 * (demes + 1) + (8 if dfe else 0)
    table = 2.0 * 1.5 * expected_rows(length, mu, demes, chromosomes) * row_bytes
    return int(math.ceil(BASE_MB + THREAD_MB * fast_threads + table / 2**20))
