"""Replicate runs of the real burdensim binary and the parsing of their output tables."""
import concurrent.futures
import hashlib
import math
import os
import subprocess

import numpy as np

STAT_COLUMNS = ("pop0", "pop1", "pi0", "pi1", "theta0", "theta1", "addburd0", "addburd1")


class RunSet:
    """One parameter set, run for replicates seeds base+0 .. base+reps-1."""

    # Options of the binary's mode, the same for every set: [] for the reference mode,
    # ["--fast", "--threads", "1"] for the fast mode (one thread per replicate process).
    options = []

    def __init__(self, name, mu, s, h, length, burnin1, burnin2, k1, k2, reps, seed_base, demes=None,
                 cost_scale=1.0, extra=(), tables=()):
        """demes: the path of a demes model the runs follow instead of the built-in history;
        cost_scale: its segregating sites relative to the built-in history's (for scheduling only);
        extra: options of this set only (e.g. ["--sample", "20"]); tables: suffixes of the further
        tables the run writes beside OUT (e.g. ".sample.tsv"), read into results[r]["tables"]."""
        self.name = name
        self.extra, self.tables = list(extra), list(tables)
        self.mu, self.s, self.h, self.length = mu, s, h, length
        self.burnin1, self.burnin2, self.k1, self.k2 = burnin1, burnin2, k1, k2
        self.reps, self.seed_base = reps, seed_base
        self.demes, self.cost_scale = demes, cost_scale
        self.results = []

    def model_options(self):
        return [] if self.demes is None else ["--demes", self.demes]

    def args(self):
        return [repr(self.mu), repr(self.s), repr(self.h), str(self.length), str(self.burnin1),
                str(self.burnin2), str(self.k1), str(self.k2)]

    def seeds(self):
        return [self.seed_base + r for r in range(self.reps)]

    def command_line(self):
        model = "" if self.demes is None else "--demes " + os.path.basename(self.demes) + " "
        return ("burdensim " + "".join(o + " " for o in self.options + self.extra) + model + "--seed SEED " +
                " ".join(self.args()) + " OUT")

    def tag(self):
        """Names the outputs of these arguments (and of the model's text) in the work directory."""
        key = " ".join(self.options + self.extra + self.args())
        if self.demes is not None:
            with open(self.demes) as fh:
                key += "\n" + fh.read()
        return hashlib.sha1(key.encode()).hexdigest()[:10]

    def cost(self):
        """Rough relative cost (steps x sites) used only to schedule long runs first."""
        return self.cost_scale * self.length * self.mu * (self.burnin1 / self.k1 + 6000.0 + self.burnin2)

    # ---- derived arrays over replicates ----
    def gens(self):
        return sorted(self.results[0]["rows"].keys())

    def column(self, col, gens):
        """Array reps x len(gens) of one statistics column."""
        return np.array([[res["rows"][g][col] for g in gens] for res in self.results])

    def window_means(self, col, lo, hi):
        """Per-replicate mean of a column over the reporting generations lo..hi (the unit of
        replication: rows of one run are correlated, replicates are independent)."""
        gens = [g for g in self.gens() if lo <= g <= hi]
        return self.column(col, gens).mean(axis=1), gens


def parse_table(path):
    rows = {}
    hist = []
    with open(path) as fh:
        header = fh.readline().rstrip("\n").split("\t")
        idx = {name: i for i, name in enumerate(header)}
        for line in fh:
            line = line.rstrip("\n")
            if not line:
                break
            f = line.split("\t")
            rows[int(f[idx["absolute_gen"]])] = {c: float(f[idx[c]]) for c in STAT_COLUMNS if c in idx}
        # one column group per population shown (a demes model may show one, two or more)
        shown = len([name for name in header if name.startswith("pop")])
        if fh.readline().rstrip("\n") != "\t".join(["lower", "upper"] + ["pop%d" % j for j in range(shown)]):
            raise RuntimeError("no histogram block in " + path)
        for line in fh:
            f = line.split("\t")
            hist.append(tuple(float(v) for v in f[2:]))
    if len(hist) != 100:
        raise RuntimeError("histogram of %s has %d bins" % (path, len(hist)))
    return {"rows": rows, "hist": np.array(hist)}


def parse_columns(path):
    """A tab-separated table with one header line: column name -> list of values (numbers as floats,
    other text as it stands)."""
    def value(text):
        try:
            return float(text)
        except ValueError:
            return text
    with open(path) as fh:
        header = fh.readline().rstrip("\n").split("\t")
        rows = [line.rstrip("\n").split("\t") for line in fh if line.strip()]
    return {name: [value(r[i]) for r in rows] for i, name in enumerate(header)}


def _run_one(binary, rs, seed, workdir, reuse):
    out = os.path.join(workdir, "%s-%s-%d.tsv" % (rs.name, rs.tag(), seed))
    if not (reuse and os.path.exists(out)):
        cmd = [binary] + rs.options + rs.model_options() + rs.extra + ["--seed", str(seed)] + rs.args() + [out]
        proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            raise RuntimeError("%s exited with %d: %s" % (" ".join(cmd), proc.returncode, proc.stderr))
    res = parse_table(out)
    res["tables"] = {suffix: parse_columns(out + suffix) for suffix in rs.tables}
    res["seed"] = seed
    res["path"] = out  # the output's own path, beside which further files (a VCF) lie
    return res


def run_all(binary, runsets, workdir, jobs, reuse=False):
    """Runs every replicate of every set on a pool of `jobs` processes (threads waiting on the
    binary), longest sets first; fills rs.results in seed order."""
    os.makedirs(workdir, exist_ok=True)
    tasks = []
    for rs in sorted(runsets, key=lambda r: -r.cost()):
        for seed in rs.seeds():
            tasks.append((rs, seed))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futs = {pool.submit(_run_one, binary, rs, seed, workdir, reuse): (rs, seed) for rs, seed in tasks}
        done = {}
        for fut in concurrent.futures.as_completed(futs):
            done[futs[fut]] = fut.result()
    for rs in runsets:
        rs.results = [done[(rs, seed)] for seed in rs.seeds()]


def mean_se(values):
    v = np.asarray(values, dtype=float)
    return float(v.mean()), float(v.std(ddof=1) / math.sqrt(len(v)))


def ratio_se(num, den):
    """Ratio of means and its delta-method standard error over paired replicates."""
    num = np.asarray(num, dtype=float)
    den = np.asarray(den, dtype=float)
    n = len(num)
    r = num.mean() / den.mean()
    resid = num - r * den
    return float(r), float(resid.std(ddof=1) / math.sqrt(n) / den.mean())
