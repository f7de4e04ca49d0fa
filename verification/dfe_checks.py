"""Checks of runs with a distribution of fitness effects (--dfe, the classes table) and of the sample
statistics (--sample, the sample spectrum and sample table) against theory.  verify.py builds the run
sets with run_sets and reports with check."""
import math
import os

import numpy as np

import dfe_theory as dt
from figures import finish_figure, pyplot
import runs
import sample_theory as st
import theory as th

SAMPLE = 20
BOYKO = (-0.01314833, 0.186, 0.0)      # gamma mean, shape, neutral share: a human-like DFE
MIXED = (-0.002, 0.5, 0.25)            # milder, with a quarter of the new sites neutral

# DFE sets: (name, (mean, shape, neutral), h, length, burnin1, burnin2, speedup1, speedup2, reps).
# 300000 generations at speed-up 10 are ten times the relaxation time N of the neutral-like sites,
# the slowest (200000 in the quick suite: its bound allows for the 0.1 % they keep of the start).
# The speed-1 sets then give 10000 generations at speed-up 1, in which every site with 2 N |s|
# above a few tens (and every site cut at -1 per step at speed-up 10) forgets the faster phase, and
# the others keep at most exp(-10000/N) of its small change of diffusion error.
MODES = {
    "full": {
        "dfe": [("dfe-boyko-speed1", BOYKO, 0.5, 30000, 300000, 10000, 10, 1, 120),
                ("dfe-boyko-speed10", BOYKO, 0.5, 40000, 300000, 0, 10, 10, 120),
                ("dfe-mixed-speed1", MIXED, 0.5, 24000, 300000, 10000, 10, 1, 120)],
        "sample": dict(length=10000, reps=160, burnin1=300000, burnin2=10000, k1=10, k2=1),
        "load_classes": dt.CLASS_NAMES,
    },
    "quick": {
        "dfe": [("dfe-boyko-speed10", BOYKO, 0.5, 12000, 200000, 0, 10, 10, 24)],
        "sample": dict(length=5000, reps=32, burnin1=200000, burnin2=0, k1=10, k2=10),
        # below 2N|s| = 10 a class's load is mostly that of a few old sites near fixation: over 24
        # short loci its replicate means are too far from normal for a 3 SE test
        "load_classes": ("10-100", ">=100"),
    },
}
CLASSES_TABLE = ".classes.tsv"
SFS_TABLE = ".sfs.tsv"
SAMPLE_TABLE = ".sample.tsv"


def dfe_option(mean, shape, neutral):
    gamma = "gamma:%r,%r" % (mean, shape)
    return gamma if neutral == 0.0 else "neutral:%r,%s" % (neutral, gamma)


def run_sets(mode, mu, seed_base):
    """The run sets of this module for the suite's mode ("full" or "quick")."""
    cfg = MODES[mode]
    sets = []
    for i, (name, dfe, h, length, b1, b2, k1, k2, reps) in enumerate(cfg["dfe"]):
        rs = runs.RunSet(name, mu, 0.0, h, length, b1, b2, k1, k2, reps, seed_base + 1000 * i,
                         extra=["--dfe", dfe_option(*dfe)], tables=[CLASSES_TABLE])
        rs.dfe = dt.GammaDfe(*dfe)
        rs.load_classes = cfg["load_classes"]
        sets.append(rs)
    c = cfg["sample"]
    rs = runs.RunSet("neutral-sample%d" % SAMPLE, mu, 0.0, 0.5, c["length"], c["burnin1"], c["burnin2"], c["k1"],
                     c["k2"], c["reps"], seed_base + 900, extra=["--sample", str(SAMPLE)],
                     tables=[SFS_TABLE, SAMPLE_TABLE])
    rs.dfe = None
    sets.append(rs)
    return sets


def window_means(rs, suffix, column, window, key=None, **match):
    """Per replicate: the mean of one column of a further table over the reporting generations of
    the window, over the rows that match (e.g. population="pop0", class="all"); with key, one mean per
    value of that column (e.g. count), as an array replicates x values."""
    lo, hi = window
    out = []
    for res in rs.results:
        t = res["tables"][suffix]
        rows = [i for i, g in enumerate(t["generation"]) if lo <= g <= hi and
                all(t[c][i] == v for c, v in match.items())]
        if key is None:
            out.append(np.mean([t[column][i] for i in rows]))
        else:
            keys = sorted({t[key][i] for i in rows})
            out.append([np.mean([t[column][i] for i in rows if t[key][i] == k]) for k in keys])
    return np.array(out, dtype=float)


