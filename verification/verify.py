#!/usr/bin/python3
"""Checks burdensim against population-genetics theory.

Runs fixed-seed replicates of the real binary, compares their statistics with analytic or numerical
predictions and writes a markdown report with figures.  Exit status 1 when any check fails.

    /usr/bin/python3 verification/verify.py --binary build/release/burdensim [--quick]
"""
import argparse
import math
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dfe_checks  # noqa: E402
import genome_checks  # noqa: E402
import runs  # noqa: E402
import split_checks  # noqa: E402
import state_checks  # noqa: E402
from figures import finish_figure, pyplot  # noqa: E402
import theory as th  # noqa: E402

MU = 1.5e-8
N = th.N_FULL
PRE_SPLIT = (0, 3800)          # reporting generations before the split used for equilibrium checks
BASE_SEED = 20250101

# The demes models of groups 6 and 7 (sizes in individuals, times in generations ago), written to the
# work directory as YAML.  One deme that drops from 2000 to 50 chromosomes 222 generations ago, so that
# generation 5700 is the first at the new size and rows 5700, 5800, 5900 and 5921 follow the relaxation;
# two islands of 1000 chromosomes each at a strong (N m = 10) and a weak (N m = 0.25) migration rate.
DEMES_MU = 1e-7
SIZE_CHANGE = {"before": 1000, "after": 25, "time": 222}
ISLANDS = {"individuals": 500, "rates": (0.01, 2.5e-4)}

# Replicates, locus lengths and burn-ins per mode.  The full suite takes 8 to 12 minutes on 15 cores,
# the quick one about a minute on 2.
MODES = {
    "full": {
        "neutral1": dict(length=10000, reps=240, burnin1=300000, burnin2=10000),
        "neutral10": dict(length=10000, reps=240, burnin1=300000),
        "selection": [
            # (s, h, length, burnin1, reps)
            (-1e-4, 0.5, 10000, 300000, 120),
            (-1e-3, 0.5, 30000, 150000, 120),
            (-1e-3, 0.0, 10000, 200000, 120),
            (-1e-2, 0.5, 40000, 100000, 120),
        ],
        "sel_speed": 1,
        "sel_burnin2": 20000,
        # 1500 steps of 10 generations, then 200 generations at the old size and the change
        "size_change": dict(length=1000000, reps=400, burnin1=9500, burnin2=-5501),
        # 3200 steps of 10 generations (8 relaxation times of the weak rate), then generations
        # 3001 to 5921; the window starts 1000 generations after the switch
        "islands": dict(length=250000, reps=160, burnin1=29000, burnin2=-3001, window=(4000, th.LASTGEN)),
    },
    "quick": {
        "neutral1": dict(length=4000, reps=24, burnin1=150000, burnin2=3000),
        "neutral10": dict(length=10000, reps=24, burnin1=150000),
        "selection": [
            (-1e-3, 0.5, 20000, 60000, 24),
            (-1e-3, 0.0, 10000, 100000, 24),
        ],
        "sel_speed": 10,
        "sel_burnin2": 0,
        "size_change": dict(length=250000, reps=48, burnin1=9500, burnin2=-5501),
        "islands": dict(length=100000, reps=24, burnin1=9000, burnin2=-5001, window=(5500, th.LASTGEN)),
    },
}


class Report:
    def __init__(self):
        self.rows = []
        self.notes = []

    def add(self, group, check, pred, mean, se, approx=0.0, approx_why="", fmt="%.4g"):
        """One comparison: passes when |mean - pred| <= 3 SE + approx (approx: a stated bound on the
        error of the prediction itself)."""
        z = (mean - pred) / se if se > 0 else float("inf")
        ok = abs(mean - pred) <= 3.0 * se + approx
        tol = "3 SE" if approx == 0.0 else ("3 SE + " + fmt % approx + " (" + approx_why + ")")
        self.rows.append((group, check, fmt % pred, (fmt + " ± " + "%.2g") % (mean, se), "%+.2f" % z, tol,
                          "pass" if ok else "FAIL"))
        return ok

    def add_stat(self, group, check, pred, observed, z, ok, tol):
        self.rows.append((group, check, pred, observed, z, tol, "pass" if ok else "FAIL"))
        return ok

    def failed(self):
        return [r for r in self.rows if r[-1] != "pass"]


