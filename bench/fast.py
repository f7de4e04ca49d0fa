#!/usr/bin/env python3
"""Fast-mode benchmark: the fast mode against a plain numpy script of the same model, on one and
more threads, and a locus the size of a chromosome.

Usage: fast.py PATH/TO/burdensim [--reps N] [--seed N] [--reference] [--chromosome] [--no-genomes]
              [--checkpoint]

The parameter set is a 1 Mb neutral locus, about 15,000 segregating sites at the end:
    burdensim --fast --threads T --seed N 1.5e-8 0 0.5 1000000 100000 10000 10 1 OUT
Each repetition (BENCH_REPS, default 3; --reps) runs the numpy peer (bench/numpy_peer.py, Debian's
python3-numpy) once and then the fast mode with each thread count T of 1, 2, 4 and 8 that the
allowed processors reach, so that a change of load touches all alike; each cell is the median
wall time. Targets: one thread at least 5 times the numpy peer, eight threads at least 25 times.
The fast mode's outputs must be byte-identical whatever the thread count. In the same repetitions,
interleaved: a 10 Mb neutral locus on 1 and 8 threads; a gamma DFE run (--dfe
gamma:-0.01314833,0.186) against its fixed-s twin (S -0.01314833) and the neutral set; and an island
model (two demes of 5000 exchanging migrants at 0.001) against its single-deme twin (one deme of
10000), on 1 thread. Each is given per run and per draw (the run's time over its mean segregating
sites times its demes), the targets being at most 1.25 times the twin. --reference adds one
run of the reference mode (several minutes). --chromosome adds one run of a 250 Mb neutral locus
with the same other parameters on all allowed processors: its wall time, peak memory and rows at
the end. Then DFE runs with a dominance per site against the gamma DFE of the command line, on the same
locus, 1 and 4 threads, interleaved: --dfe neutral:0.3,gamma:-0.0131,0.186 (H 0.5), a file of the
same mixture whose rows keep their own h, all 0.5 by breaks (the same model and bytes: the cost of
the per-site h alone; target: at most 10 % slower), and one with h by |s| (0.45, 0.2, 0.05, 0 at
breaks 0.001, 0.01, 0.1; another model, with more segregating sites: reported per site too).
--dfe-only runs these alone. Unless --no-genomes, the genomes of 1000 individuals of each
population (--genomes 1000) on a 10 Mb neutral locus are timed against the same run without, on
min(8, allowed processors) threads, interleaved, BENCH_REPS times (medians): writing them may cost
at most 25 % of the run's time, and the table and standard output must be those of the run without.
The peak memory of both is printed.
--checkpoint adds one run of a 100 Mb neutral locus on all allowed processors that saves
its state at generation -10000 (--save-state, --stop-at), when its table is largest: the seconds
the state took to write (the record's state.last_written), its bytes, and its bytes beyond the
table's rows (12 a row); targets: under a second, and at most 16 KB beyond the rows (the identity,
the stream and the output table written so far).
The exit status is 1 when a target is missed or outputs differ. Timings mean little on a
loaded machine: the load average is printed beside them.
"""
import argparse
import hashlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

