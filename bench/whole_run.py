#!/usr/bin/env python3
"""Whole-run benchmark: this build against the baseline build on four parameter sets.

Usage: whole_run.py PATH/TO/burdensim [SCRATCH_DIR]

The baseline is the commit where the simulator first became complete, built from that
commit in a scratch directory. Runs of the two builds alternate, set by set, so that a
change of load on the machine touches both alike; each cell is the median of BENCH_REPS
repetitions (default 3). Peak memory is the peak resident set size of the run. The two
builds' output tables and standard output are compared byte for byte.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BASELINE_COMMIT = "5b4d363"

SETS = [
    ("--seed", "101", "1.5e-8", "-0.001", "0.5", "20000", "20000", "5000", "10", "1"),
    ("--seed", "202", "2.0e-8", "0", "0.5", "50000", "30000", "10000", "10", "1"),
    ("--seed", "303", "1.0e-8", "-0.01", "0.0", "100000", "10000", "2000", "5", "1"),
    ("--seed", "404", "1.5e-8", "0", "0.5", "300000", "30000", "5000", "10", "1"),
]


# Variants of one set, each timed against the plain run of the set in both modes, interleaved.
# A variant marked same must give the plain run's table and standard output byte for byte.
VARIANT_SET = ("--seed", "202", "2.0e-8", "0", "0.5", "50000", "30000", "10000", "10", "1")
VARIANTS = [
    ("--demes models/simplebottle.yaml", ["--demes", "models/simplebottle.yaml"], None, True),
    # The sample's statistics draw nothing and write tables of their own beside the table.
    ("--sample 100", ["--sample", "100"], None, True),
    ("--sample 100 --dfe fixed", ["--sample", "100", "--dfe", "fixed"], None, True),
    # A published human DFE: every site draws its coefficient and keeps it in its row.
    ("--dfe gamma:-0.01314833,0.186", ["--dfe", "gamma:-0.01314833,0.186"], None, False),
    ("--dfe neutral:0.3,gamma:-0.01314833,0.186", ["--dfe", "neutral:0.3,gamma:-0.01314833,0.186"], None,
     False),
    ("--dfe gamma:... --sample 100", ["--dfe", "gamma:-0.01314833,0.186", "--sample", "100"], None, False),
]


def build_baseline(repo, scratch):
    """Builds burdensim at the baseline commit under scratch and returns its path."""
    binary = os.path.join(scratch, "build", "burdensim")
    if os.path.exists(binary):
        return binary
    src = os.path.join(scratch, "src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    archive = subprocess.run(["git", "-C", repo, "archive", BASELINE_COMMIT],
                             stdout=subprocess.PIPE, check=True).stdout
    subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    build = os.path.join(scratch, "build")
    subprocess.run(["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBURDENSIM_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j4", "--target", "burdensim"], check=True,
                   stdout=subprocess.DEVNULL)
    return binary


def high_water_kb(pid):
    """The peak resident set of a running process in KB (0 once it has gone)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_once(binary, args, workdir):
    """Runs one simulation in workdir; returns (seconds, peak KB, table bytes, stdout bytes)."""
    out_path = os.path.join(workdir, "out.tsv")
    stdout_path = os.path.join(workdir, "stdout")
    with open(stdout_path, "wb") as stdout:
        start = time.perf_counter()
        proc = subprocess.Popen([binary, *args, out_path], stdout=stdout, cwd=workdir)
        # The child's own high-water mark counts this script's pages from before the exec,
        # so the peak is read from /proc while the run goes on.
        peak = 0
        while proc.poll() is None:
            peak = max(peak, high_water_kb(proc.pid))
            time.sleep(0.02)
        seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{binary} {' '.join(args)} failed with status {proc.returncode}")
    with open(out_path, "rb") as f:
        table = f.read()
    with open(stdout_path, "rb") as f:
        printed = f.read()
    return seconds, peak, table, printed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    current = os.path.abspath(sys.argv[1])
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    scratch = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                              os.path.join(repo, "build", "bench-baseline"))
    reps = int(os.environ.get("BENCH_REPS", "3"))
    baseline = build_baseline(repo, scratch)

    times = {(s, b): [] for s in range(len(SETS)) for b in ("base", "this")}
    peaks = {(s, b): [] for s in range(len(SETS)) for b in ("base", "this")}
    identical = {}
    with tempfile.TemporaryDirectory() as tmp:
        for rep in range(reps):
            for s, args in enumerate(SETS):
                outputs = {}
                for which, binary in (("base", baseline), ("this", current)):
                    workdir = os.path.join(tmp, which)
                    os.makedirs(workdir, exist_ok=True)
                    seconds, peak, table, printed = run_once(binary, args, workdir)
                    times[(s, which)].append(seconds)
                    peaks[(s, which)].append(peak)
                    outputs[which] = (table, printed)
                same = outputs["base"] == outputs["this"]
                identical[s] = identical.get(s, True) and same
                print(f"  repetition {rep + 1}/{reps}, set {s + 1}: "
                      f"baseline {times[(s, 'base')][-1]:.2f} s, this build "
                      f"{times[(s, 'this')][-1]:.2f} s, outputs {'identical' if same else 'DIFFER'}",
                      file=sys.stderr, flush=True)

    print(f"Whole runs, median of {reps}; baseline = commit {BASELINE_COMMIT}")
    print(f"{'parameters':<46} {'baseline s':>10} {'MB':>6} {'this s':>8} {'MB':>6} "
          f"{'ratio':>6}  output")
    for s, args in enumerate(SETS):
        base_t = statistics.median(times[(s, "base")])
        this_t = statistics.median(times[(s, "this")])
        base_m = max(peaks[(s, "base")]) / 1024
        this_m = max(peaks[(s, "this")]) / 1024
        label = " ".join(args[2:]) + " " + " ".join(args[:2])
        print(f"{label:<46} {base_t:>10.2f} {base_m:>6.1f} {this_t:>8.2f} {this_m:>6.1f} "
              f"{base_t / this_t:>6.2f}  {'identical' if identical[s] else 'DIFFERENT'}")
    if not all(identical.values()):
        sys.exit("the two builds' outputs differ")
    bench_variants(current, repo, reps)