_models = {}


def site_model(k, h, consts):
    """One site model per speed-up and dominance, shared by the sets (its chains are the cost)."""
    if (k, h) not in _models:
        _models[(k, h)] = dt.SiteModel(k, h, consts["c"][k])
    return _models[(k, h)]


def equilibrium_bounds(rs, pred_all, consts):
    """Relative bounds on what the run keeps of its start and of the faster phase.  From an empty
    table the slowest sites (neutral) relax as (1 - 1/n) a step; after the switch of speed-up each
    weak site relaxes at least as fast as the slower of drift (1/N) and selection (h|s|) and differs
    from its new equilibrium by its change of diffusion error (a site strong enough for the exact
    chain at either speed is counted whole)."""
    n1, n2 = th.scaled(th.N_FULL, rs.k1), th.scaled(th.N_FULL, rs.k2)
    steps1 = (rs.burnin1 - rs.burnin2) / rs.k1 if rs.k1 != rs.k2 else rs.burnin1 / rs.k1
    steps2 = rs.burnin2 / rs.k2 if rs.k1 != rs.k2 else 0.0
    start = math.exp(-steps1 / n1 - steps2 / n2)
    switch = dict.fromkeys(dt.STATS, 0.0)
    if rs.k1 != rs.k2:
        m1 = site_model(rs.k1, rs.h, consts)
        for z, w, stat, err2, exact2 in pred_all["nodes"]:
            s = dt.s_of(z)
            relax = math.exp(-rs.burnin2 * max(1.0 / th.N_FULL, abs(rs.h * s)))
            whole = exact2 or m1.is_strong(s)
            err1 = None if whole else m1.error(s)
            for q in dt.STATS:
                diff = 1.0 if whole else abs(err1[q] - err2[q])
                switch[q] += w * stat[q] * diff * relax
    return start, switch


def check_dfe(report, rs, consts, mu, window):
    k, h = rs.k2, rs.h
    n = th.scaled(th.N_FULL, k)
    theta = 2.0 * n * k * mu
    model = site_model(k, h, consts)
    pred = dt.dfe_prediction(model, rs.dfe)
    start, switch = equilibrium_bounds(rs, pred, consts)
    d = rs.dfe
    lab = "gamma mean %g, shape %g%s, h %g, speed-up %d" % (
        -d.mean, d.shape, ", %g neutral" % d.neutral if d.neutral else "", h, k)
    cols = {"seg": "segregating_sites", "pi": "pi", "add": "additive_burden", "load": "load"}
    main_cols = {"seg": "theta0", "pi": "pi0", "add": "addburd0"}
    names = {"seg": "segregating sites per bp", "pi": "pi", "add": "additive burden", "load": "load per bp"}
    for cls in ("all",) + dt.CLASS_NAMES + (("neutral",) if d.neutral else ()):
        p = pred[cls]
        for q in ("seg", "pi", "add", "load") if cls == "all" else \
                ("seg", "pi") + (("load",) if cls in rs.load_classes else ()):
            value = theta * p["pred"][q]
            corr = theta * p["corr"][q]
            bound = theta * (abs(p["corr"][q]) + p["low"][q]) + value * start
            if cls == "all":
                bound += theta * switch[q]
            if q in main_cols and cls == "all":     # the main table's columns (the all class repeats them)
                m, _ = rs.window_means(main_cols[q], *window)
                m = m * (th.watterson_denominator(n) if q == "seg" else 1.0)
            else:
                m = window_means(rs, CLASSES_TABLE, cols[q], window, population="pop0", **{"class": cls})
            mean, se = runs.mean_se(m)
            what = "%s, %s" % (names[q], lab) if cls == "all" else \
                "%s, class 2N(-s) %s (%.1f%% of new sites), %s" % (names[q], cls, 100 * p["share"], lab)
            ok = report.add("8 distribution of fitness effects", what, value, mean, se, approx=bound,
                            approx_why="diffusion vs binomial chain %+.2f%%, equilibrium" % (100 * corr / value),
                            fmt="%.4g")
            if ok and abs(mean - value) > 3 * se:
                report.notes.append("%s: outside 3 SE of the prediction (z = %+.2f) but within its stated "
                                    "bound; against the prediction corrected by the chain's extrapolated "
                                    "error the z is %+.2f." % (what, (mean - value) / se,
                                                               (mean - value - corr) / se))
    return model