PARAMS = ["1.5e-8", "0", "0.5", "1000000", "100000", "10000", "10", "1"]
CHROMOSOME = ["1.5e-8", "0", "0.5", "250000000", "100000", "10000", "10", "1"]
CHECKPOINTED = ["1.5e-8", "0", "0.5", "100000000", "100000", "10000", "10", "1"]
STATE_SECONDS, STATE_EXTRA_BYTES = 1.0, 16384
PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "numpy_peer.py")
TARGET_ONE, TARGET_EIGHT = 5.0, 25.0
GENOMES_SET = ["1.5e-8", "0", "0.5", "10000000", "100000", "10000", "10", "1"]
GENOMES, GENOMES_TARGET = "1000", 0.25
DFE_GAMMA = ["--dfe", "neutral:0.3,gamma:-0.0131,0.186"]
DFE_FILE = """description: the gamma DFE of the benchmark with h by effect size
citations: [https://doi.org/10.1086/726736]
components:
  - {proportion: 0.3, distribution: {type: fixed, value: 0}, dominance: 0.5}
  - proportion: 0.7
    distribution: {type: gamma, mean: -0.0131, shape: 0.186}
    dominance: {breaks: [0.001, 0.01, 0.1], values: %s}
"""
SAME_H, VARYING_H = "[0.5, 0.5, 0.5, 0.5]", "[0.45, 0.2, 0.05, 0.0]"
TARGET_DFE = 1.10
TEN_MB = ["1.5e-8", "0", "0.5", "10000000", "100000", "10000", "10", "1"]
GAMMA_DFE = ["--dfe", "gamma:-0.01314833,0.186"]
FIXED_TWIN = ["1.5e-8", "-0.01314833", "0.5", "1000000", "100000", "10000", "10", "1"]
ISLANDS = """description: Two islands of 5000 individuals exchanging migrants at 0.001 per generation.
time_units: generations
demes:
  - name: A
    epochs: [{start_size: 5000}]
  - name: B
    epochs: [{start_size: 5000}]
migrations:
  - {demes: [A, B], rate: 0.001}
"""
ONE_DEME = """description: One deme of 10000 individuals, the island model's twin.
time_units: generations
demes:
  - name: A
    epochs: [{start_size: 10000}]
"""
TARGET_TWIN = 1.25


def mean_sites(workdir):
    """The mean of segmuts over the table's statistics rows."""
    with open(os.path.join(workdir, "out.tsv")) as fh:
        header = fh.readline().rstrip("\n").split("\t")
        col = header.index("segmuts")
        values = []
        for line in fh:
            if not line.strip():
                break
            values.append(float(line.split("\t")[col]))
    return statistics.mean(values)


def twin_runs(binary, seed, workdir):
    """The runs compared with a twin, each as (name, command, demes)."""
    islands, one = os.path.join(workdir, "islands.yaml"), os.path.join(workdir, "one_deme.yaml")
    for path, text in ((islands, ISLANDS), (one, ONE_DEME)):
        with open(path, "w") as fh:
            fh.write(text)
    fast1 = [binary, "--fast", "--threads", "1"] + seed
    return [("gamma DFE", fast1 + GAMMA_DFE + PARAMS, 1), ("fixed-s twin", fast1 + FIXED_TWIN, 1),
            ("neutral set", fast1 + PARAMS, 1),
            ("island model", fast1 + ["--demes", islands] + PARAMS, 2),
            ("single-deme twin", fast1 + ["--demes", one] + PARAMS, 1)]


def report_twins(times, sites, demes, failures):
    """Each run against its twin, per run and per draw."""
    print()
    print("| run | seconds | sites (mean) | ns per site, deme and step | vs twin per run | vs twin per draw | target |")
    print("|---|---|---|---|---|---|---|")
    twin_of = {"gamma DFE": "fixed-s twin", "island model": "single-deme twin"}
    steps = 25921  # the steps of the parameter set: 9000 at speed-up 10, then 15921 at 1
    for name in times:
        secs = statistics.median(times[name])
        per_draw = secs / (sites[name] * demes[name] * steps)
        cells = ["%.2f" % secs, "%.0f" % sites[name], "%.1f" % (per_draw * 1e9)]
        if name in twin_of:
            twin = twin_of[name]
            t_secs = statistics.median(times[twin])
            t_draw = t_secs / (sites[twin] * demes[twin] * steps)
            run_ratio, draw_ratio = secs / t_secs, per_draw / t_draw
            ok = draw_ratio <= TARGET_TWIN
            if not ok:
                failures.append("%s: %.2fx its twin per draw, target %.2fx" % (name, draw_ratio, TARGET_TWIN))
            cells += ["%.2fx" % run_ratio, "%.2fx" % draw_ratio,
                      "%.2fx per draw %s; per run %s" % (TARGET_TWIN, "ok" if ok else "MISSED",
                                                         "ok" if run_ratio <= TARGET_TWIN else "missed")]
        else:
            cells += ["", "", ""]
        print("| %s | %s |" % (name, " | ".join(cells)))
    if "gamma DFE" in times:
        print("(the DFE keeps many nearly neutral sites, the fixed-s twin few: per run the two tables differ;"
              " the neutral set is beside them)")


