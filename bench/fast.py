#!/usr/bin/env python3
"""Fast-mode benchmark: the fast mode against the reference mode, and against itself on more threads.

Usage: fast.py PATH/TO/burdensim [--reps N] [--seed N] [--reference-seconds S]

The parameter set is a 1 Mb neutral locus, about 15,000 segregating sites at the end:
    burdensim --seed N 1.5e-8 0 0.5 1000000 100000 10000 10 1 OUT
The reference mode runs once, in full (several minutes; --reference-seconds S takes a time
measured before instead). The fast mode runs BENCH_REPS times (default 3; --reps) with each thread
count T from 1 up to the machine's cores (at most 8), and each cell is the median wall time.
Targets: one fast thread at least 10 times faster than the reference mode, and T threads at least
0.6 T times faster than one. The output tables and standard output of every fast run must be
byte-identical whatever the thread count. The exit status is 1 when a target is missed or outputs
differ. Timings mean little on a loaded machine: the load average is printed beside them.
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

PARAMS = ["1.5e-8", "0", "0.5", "1000000", "100000", "10000", "10", "1"]
MAX_THREADS = 8


def run_once(binary, options, workdir):
    """One run; returns (wall seconds, digest of the output table and standard output)."""
    out_path = os.path.join(workdir, "out.tsv")
    stdout_path = os.path.join(workdir, "stdout")
    with open(stdout_path, "wb") as stdout:
        start = time.perf_counter()
        proc = subprocess.Popen([binary, *options, *PARAMS, out_path], stdout=stdout, cwd=workdir)
        proc.wait()
        seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("%s %s failed with status %d" % (binary, " ".join(options), proc.returncode))
    digest = hashlib.sha256()
    for path in (out_path, stdout_path):
        with open(path, "rb") as fh:
            digest.update(fh.read())
    return seconds, digest.hexdigest()


def thread_counts():
    """Every thread count from 1 to the machine's cores, at most MAX_THREADS."""
    return list(range(1, min(os.cpu_count() or 1, MAX_THREADS) + 1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("binary")
    ap.add_argument("--reps", type=int, default=int(os.environ.get("BENCH_REPS", "3")))
    ap.add_argument("--seed", default="20260101")
    ap.add_argument("--reference-seconds", type=float,
                    help="a reference-mode time measured before, instead of running it")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    seed = ["--seed", args.seed]
    print("parameter set: burdensim --seed %s %s OUT" % (args.seed, " ".join(PARAMS)))
    print("load average before: %.1f %.1f %.1f on %d cores" % (*os.getloadavg(), os.cpu_count() or 1))

    with tempfile.TemporaryDirectory() as workdir:
        fast = {}
        digests = {}
        for rep in range(args.reps):
            for t in thread_counts():
                seconds, digest = run_once(binary, seed + ["--fast", "--threads", str(t)], workdir)
                fast.setdefault(t, []).append(seconds)
                digests.setdefault(t, set()).add(digest)
        if args.reference_seconds is not None:
            reference, how = args.reference_seconds, "given"
        else:
            print("reference mode: one full run (several minutes) ...", flush=True)
            reference, _ = run_once(binary, seed, workdir)
            how = "measured once"

    one = statistics.median(fast[1])
    failures = []
    print()
    print("| mode | threads | seconds | vs reference | vs 1 thread | target | |")
    print("|---|---|---|---|---|---|---|")
    print("| reference | 1 | %.1f (%s) | 1.0x | | | |" % (reference, how))
    for t in thread_counts():
        secs = statistics.median(fast[t])
        vs_ref, vs_one = reference / secs, one / secs
        if t == 1:
            target, ok = "10x reference", vs_ref >= 10.0
        else:
            target, ok = "%.1fx one thread" % (0.6 * t), vs_one >= 0.6 * t
        if not ok:
            failures.append("fast mode on %d thread(s) misses its target (%s)" % (t, target))
        print("| fast | %d | %.2f | %.1fx | %.2fx | %s | %s |" % (t, secs, vs_ref, vs_one, target,
                                                                 "ok" if ok else "MISSED"))
    every = set().union(*digests.values())
    print()
    if len(every) == 1:
        print("outputs: byte-identical for every thread count and repetition (%s...)" % next(iter(every))[:16])
    else:
        failures.append("the fast mode's outputs differ between thread counts or repetitions")
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())
    for f in failures:
        print("FAILED: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
