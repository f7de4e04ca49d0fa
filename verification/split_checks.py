"""The genome split of the workflow: a locus of 1 Mb run as four chunks of 250 kb with seeds of
their own and joined by workflow/scripts/combine.py, against one run of the whole 1 Mb, over
replicates.  Sites evolve independently, so both have the same distribution.  Runs in the fast
mode only (the reference mode would take minutes a run); verify.py builds the run sets with
run_sets and reports with check."""
import math
import os
import sys

import numpy as np

import runs

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "workflow", "scripts"))
import combine  # noqa: E402
import plan  # noqa: E402

LENGTH = 1000000
CHUNKS = 4
S, H = -1e-3, 0.5
# 10 generations a step throughout: the last row is that of generation 5900.
MODES = {"full": dict(reps=100, burnin1=100000), "quick": dict(reps=12, burnin1=20000)}
WHOLE_OFFSET = 500000  # the whole runs' seeds, apart from every chunk's


def run_sets(mode, mu, seed_base):
    """The one-run set and the chunk sets (chunk i of replicate r has the workflow's seed)."""
    cfg = MODES[mode]
    whole = runs.RunSet("split-whole", mu, S, H, LENGTH, cfg["burnin1"], 0, 10, 10, cfg["reps"],
                        seed_base + WHOLE_OFFSET)
    chunks = [runs.RunSet("split-chunk%d" % i, mu, S, H, LENGTH // CHUNKS, cfg["burnin1"], 0, 10, 10,
                          cfg["reps"], plan.chunk_seed(seed_base, 0, i)) for i in range(CHUNKS)]
    return [whole] + chunks


def joined(sets, workdir):
    """The chunks of each replicate joined by combine.py, parsed as runs.parse_table does."""
    out = []
    for r in range(sets[1].reps):
        pieces = [os.path.join(workdir, "%s-%s-%d.tsv" % (rs.name, rs.tag(), rs.seed_base + r))
                  for rs in sets[1:]]
        path = os.path.join(workdir, "split-joined-%s-%d.tsv" % (sets[1].tag(), r))
        combine.combine(pieces, path, sets[1].seed_base + r)
        out.append(runs.parse_table(path))
    return out


def check(report, sets, workdir, window):
    whole, reps = sets[0], joined(sets, workdir)
    last = whole.gens()[-1]
    gens = [g for g in whole.gens() if window[0] <= g <= window[1]]
    group = "10 genome split"
    for col, lo, hi in (("pi0", *window), ("theta0", *window), ("addburd0", *window),
                        ("pi1", last, last), ("addburd1", last, last)):
        where = gens if lo < hi else [last]
        one, one_se = runs.mean_se(whole.window_means(col, lo, hi)[0])
        split, split_se = runs.mean_se([np.mean([res["rows"][g][col] for g in where]) for res in reps])
        what = "generations %d..%d" % (lo, hi) if lo < hi else "generation %d" % last
        report.add(group, "%s, %s: %d x %d kb joined vs one run of %d kb (s = %g, h = %g)"
                   % (col, what, CHUNKS, LENGTH // CHUNKS // 1000, LENGTH // 1000, S, H),
                   one, split, math.sqrt(one_se ** 2 + split_se ** 2), fmt="%.5g")
    report.notes.append(
        "Genome split: the prediction column is the mean of %d one-run replicates of %d bp, the "
        "simulated one that of as many replicates joined from %d chunks by workflow/scripts/"
        "combine.py (each chunk with seed base + r + 2^20 i); the SE is that of their difference."
        % (whole.reps, LENGTH, CHUNKS))