def dfe_bench(binary, seed, reps, threads, workdir, failures):
    """The per-site-h DFE runs against the gamma DFE run: median wall times, their ratios, and
    the segregating sites at the end."""
    files = {}
    for name, values in (("same", SAME_H), ("varying", VARYING_H)):
        files[name] = os.path.join(workdir, "per_site_h_%s.yaml" % name)
        with open(files[name], "w") as f:
            f.write(DFE_FILE % values)
    no_h = PARAMS[:2] + ["0"] + PARAMS[3:]
    runs = (("gamma:, H 0.5", DFE_GAMMA + PARAMS), ("file, own h all 0.5", ["--dfe", files["same"]] + no_h),
            ("file, own h by |s|", ["--dfe", files["varying"]] + no_h))
    print()
    print("| DFE run | threads | seconds | vs gamma | rows at the end | vs gamma per row | target |")
    print("|---|---|---|---|---|---|---|")
    for t in threads:
        base = [binary, "--fast", "--threads", str(t)] + seed
        times, rows = {}, {}
        for _ in range(reps):
            for name, args in runs:
                times.setdefault(name, []).append(run_once(base + args, workdir)[0])
                rows[name] = int(last_rows(workdir))
        g = statistics.median(times[runs[0][0]])
        for i, (name, _) in enumerate(runs):
            secs = statistics.median(times[name])
            per_row = (secs / rows[name]) / (g / rows[runs[0][0]])
            target = ""
            if i == 1:
                ok = secs <= TARGET_DFE * g
                if not ok:
                    failures.append("DFE run with a per-site h on %d thread(s): %.2fx the gamma DFE run" % (t, secs / g))
                if rows[name] != rows[runs[0][0]]:  # the same model and draws (the h column differs)
                    failures.append("the per-site h of 0.5 changed the gamma DFE run's sites")
                target = "%.2fx %s" % (TARGET_DFE, "ok" if ok else "MISSED")
            print("| %s | %d | %.2f | %.2fx | %d | %.2fx | %s |" % (name, t, secs, secs / g, rows[name], per_row, target))


def run_once(command, workdir):
    """One run; returns (wall seconds, peak resident KB, digest of its table and standard output)."""
    out_path = os.path.join(workdir, "out.tsv")
    stdout_path = os.path.join(workdir, "stdout")
    with open(stdout_path, "wb") as stdout:
        start = time.perf_counter()
        proc = subprocess.Popen(command + [out_path], stdout=stdout, cwd=workdir)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed with status %d" % (" ".join(command), status))
    digest = hashlib.sha256()
    for path in (out_path, stdout_path):
        with open(path, "rb") as fh:
            digest.update(fh.read())
    return seconds, usage.ru_maxrss, digest.hexdigest()


def last_rows(workdir):
    """segmuts of the table's last statistics row."""
    rows = None
    with open(os.path.join(workdir, "out.tsv")) as fh:
        header = fh.readline().rstrip("\n").split("\t")
        for line in fh:
            if not line.strip():
                break
            rows = line.split("\t")[header.index("segmuts")]
    return rows


def checkpoint_cost(binary, seed, cores, workdir):
    """Saves the state of the 100 Mb locus at generation -10000; prints its cost, returns failures."""
    state = os.path.join(workdir, "state")
    command = [binary, "--fast", "--threads", str(cores), "--save-state", state, "--stop-at", "-10000"]
    print()
    print("checkpoint: %s %s OUT" % (" ".join(command[:5] + ["STATE"] + command[6:] + seed), " ".join(CHECKPOINTED)),
          flush=True)
    run_once(command + seed + CHECKPOINTED, workdir)
    with open(os.path.join(workdir, "out.tsv.json")) as fh:
        written = json.load(fh)["state"]["last_written"]
    rows = int(last_rows(workdir))
    size = os.path.getsize(state)
    extra = size - 12 * rows
    print("checkpoint: %d rows (%.1f MB); the state took %.3f s to write and is %d bytes, %d beyond the rows"
          % (rows, rows * 12 / 1e6, written["seconds"], size, extra))
    failures = []
    if written["seconds"] >= STATE_SECONDS:
        failures.append("the state took %.2f s to write, target under %.0f s" % (written["seconds"], STATE_SECONDS))
    if extra > STATE_EXTRA_BYTES:
        failures.append("the state is %d bytes beyond the table's rows, target %d" % (extra, STATE_EXTRA_BYTES))
    return failures