# ---- predictions shared by several checks ----------------------------------------------------------

def neutral_constants(report):
    cs, c_inf, b = th.neutral_discrete_excess()
    h_full = th.harmonic(N - 1)
    n10 = th.scaled(N, 10)
    c10 = c_inf - b / n10
    c_full = c_inf - b / N
    report.notes.append(
        "Exact Wright-Fisher chain (binomial sampling, a new site first seen at count 1): the expected "
        "number of segregating sites per theta is H_{N-1} + c(N) with c(724) = %.5f and c(1448) = %.5f, "
        "so c(N) = %.5f - %.3f/N gives c(2895) = %.5f and c(28948) = %.5f; the excess sits at counts 1 "
        "and 2, where binomial offspring numbers are not diffusive." % (cs[0], cs[1], c_inf, b, c10, c_full))
    report.notes.append(
        "Harmonic stand-in of the theta column: ln N + 0.577 = %.6f against H_{N-1} = %.6f for "
        "N = 28948 (relative difference %.1e); for N = 2895 (speed-up 10) %.6f against %.6f (%.1e). "
        "The discrete excess c raises the expected theta column by %.2f%% above 2 N mu at N = 28948; "
        "the predictions below include it."
        % (th.watterson_denominator(N), h_full, th.watterson_denominator(N) / h_full - 1,
           th.watterson_denominator(n10), th.harmonic(n10 - 1),
           th.watterson_denominator(n10) / th.harmonic(n10 - 1) - 1,
           100 * ((h_full + c_full) / th.watterson_denominator(N) - 1)))
    return {"c": {1: c_full, 10: c10}, "seg28948": h_full + c_full, "seg2895": th.harmonic(n10 - 1) + c10}


def window_prediction(traj, col, lo, hi):
    gens = [g for g in sorted(traj) if lo <= g <= hi]
    return float(np.mean([traj[g][col] for g in gens]))


# ---- the checks ------------------------------------------------------------------------------------

def check_neutral(report, rs1, rs10, consts):
    """Equilibrium pi and theta before the split, at speed-up 1 and 10, and their agreement."""
    theta = 2.0 * N * MU
    out = {}
    for rs, k in ((rs1, 1), (rs10, 10)):
        n = th.scaled(N, k)
        traj = th.neutral_trajectory(MU, rs.burnin1, rs.burnin2, rs.k1, rs.k2)
        pi_pred = window_prediction(traj, "pi0", *PRE_SPLIT)
        theta_step = 2.0 * n * k * MU
        seg = consts["seg28948"] if k == 1 else consts["seg2895"]
        wt_pred = theta_step * seg / th.watterson_denominator(n)
        pi_m, _ = rs.window_means("pi0", *PRE_SPLIT)
        wt_m, _ = rs.window_means("theta0", *PRE_SPLIT)
        grp = "1 neutral equilibrium" if k == 1 else "5 time compression"
        report.add(grp, "pi, speed-up %d, generations 0..3800 (2 N mu = %.4g)" % (k, theta),
                   pi_pred, *runs.mean_se(pi_m), fmt="%.5g")
        report.add(grp, "Watterson theta column, speed-up %d" % k, wt_pred, *runs.mean_se(wt_m), fmt="%.5g")
        out[k] = (pi_pred, wt_pred, pi_m, wt_m)
    # time compression: the speed-10 run against the speed-1 run, with the offset the rescaling predicts
    for i, name in ((0, "pi"), (1, "theta column")):
        pred = out[10][i] / out[1][i]
        m10, s10 = runs.mean_se(out[10][i + 2])
        m1, s1 = runs.mean_se(out[1][i + 2])
        r = m10 / m1
        se = r * math.sqrt((s10 / m10) ** 2 + (s1 / m1) ** 2)
        report.add("5 time compression", "%s, speed-up 10 / speed-up 1" % name, pred, r, se, fmt="%.5f")
    return out