def dfe_notes(report, models, sets):
    for (k, h), model in sorted(models.items()):
        agree = model.switch_agreement()
        report.notes.append(
            "DFE predictions at speed-up %d (h = %g): for 2N|s| >= %.0f the exact binomial chain of %d "
            "chromosomes, followed to the count where selection has made the occupancy e^-20 of the "
            "first; below, the diffusion with the chain's neutral excess c, and its error from chains "
            "at speed-ups %d and %d (per-step |s| up to %.2g), extrapolated; where the two meet they "
            "differ by %s. Sites with 2N|s| < 0.001 are taken at the mean of s = 0 and 2N|s| = 0.001 "
            "(bounded). Gauss-Legendre nodes over log10 2N|s| in panels of at most half a decade, "
            "cut where a per-step coefficient reaches -1." % (
                k, h, 10 ** model.z_switch, model.n, model.err_ks[0], model.err_ks[1],
                -dt.s_of(model.z_switch) * model.err_ks[1],
                ", ".join("%s %+.1e" % (q, v) for q, v in agree.items())))
    for rs in sets:
        if rs.dfe is not None and rs.k1 != rs.k2:
            report.notes.append(
                "%s: the bound adds what %d generations at speed-up %d after the switch from speed-up %d can "
                "leave of the faster phase's diffusion error (at most a factor exp(-T max(1/N, h|s|)) of "
                "it)." % (rs.name, rs.burnin2, rs.k2, rs.k1))


def check_sample(report, rs, consts, mu, window, figdir):
    k = rs.k2
    n = th.scaled(th.N_FULL, k)
    theta = 2.0 * n * k * mu
    chain, density = st.neutral_sample_spectrum(n, SAMPLE)
    observed = window_means(rs, SFS_TABLE, "expected_sites", window, key="count", population="pop0") / rs.length
    if observed.shape[1] != SAMPLE - 1:
        raise RuntimeError("%s: the sample spectrum has %d counts, not %d" % (rs.name, observed.shape[1], SAMPLE - 1))
    pred = theta * chain
    t2, f, df, p = st.hotelling(observed, pred)
    grp = "9 sample of %d chromosomes" % SAMPLE
    se_bins = observed.std(axis=0, ddof=1) / math.sqrt(rs.reps)
    z = (observed.mean(axis=0) - pred) / se_bins
    report.add_stat(grp, "spectrum per bp at counts 1..%d vs theta/i of the binomial chain, speed-up %d "
                    "(Hotelling T^2 over %d replicates; largest |z| of a count %.2f)" % (SAMPLE - 1, k, rs.reps,
                                                                                       np.abs(z).max()),
                    "F(%d, %d)" % df, "T^2 %.1f, F %.2f, p = %.3f" % (t2, f, p),
                    "%+.2f" % ((f - 1.0) / math.sqrt(2.0 / df[0])), p >= 0.0027, "p >= 0.0027 (3 sigma)")
    report.notes.append(
        "Sample spectrum: the expected spectrum of %d chromosomes drawn without replacement from the exact "
        "neutral chain of %d (1/m, with the chain's excess at the first counts) differs from theta/i by "
        "%+.1e at count 1 and at most %.0e elsewhere; the test is Hotelling's T^2 of the replicates' "
        "window means against it with the covariance of the %d counts estimated from the same replicates "
        "(counts share sites, so they are correlated), referred to its exact F distribution (normal "
        "window means: each sums many independent sites)."
        % (SAMPLE, n, chain[0] / density[0] - 1, np.abs(chain[1:] / density[1:] - 1).max(), SAMPLE - 1))
    # sample pi: the unbiased pi of a sample has the population's pi as expectation, exact over the run
    traj = th.neutral_trajectory(mu, rs.burnin1, rs.burnin2, rs.k1, rs.k2)
    gens = [g for g in sorted(traj) if window[0] <= g <= window[1]]
    pi_pred = float(np.mean([traj[g]["pi0"] for g in gens]))
    m = window_means(rs, SAMPLE_TABLE, "pi", window, population="pop0")
    report.add(grp, "sample pi, speed-up %d (exact over the run)" % k, pi_pred, *runs.mean_se(m), fmt="%.5g")
    a_n = th.harmonic(SAMPLE - 1)
    m = window_means(rs, SAMPLE_TABLE, "theta_w", window, population="pop0")
    report.add(grp, "sample Watterson theta (a_n = H_%d), speed-up %d" % (SAMPLE - 1, k),
               float(np.sum(pred)) / a_n, *runs.mean_se(m), fmt="%.5g")
    # derived alleles of a diploid genome over the locus: 2 sum f over the sites, sum_m xi_m m/n per theta
    m = window_means(rs, SAMPLE_TABLE, "derived_per_genome", window, population="pop0")
    report.add(grp, "derived alleles per sampled genome over %d bp, speed-up %d" % (rs.length, k),
               2.0 * rs.length * theta * st.neutral_frequency_sum(n), *runs.mean_se(m), fmt="%.5g")
    plot_sample_spectrum(report, rs, observed, pred, theta, figdir)