def allowed_processors():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)


def time_genomes(binary, seed, cores, reps, workdir):
    """The cost of --genomes on the 10 Mb set; returns the failures."""
    t = min(8, cores)
    base = [binary, "--fast", "--threads", str(t)] + seed
    print()
    print("genomes: burdensim --fast --threads %d %s [--genomes %s] %s OUT" % (t, " ".join(seed), GENOMES,
                                                                           " ".join(GENOMES_SET)), flush=True)
    plain, genomes, peaks, digests = [], [], {}, set()
    for _ in range(reps):
        for with_genomes in (False, True):
            command = base + (["--genomes", GENOMES] if with_genomes else []) + GENOMES_SET
            seconds, peak_kb, digest = run_once(command, workdir)
            (genomes if with_genomes else plain).append(seconds)
            peaks[with_genomes] = max(peaks.get(with_genomes, 0), peak_kb)
            digests.add(digest)
    vcf = os.path.join(workdir, "out.tsv.vcf.gz")
    records = None
    listing = subprocess.run(["bcftools", "index", "-n", vcf], capture_output=True, text=True)
    if listing.returncode == 0:
        records = listing.stdout.strip()
    p, g = statistics.median(plain), statistics.median(genomes)
    cost = (g - p) / p
    ok = cost <= GENOMES_TARGET
    print("genomes: %.2f s without, %.2f s with (%s records, VCF %.1f MB): writing them costs %.1f %% of the run "
          "(target at most %.0f %%: %s)" % (p, g, records or "?", os.path.getsize(vcf) / 1e6, 100 * cost,
                                              100 * GENOMES_TARGET, "ok" if ok else "MISSED"))
    print("genomes: peak memory %.0f MB without, %.0f MB with" % (peaks[False] / 1024.0, peaks[True] / 1024.0))
    failures = [] if ok else ["--genomes %s costs %.1f %% of the run, target 25 %%" % (GENOMES, 100 * cost)]
    if len(digests) != 1:
        failures.append("the table or standard output differs with --genomes")
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("binary")
    ap.add_argument("--reps", type=int, default=int(os.environ.get("BENCH_REPS", "3")))
    ap.add_argument("--seed", default="20260101")
    ap.add_argument("--reference", action="store_true", help="also time the reference mode once")
    ap.add_argument("--chromosome", action="store_true", help="also run the 250 Mb locus once")
    ap.add_argument("--checkpoint", action="store_true", help="also save the state of a 100 Mb locus once")
    ap.add_argument("--no-genomes", action="store_true", help="leave out the timing of --genomes 1000")
    ap.add_argument("--dfe-only", action="store_true", help="run the DFE comparison alone")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    seed = ["--seed", args.seed]
    cores = allowed_processors()
    threads = [t for t in (1, 2, 4, 8) if t <= cores]
    print("parameter set: burdensim --fast --threads T --seed %s %s OUT" % (args.seed, " ".join(PARAMS)))
    print("load average before: %.1f %.1f %.1f; %d allowed processors" % (*os.getloadavg(), cores))

    failures = []
    if args.dfe_only:
        with tempfile.TemporaryDirectory() as workdir:
            dfe_bench(binary, seed, args.reps, [t for t in (1, 4) if t <= cores], workdir, failures)
        for f in failures:
            print("FAILED: " + f, file=sys.stderr)
        return 1 if failures else 0
    with tempfile.TemporaryDirectory() as workdir:
        peer, fast, digests = [], {}, set()
        ten_mb, ten_digests = {}, set()
        twin_times, twin_sites, twin_demes = {}, {}, {}
        for _ in range(args.reps):
            peer.append(run_once(["/usr/bin/python3", PEER] + seed + PARAMS, workdir)[0])
            for t in threads:
                seconds, _, digest = run_once([binary, "--fast", "--threads", str(t)] + seed + PARAMS, workdir)
                fast.setdefault(t, []).append(seconds)
                digests.add(digest)
            for t in [t for t in (1, 8) if t <= cores]:
                seconds, _, digest = run_once([binary, "--fast", "--threads", str(t)] + seed + TEN_MB, workdir)
                ten_mb.setdefault(t, []).append(seconds)
                ten_digests.add(digest)
            for name, command, demes in twin_runs(binary, seed, workdir):
                twin_times.setdefault(name, []).append(run_once(command, workdir)[0])
                twin_sites[name], twin_demes[name] = mean_sites(workdir), demes
        reference = run_once([binary] + seed + PARAMS, workdir)[0] if args.reference else None

        numpy_s = statistics.median(peer)
        print()
        print("| run | threads | seconds | vs numpy | target |")
        print("|---|---|---|---|---|")
        print("| numpy peer | 1 | %.2f | 1.0x | |" % numpy_s)
        if reference is not None:
            print("| reference mode | 1 | %.1f (once) | %.2fx | |" % (reference, numpy_s / reference))
        for t in threads:
            secs = statistics.median(fast[t])
            ratio = numpy_s / secs
            target = TARGET_ONE if t == 1 else TARGET_EIGHT if t == 8 else None
            ok = target is None or ratio >= target
            if not ok:
                failures.append("fast mode on %d thread(s): %.1fx the numpy peer, target %.0fx" % (t, ratio, target))
            print("| fast mode | %d | %.2f | %.1fx | %s |" % (t, secs, ratio,
                                                           "" if target is None else
                                                           "%.0fx %s" % (target, "ok" if ok else "MISSED")))
        if 8 not in threads:
            print("(fewer than 8 allowed processors: the 8-thread target is not measured)")
        print()
        if len(digests) == 1:
            print("outputs: byte-identical for every thread count and repetition (%s...)" % next(iter(digests))[:16])
        else:
            failures.append("the fast mode's outputs differ between thread counts or repetitions")
        print()
        print("| 10 Mb neutral locus | threads | seconds | vs 1 thread | vs ten times the 1 Mb set |")
        print("|---|---|---|---|---|")
        for t in sorted(ten_mb):
            secs = statistics.median(ten_mb[t])
            print("| fast mode | %d | %.2f | %.1fx | %.2fx |" % (t, secs, statistics.median(ten_mb[1]) / secs,
                                                            10 * statistics.median(fast[t]) / secs))
        if len(ten_digests) != 1:
            failures.append("the 10 Mb locus's outputs differ between thread counts or repetitions")
        report_twins(twin_times, twin_sites, twin_demes, failures)

        if not args.no_genomes:
            failures += time_genomes(binary, seed, cores, args.reps, workdir)
        dfe_bench(binary, seed, args.reps, [t for t in (1, 4) if t <= cores], workdir, failures)

        if args.chromosome:
            print()
            print("chromosome: burdensim --fast --threads %d %s %s OUT ..." % (cores, " ".join(seed), " ".join(CHROMOSOME)),
                  flush=True)
            seconds, peak_kb, _ = run_once([binary, "--fast", "--threads", str(cores)] + seed + CHROMOSOME, workdir)
            rows = last_rows(workdir)
            print("chromosome: %.1f s, peak memory %.0f MB, %s rows at the end (table %.0f MB)"
                  % (seconds, peak_kb / 1024.0, rows, int(rows) * 12 / 1e6))
        if args.checkpoint:
            failures += checkpoint_cost(binary, seed, cores, workdir)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())
    for f in failures:
        print("FAILED: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