def check_bottleneck(report, rs, figdir):
    traj = th.neutral_trajectory(MU, rs.burnin1, rs.burnin2, rs.k1, rs.k2)
    gens = [g for g in rs.gens() if g >= 3800]
    pi0 = rs.column("pi0", gens)
    pi1 = rs.column("pi1", gens)
    pred = np.array([traj[g]["pi1"] / traj[g]["pi0"] for g in gens])
    obs = [runs.ratio_se(pi1[:, i], pi0[:, i]) for i in range(len(gens))]
    for g in (3900, 4000, 4100, 5921):
        if g in gens:
            i = gens.index(g)
            what = {3900: "20 generations into", 4000: "120 generations into", 4100: "20 generations after",
                    5921: "1842 generations after"}[g]
            report.add("2 bottleneck", "pi1/pi0 at %d (%s the bottleneck)" % (g, what), pred[i], *obs[i],
                       fmt="%.4f")
    # neutral additive burden after the split: exact, a martingale plus k*mu per step
    last = gens[-1]
    for j in (0, 1):
        m, _ = rs.window_means("addburd%d" % j, last, last)
        report.add("2 bottleneck", "additive burden of population %d at %d (neutral)" % (j, last),
                   traj[last]["add%d" % j], *runs.mean_se(m), fmt="%.5g")
    plt = pyplot(report, "bottleneck")
    if plt is not None:
        fig, ax = plt.subplots(figsize=(7, 4))
        r = np.array([o[0] for o in obs])
        e = np.array([o[1] for o in obs])
        ax.fill_between(gens, r - 2 * e, r + 2 * e, color="tab:blue", alpha=0.3, label="simulated ± 2 SE")
        ax.plot(gens, r, "o", color="tab:blue", ms=3)
        ax.plot(gens, pred, "-", color="k", lw=1, label="prediction: (1 - 1/N) drift decay + new mutations")
        ax.axvspan(3880, 4079, color="0.9", label="bottleneck (500 chromosomes)")
        finish_figure(plt, fig, ax, os.path.join(figdir, "bottleneck.png"), "generation", "pi1 / pi0",
                      "Neutral diversity through the bottleneck (%d replicates)" % rs.reps)