def bench_variants(binary, repo, reps):
    """Times every variant against the plain run of VARIANT_SET, in the reference and fast modes."""
    modes = (("reference", []), ("fast", ["--fast", "--threads", "1"]))
    # A variant whose options this build does not know (not in its usage text) is left out.
    usage = subprocess.run([binary, "--help"], stdout=subprocess.PIPE, text=True, check=True).stdout
    variants = [v for v in VARIANTS if all(o in usage for o in v[1] if o.startswith("--"))]
    for name, *_ in VARIANTS:
        if all(name != v[0] for v in variants):
            print(f"variant {name}: left out, this build does not know its options", file=sys.stderr)
    times = {}
    differ = []
    with tempfile.TemporaryDirectory() as tmp:
        for rep in range(reps):
            for mode, mode_opts in modes:
                plain = None
                for name, opts, set_args, same in [("plain", [], None, False)] + variants:
                    args = [*mode_opts, *[os.path.join(repo, o) if o.startswith("models/") else o for o in opts],
                            *(set_args or VARIANT_SET)]
                    seconds, _, table, printed = run_once(binary, args, tmp)
                    times.setdefault((mode, name), []).append(seconds)
                    if name == "plain":
                        plain = (table, printed)
                    elif same and (table, printed) != plain:
                        differ.append(f"{mode}: {name}")
    print(f"\nVariants of {' '.join(VARIANT_SET[2:])}, median of {reps}, against the plain run")
    print(f"{'variant':<46} {'mode':<9} {'s':>8} {'ratio':>6}")
    for mode, _ in modes:
        base = statistics.median(times[(mode, "plain")])
        for name, *_ in [("plain",)] + variants:
            t = statistics.median(times[(mode, name)])
            print(f"{name:<46} {mode:<9} {t:>8.2f} {t / base:>6.3f}")
    if differ:
        sys.exit("variants that must match the plain run differ: " + ", ".join(differ))


if __name__ == "__main__":
    main()