def plot_sample_spectrum(report, rs, observed, pred, theta, figdir):
    plt = pyplot(report, "sample spectrum")
    if plt is None:
        return
    i = np.arange(1, SAMPLE)
    se = observed.std(axis=0, ddof=1) / math.sqrt(rs.reps)
    fig, ax = plt.subplots(figsize=(7, 4))
    ax.errorbar(i, observed.mean(axis=0) * i / theta, yerr=2 * se * i / theta, fmt="o", ms=4,
                label="simulated ± 2 SE (%d replicates)" % rs.reps)
    ax.plot(i, pred * i / theta, "-", color="k", lw=1, label="binomial chain, projected (theta/i: 1)")
    ax.axhline(1.0, color="0.6", lw=0.8, ls="--")
    ax.set_xticks(i)
    finish_figure(plt, fig, ax, os.path.join(figdir, "sample_spectrum.png"),
                  "derived copies in a sample of %d" % SAMPLE, "i × expected sites per bp / theta",
                  "Neutral sample spectrum, population 0, generations 0..3800")


NEUTRAL_CLASS = "neutral"


def check_neutral_class(report, rs, consts, mu, window):
    """The neutral sites of a DFE with a neutral share F: their class's pi is F times the neutral
    expectation 2 N mu (N chromosomes of the step times its speed-up), whatever the selected
    sites do (sites evolve independently). Skipped, with a note, while the tables have no such
    class."""
    d = rs.dfe
    if d is None or not d.neutral:
        return
    if not any(NEUTRAL_CLASS in res["tables"][CLASSES_TABLE].get("class", ()) for res in rs.results):
        report.notes.append("The pi of the `%s` class of %s is not checked: its classes table has no "
                            "`%s` class." % (NEUTRAL_CLASS, rs.name, NEUTRAL_CLASS))
        return
    k = rs.k2
    theta = 2.0 * th.scaled(th.N_FULL, k) * k * mu
    start, _ = equilibrium_bounds(rs, dt.dfe_prediction(site_model(k, rs.h, consts), d), consts)
    value = d.neutral * theta
    m = window_means(rs, CLASSES_TABLE, "pi", window, population="pop0", **{"class": NEUTRAL_CLASS})
    report.add("8 distribution of fitness effects",
               "pi of the neutral class (share %g), speed-up %d: F 2 N mu" % (d.neutral, k),
               value, *runs.mean_se(m), approx=value * start, approx_why="what is left of the start",
               fmt="%.5g")


def check(report, sets, consts, mu, window, figdir):
    """Every check of this module, on the sets run_sets made (after they have run)."""
    for rs in sets:
        if rs.dfe is not None:
            check_dfe(report, rs, consts, mu, window)
            check_neutral_class(report, rs, consts, mu, window)
    dfe_notes(report, _models, sets)
    for rs in sets:
        if rs.dfe is None:
            check_sample(report, rs, consts, mu, window, figdir)