def check_spectrum(report, rs, figdir):
    last = rs.gens()[-1]
    n = int(round(rs.results[0]["rows"][last]["pop0"] / rs.k2))
    counts = []
    for res in rs.results:
        seg = res["rows"][last]["theta0"] * rs.length * th.watterson_denominator(n)
        counts.append(np.rint(res["hist"][:, 0] * round(seg)))
    counts = np.array(counts)
    total = counts.sum()
    m = np.arange(1, n, dtype=float)
    expected_1x = th.spectrum_bins(n, 1.0 / m)
    corr = 1.0 / m
    low = th.low_count_correction()
    corr[: len(low)] += low
    expected_wf = th.spectrum_bins(n, corr)

    def chi2(expected):
        e = expected * total
        o = counts.sum(axis=0)
        # merge the high bins from the top until each merged class expects at least 5 sites
        eo, oo, acc_e, acc_o = [], [], 0.0, 0.0
        for b in range(99, -1, -1):
            acc_e += e[b]
            acc_o += o[b]
            if acc_e >= 5.0:
                eo.append(acc_e)
                oo.append(acc_o)
                acc_e = acc_o = 0.0
        if acc_e > 0:
            eo[-1] += acc_e
            oo[-1] += acc_o
        eo, oo = np.array(eo), np.array(oo)
        x2 = float(np.sum((oo - eo) ** 2 / eo))
        df = len(eo) - 1
        return x2, df, th.chi2_sf(x2, df)

    for label, expected in (("1/x density", expected_1x), ("exact binomial chain", expected_wf)):
        x2, df, p = chi2(expected)
        ok = p >= 0.0027
        report.add_stat("3 frequency spectrum", "100 bins of population 0 at %d vs %s (%d sites)"
                        % (last, label, total), "chi2 df %d" % df, "chi2 %.1f, p = %.3f" % (x2, p),
                        "%+.2f" % ((x2 - df) / math.sqrt(2 * df)), ok, "p >= 0.0027 (3 sigma)")
    frac0 = runs.ratio_se(counts[:, 0], counts.sum(axis=1))
    report.add("3 frequency spectrum", "share of sites below frequency 0.01 (1/x density; binomial chain "
               "%.4f)" % expected_wf[0], expected_1x[0], *frac0, approx=abs(expected_wf[0] - expected_1x[0]),
               approx_why="1/x vs binomial chain at counts 1 and 2", fmt="%.4f")
    plt = pyplot(report, "spectrum")
    if plt is not None:
        obs = counts.sum(axis=0) / total
        se = np.sqrt(expected_1x * (1 - expected_1x) / total)
        fig, (a1, a2) = plt.subplots(2, 1, figsize=(7, 6), sharex=True, gridspec_kw={"height_ratios": [2, 1]})
        mids = (np.arange(100) + 0.5) / 100
        a1.semilogy(mids, obs, "o", ms=3, label="simulated (%d replicates, %d sites)" % (rs.reps, total))
        a1.semilogy(mids, expected_1x, "-", color="k", lw=1, label="1/x density over N = %d chromosomes" % n)
        a1.set_ylabel("proportion of segregating sites")
        a1.legend(fontsize=8)
        a1.set_title("Neutral frequency spectrum, population 0, generation %d" % last)
        a2.axhline(0, color="k", lw=0.8)
        a2.plot(mids, (obs - expected_1x) / se, "o", ms=3)
        a2.axhline(3, color="0.6", ls="--", lw=0.8)
        a2.axhline(-3, color="0.6", ls="--", lw=0.8)
        a2.set_ylabel("z per bin")
        a2.set_xlabel("derived-allele frequency")
        fig.tight_layout()
        fig.savefig(os.path.join(figdir, "spectrum.png"), dpi=110)
        plt.close(fig)


def check_selection(report, sel_sets, speed, consts):
    for rs in sel_sets:
        s, h = rs.s, rs.h
        n = th.scaled(N, speed)
        s_step = speed * s
        theta = 2.0 * n * speed * MU
        c = consts["c"][speed]
        prf = th.prf_stats(n, s_step, h)
        pred_seg = th.harmonic(n - 1) + c + prf["seg_minus_neutral"]
        # chain sizes where the per-step s is still small: N/10 and N/20 for runs at speed-up 1, N/20
        # and N/40 (cheaper) for the quick runs at speed-up 10
        err = th.diffusion_error(s, h, speed, (10, 20) if speed == 1 else (20, 40))
        seg_m, _ = rs.window_means("theta0", *PRE_SPLIT)
        seg_m = seg_m * th.watterson_denominator(n)
        pi_m, _ = rs.window_means("pi0", *PRE_SPLIT)
        add_m, _ = rs.window_means("addburd0", *PRE_SPLIT)
        lab = "s = %g, h = %g (N s = %.1f)" % (s, h, N * s)
        for q, name, pred, m in (("seg", "segregating sites per bp", theta * pred_seg, seg_m),
                                 ("pi", "pi", theta * prf["pi"], pi_m),
                                 ("add", "additive burden", theta * prf["add"], add_m)):
            approx = abs(err[q]) * pred if abs(err[q]) > 1e-4 else 0.0
            mean, se = runs.mean_se(m)
            report.add("4 selection", "%s, %s" % (name, lab), pred, mean, se, approx=approx,
                       approx_why="diffusion vs binomial chain %+.2f%%" % (100 * err[q]), fmt="%.4g")
            if approx > 0 and abs(mean - pred) > 3 * se:
                report.notes.append(
                    "%s, %s: outside 3 SE of the diffusion (z = %+.2f) but within its stated error; "
                    "against the diffusion corrected by the chain's %+.2f%% the z is %+.2f."
                    % (name, lab, (mean - pred) / se, 100 * err[q], (mean - pred * (1 + err[q])) / se))


