"""Replicates that share a burn-in: runs loaded from a state saved at generation 0
(--save-state, --stop-at 0) with seeds of their own (--load-state, --seed), against full runs, at
the present.  Replicates of one state share their past, so the unit of replication is the state:
each state's replicates are averaged first and the standard error is taken over states.  Cheap
(seconds), so in both suites; verify.py builds the run sets with run_sets, runs the states with
run_states and reports with check."""
import concurrent.futures
import math
import os
import subprocess

import numpy as np

import runs

S, H, LENGTH = -1e-3, 0.5, 10000
BURNIN1, STOP_AT = 100000, 0
# States, replicates per state and full runs, per suite.
MODES = {"full": dict(states=40, per_state=5, full=200), "quick": dict(states=12, per_state=4, full=48)}
COLUMNS = ("pi0", "pi1", "theta0", "theta1", "addburd0", "addburd1")


def run_sets(mode, mu, seed_base):
    """The full runs (10 generations a step throughout: the last row is that of generation 5900)."""
    cfg = MODES[mode]
    full = runs.RunSet("state-full", mu, S, H, LENGTH, BURNIN1, 0, 10, 10, cfg["full"], seed_base)
    full.state_seed_base = seed_base + 10000
    full.states, full.per_state = cfg["states"], cfg["per_state"]
    return [full]


def _run(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (" ".join(cmd), proc.returncode, proc.stderr))


def run_states(binary, full, workdir, jobs, reuse=False):
    """Saves full.states burn-ins at generation STOP_AT and loads each full.per_state times with
    its own seeds; returns, per state, the parsed tables of its replicates."""
    base, states, per_state = full.state_seed_base, full.states, full.per_state
    stem = os.path.join(workdir, "state-%s" % full.tag())
    common = runs.RunSet.options + full.args()

    def save(i):
        state = "%s-%d.state" % (stem, i)
        if not (reuse and os.path.exists(state)):
            _run([binary, "--save-state", state, "--stop-at", str(STOP_AT), "--seed", str(base + i)] + common
                 + ["%s-%d-burnin.tsv" % (stem, i)])
        return state

    def load(i, j):
        out = "%s-%d-%d.tsv" % (stem, i, j)
        if not (reuse and os.path.exists(out)):
            _run([binary, "--load-state", "%s-%d.state" % (stem, i), "--seed", str(base + states + per_state * i + j)]
                 + common + [out])
        return runs.parse_table(out)

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(save, range(states)))
        loaded = {(i, j): pool.submit(load, i, j) for i in range(states) for j in range(per_state)}
        return [[loaded[(i, j)].result() for j in range(per_state)] for i in range(states)]


def check(report, full, states):
    last = full.gens()[-1]
    group = "12 shared burn-in"
    for col in COLUMNS:
        one, one_se = runs.mean_se([res["rows"][last][col] for res in full.results])
        per_state = [np.mean([res["rows"][last][col] for res in reps]) for reps in states]
        shared, shared_se = runs.mean_se(per_state)
        report.add(group, "%s, generation %d: %d states x %d replicates from generation %d vs %d full runs "
                   "(s = %g, h = %g)" % (col, last, full.states, full.per_state, STOP_AT, full.reps, S, H),
                   one, shared, math.sqrt(one_se ** 2 + shared_se ** 2), fmt="%.5g")
    report.notes.append(
        "Shared burn-in: the prediction column is the mean of %d full runs of %d bp, the simulated one "
        "that of %d burn-ins saved at generation %d (--save-state) and run on %d times each with seeds "
        "of their own (--load-state --seed); each state's replicates are averaged first, since they "
        "share their past, and the SE is that of the difference."
        % (full.reps, LENGTH, full.states, STOP_AT, full.per_state))