# ---- demes models: an instantaneous size change and two islands -----------------------------------

def size_change_yaml():
    c = SIZE_CHANGE
    return ("description: One neutral deme of %d individuals that drops to %d individuals %d generations ago.\n"
            "time_units: generations\n"
            "demes:\n"
            "  - name: X\n"
            "    epochs:\n"
            "      - {end_time: %d, start_size: %d}\n"
            "      - {end_time: 0, start_size: %d}\n"
            % (c["before"], c["after"], c["time"], c["time"], c["before"], c["after"]))


def islands_yaml(rate):
    n = ISLANDS["individuals"]
    return ("description: Two islands of %d individuals exchanging migrants at %r per generation.\n"
            "time_units: generations\n"
            "demes:\n"
            "  - name: A\n"
            "    epochs: [{start_size: %d}]\n"
            "  - name: B\n"
            "    epochs: [{start_size: %d}]\n"
            "migrations:\n"
            "  - {demes: [A, B], rate: %r}\n" % (n, rate, n, n, rate))


def size_change_epochs():
    c = SIZE_CHANGE
    return [(c["time"], c["before"]), (0, c["after"])]


def check_size_change(report, rs, figdir):
    """pi of one deme after an instantaneous size change, row by row, against the recursion."""
    grp = "6 size change (demes)"
    epochs = size_change_epochs()
    first = th.LASTGEN - SIZE_CHANGE["time"] + 1       # the first generation at the new size
    c0 = th.demes_chromosomes(epochs, first - 1, 1)
    c2 = th.demes_chromosomes(epochs, first, 1)
    traj = th.one_deme_trajectory(DEMES_MU, th.visited_steps(rs.burnin1, rs.burnin2, rs.k1, rs.k2),
                                  lambda g, k: th.demes_chromosomes(epochs, g, k))
    gens = rs.gens()
    if first not in gens:
        raise RuntimeError("generation %d, the first at the new size, is not a reporting generation" % first)
    before = max(g for g in gens if g < first)
    seen = [sorted({res["rows"][g]["pop0"] for res in rs.results}) for g in (before, first)]
    report.add_stat(grp, "pop0 at %d and at %d (the first generation of time < %d)" % (before, first,
                    SIZE_CHANGE["time"]), "%d, %d" % (c0, c2),
                    ", ".join("/".join("%d" % v for v in vals) for vals in seen), "",
                    seen == [[c0], [c2]], "exact")
    pi_t0 = traj[first][1]
    shifts = None
    for g in [g for g in gens if g >= before]:
        if g < first:
            pred, what = traj[g][1], "%d generations before the change" % (first - g)
        else:
            pred = th.size_change_pi(c2, DEMES_MU, pi_t0, g - first)
            what = "first generation at %d chromosomes" % c2 if g == first else "%d generations after" % (g - first)
        mean, se = runs.mean_se(rs.column("pi0", [g])[:, 0])
        report.add(grp, "pi at %d (%s)" % (g, what), pred, mean, se, fmt="%.5g")
        if g == first + 100:
            shifts = [(th.size_change_pi(c2, DEMES_MU, pi_t0, g - first + d) - pred) / se for d in (1, -1)]
    report.notes.append(
        "Size change: the draw of a generation takes its frequencies over the size of the generation before "
        "and E[2m(N - m)/(N(N - 1))] = 2p(1 - p) for m ~ Bin(N, p), so a generation keeps (1 - 1/N_before) of "
        "the expected pi and its new sites (N mu per bp, each at 2/N) add 2 mu. Generation %d, the first at "
        "%d chromosomes, thus still keeps (1 - 1/%d): pi(%d) = %.6g against 2·%d·mu = %.6g (the rest is the "
        "burn-in's residue); from then on pi(t) = 2·%d·mu + (pi(%d) - 2·%d·mu)·(1 - 1/%d)^(t - %d)."
        % (first, c2, c0, first, pi_t0, c0, 2 * c0 * DEMES_MU, c2, first, c2, c2, first))
    if shifts is not None:
        report.notes.append(
            "Size change: had the new size taken effect one generation earlier or later, the prediction at %d "
            "would move by %+.1f or %+.1f SE." % (first + 100, shifts[0], shifts[1]))
    plt = pyplot(report, "size-change")
    if plt is not None:
        shown = [g for g in gens if g >= before]
        obs = [runs.mean_se(rs.column("pi0", [g])[:, 0]) for g in shown]
        curve = [g for g in sorted(traj) if g >= before]
        fig, ax = plt.subplots(figsize=(7, 4))
        ax.semilogy(curve, [traj[g][1] for g in curve], "-", color="k", lw=1,
                    label="prediction: (1 - 1/N_before) per generation + 2 mu")
        ax.errorbar(shown, [o[0] for o in obs], yerr=[2 * o[1] for o in obs], fmt="o", ms=4, color="tab:blue",
                    label="simulated ± 2 SE (%d replicates)" % rs.reps)
        ax.axvline(first - 0.5, color="0.6", ls="--", lw=0.8, label="%d -> %d chromosomes" % (c0, c2))
        finish_figure(plt, fig, ax, os.path.join(figdir, "size_change.png"), "generation", "pi per bp",
                      "Neutral diversity after an instantaneous size change")


def check_islands(report, sets, window):
    """Within-deme pi and the divergence between two islands over a window, against the recursion of
    the two-deme structured coalescent (whose equilibrium is 2 mu (2N) within, for any m > 0)."""
    grp = "7 island model (demes)"
    size = [(0, ISLANDS["individuals"])]
    n = th.demes_chromosomes(size, th.LASTGEN, 1)
    for rs, rate in sets:
        traj = th.island_trajectory(DEMES_MU, rate, th.visited_steps(rs.burnin1, rs.burnin2, rs.k1, rs.k2),
                                    lambda g, k: th.demes_chromosomes(size, g, k))
        eq_w, eq_b = th.island_equilibrium(n, rate, DEMES_MU)
        within = [rs.window_means("pi%d" % j, *window) for j in (0, 1)]
        gens = within[0][1]
        pred_w = float(np.mean([traj[g][1] for g in gens]))
        pred_b = float(np.mean([traj[g][2] / 2.0 for g in gens]))
        lab = "m = %g (N m = %g), generations %d..%d" % (rate, n * rate, gens[0], gens[-1])
        for j in (0, 1):
            report.add(grp, "pi within deme %d, %s (2 mu (2N) = %.5g)" % (j, lab, eq_w), pred_w,
                       *runs.mean_se(within[j][0]), fmt="%.5g")
        add = [rs.window_means("addburd%d" % j, *window)[0] for j in (0, 1)]
        report.add(grp, "divergence between the demes, mean additive burden, %s (D_b/2 = %.5g)" % (lab, eq_b / 2),
                   pred_b, *runs.mean_se(0.5 * (add[0] + add[1])), fmt="%.5g")
        report.notes.append(
            "Islands, m = %g: the exact expectation over the window is %+.2f%% (within) and %+.2f%% (between) "
            "from the equilibrium, the remains of the burn-in and of the switch from 10 generations a step "
            "to 1; without migration the within-deme pi would be 2 mu N = %.5g." % (
                rate, 100 * (pred_w / eq_w - 1), 100 * (pred_b / (eq_b / 2) - 1), 2 * n * DEMES_MU))


def build_info(repo):
    """The commit checked out when the report is written, and whether the simulator's sources differ."""
    import subprocess
    try:
        head = subprocess.run(["git", "-C", repo, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", repo, "status", "--porcelain", "--", "src", "sim", "CMakeLists.txt"],
                               capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "not a git checkout"
    return "commit %s at the time of the report%s" % (head, " with uncommitted changes in src/ or sim/" if dirty else "")


def write_report(path, report, mode, sets, elapsed, jobs, models):
    fast = bool(runs.RunSet.options)
    lines = ["# burdensim against population-genetics theory (%s suite%s)" % (mode, ", fast mode" if fast else ""),
             ""]
    lines.append("Generated by `verification/verify.py%s%s` in %.0f s on %d worker processes. Every figure "
                 "comes from fixed seeds and can be reproduced." % ("" if mode == "full" else " --quick",
                                                                     " --fast" if fast else "", elapsed, jobs))
    lines.append("Sources: %s." % build_info(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    lines.append("A check passes when |simulated − prediction| ≤ 3 SE (+ a stated bound on the error of "
                 "the prediction itself where it is an approximation). The standard error is over "
                 "replicates: each replicate's statistic is first averaged over the reporting generations "
                 "of the window, since generations of one run are correlated.")
    lines.append("")
    lines.append("| group | check | prediction | simulated (mean ± SE) | z | tolerance | result |")
    lines.append("|---|---|---|---|---|---|---|")
    for r in report.rows:
        lines.append("| " + " | ".join(r) + " |")
    lines.append("")
    lines.append("## Notes")
    lines.append("")
    for n in report.notes:
        lines.append("- " + n)
    lines.append("")
    lines.append("## Runs")
    lines.append("")
    lines.append("| set | command | replicates | seeds |")
    lines.append("|---|---|---|---|")
    for rs in sets:
        lines.append("| %s | `%s` | %d | %d..%d |" % (rs.name, rs.command_line(), rs.reps, rs.seed_base,
                                                     rs.seed_base + rs.reps - 1))
    lines.append("")
    for name in sorted(models):
        lines.append("`%s.yaml`:" % name)
        lines.append("")
        lines.append("```yaml")
        lines.append(models[name].rstrip("\n"))
        lines.append("```")
        lines.append("")
    for fig in ("bottleneck", "spectrum", "size_change", "sample_spectrum"):
        if os.path.exists(os.path.join(os.path.dirname(path), fig + ".png")):
            lines.append("![%s](%s.png)" % (fig, fig))
            lines.append("")
    with open(path, "w") as fh:
        fh.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--quick", action="store_true", help="the short subset run by CI")
    ap.add_argument("--fast", action="store_true",
                    help="run every replicate in the fast mode (--fast --threads 1); the report goes to "
                         "report-fast or report-quick-fast")
    ap.add_argument("--out", help="report directory (default verification/report or report-quick)")
    ap.add_argument("--work", help="directory for the run outputs (default verification/work)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--reuse", action="store_true", help="reuse run outputs already in the work directory")
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    mode = "quick" if args.quick else "full"
    cfg = MODES[mode]
    if args.fast:
        runs.RunSet.options = ["--fast", "--threads", "1"]
    outdir = args.out or os.path.join(here, ("report" if mode == "full" else "report-quick") +
                                      ("-fast" if args.fast else ""))
    workdir = args.work or os.path.join(here, "work")
    os.makedirs(outdir, exist_ok=True)
    t0 = time.time()

    n1 = cfg["neutral1"]
    rs1 = runs.RunSet("neutral-speed1", MU, 0.0, 0.5, n1["length"], n1["burnin1"], n1["burnin2"], 10, 1,
                      n1["reps"], BASE_SEED)
    n10 = cfg["neutral10"]
    rs10 = runs.RunSet("neutral-speed10", MU, 0.0, 0.5, n10["length"], n10["burnin1"], 0, 10, 10,
                       n10["reps"], BASE_SEED + 10000)
    sel = []
    for i, (s, h, length, b1, reps) in enumerate(cfg["selection"]):
        k2 = cfg["sel_speed"]
        sel.append(runs.RunSet("sel-s%g-h%g" % (s, h), MU, s, h, length, b1, cfg["sel_burnin2"], 10, k2,
                               reps, BASE_SEED + 20000 + 1000 * i))
    # The demes models, written where the runs' outputs go; their text is part of the outputs' names.
    os.makedirs(workdir, exist_ok=True)
    models = {"size_change": size_change_yaml()}
    for rate in ISLANDS["rates"]:
        models["islands_m%g" % rate] = islands_yaml(rate)
    paths = {}
    for name, text in models.items():
        paths[name] = os.path.join(workdir, name + ".yaml")
        with open(paths[name], "w") as fh:
            fh.write(text)
    sc = cfg["size_change"]
    rs_sc = runs.RunSet("demes-size-change", DEMES_MU, 0.0, 0.5, sc["length"], sc["burnin1"], sc["burnin2"], 10, 1,
                        sc["reps"], BASE_SEED + 30000, demes=paths["size_change"],
                        cost_scale=2.0 * SIZE_CHANGE["before"] / N)
    isl = cfg["islands"]
    island_sets = []
    for i, rate in enumerate(ISLANDS["rates"]):
        island_sets.append((runs.RunSet("demes-islands-m%g" % rate, DEMES_MU, 0.0, 0.5, isl["length"], isl["burnin1"],
                                        isl["burnin2"], 10, 1, isl["reps"], BASE_SEED + 40000 + 1000 * i,
                                        demes=paths["islands_m%g" % rate],
                                        cost_scale=8.0 * ISLANDS["individuals"] / N), rate))
    dfe_sets = dfe_checks.run_sets(mode, MU, BASE_SEED + 50000)
    # The genome split runs in the fast mode only (a reference run of 1 Mb takes minutes).
    split_sets = split_checks.run_sets(mode, MU, BASE_SEED + 60000) if args.fast else []
    genome_sets = genome_checks.run_sets(mode, MU, BASE_SEED + 70000)
    # Replicates that share a burn-in (--save-state, --load-state).
    state_sets = state_checks.run_sets(mode, MU, BASE_SEED + 80000)
    sets = ([rs1, rs10] + sel + [rs_sc] + [rs for rs, _ in island_sets] + dfe_sets + split_sets + genome_sets
            + state_sets)
    runs.run_all(os.path.abspath(args.binary), sets, workdir, args.jobs, args.reuse)
    shared = [state_checks.run_states(os.path.abspath(args.binary), rs, workdir, args.jobs, args.reuse)
              for rs in state_sets]
    t_runs = time.time() - t0

    report = Report()
    consts = neutral_constants(report)
    check_neutral(report, rs1, rs10, consts)
    check_bottleneck(report, rs1, outdir)
    check_spectrum(report, rs1, outdir)
    check_selection(report, sel, cfg["sel_speed"], consts)
    check_size_change(report, rs_sc, outdir)
    check_islands(report, island_sets, isl["window"])
    dfe_checks.check(report, dfe_sets, consts, MU, PRE_SPLIT, outdir)
    if split_sets:
        split_checks.check(report, split_sets, workdir, PRE_SPLIT)
    genome_checks.check(report, genome_sets)
    for rs, states in zip(state_sets, shared):
        state_checks.check(report, rs, states)
    elapsed = time.time() - t0
    report.notes.append("Simulation %.0f s, predictions and report %.0f s." % (t_runs, elapsed - t_runs))
    write_report(os.path.join(outdir, "report.md"), report, mode, sets, elapsed, args.jobs, models)
    for r in report.rows:
        print("%-6s %s: prediction %s, simulated %s, z %s" % (r[-1], r[1], r[2], r[3], r[4]))
    print("report: %s (%.0f s)" % (os.path.join(outdir, "report.md"), elapsed))
    bad = report.failed()
    if bad:
        print("%d check(s) failed" % len(bad), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
