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

# The parts of models/dfe/Mixed_K23.yaml (a unit test holds them to the file): a neutral share, recessive
# lethals, and a gamma whose h steps down with |s|.
K23_NEUTRAL, K23_LETHAL, K23_GAMMA = 0.3021148036253777, 0.002093655589123867, 0.6957915407854984
K23_GAMMA_DFE = (-0.0131, 0.186)
K23_DOMINANCE = dict(values=(0.45, 0.2, 0.05, 0.0), breaks=(0.001, 0.01, 0.1))
# A lognormal milder than LogNormal_H17 (whose sdlog of 4.58 puts 7 % of the sites beyond |s| = 1, where
# the load, -s summed with s uncut, is ruled by a few sites of enormous |s|): median 2N|s| = 11.6, one
# site in 10^8 beyond |s| = 1, and every class of 2N|s| well filled.
LOGNORMAL = dict(meanlog=math.log(2e-4), sdlog=1.5, neutral=0.3)


def dfe_yaml(description, components):
    """A DFE file: components (proportion, distribution text, dominance text)."""
    lines = ["description: %s" % description, "citations: [https://doi.org/10.1086/726736]", "components:"]
    for p, dist, dom in components:
        lines += ["  - proportion: %r" % p, "    distribution: %s" % dist, "    dominance: %s" % dom]
    return "\n".join(lines) + "\n"


def k23_dominance_text():
    d = K23_DOMINANCE
    return "{breaks: [%s], values: [%s]}" % (", ".join("%r" % b for b in d["breaks"]),
                                             ", ".join("%r" % v for v in d["values"]))


def dfe_files():
    """The DFE files the runs read, by name (verify.py writes them to the work directory): Mixed_K23
    without its lethals (its proportions renormalised), the lethals alone, and the milder lognormal."""
    rest = K23_NEUTRAL + K23_GAMMA
    gamma = "{type: gamma, mean: %r, shape: %r}" % K23_GAMMA_DFE
    ln = LOGNORMAL
    return {
        "k23_without_lethals": dfe_yaml(
            "Mixed_K23 without its lethals, the other proportions renormalised",
            [(K23_NEUTRAL / rest, "{type: fixed, value: 0}", "0.5"),
             (1.0 - K23_NEUTRAL / rest, gamma, k23_dominance_text())]),
        "recessive_lethals": dfe_yaml("Every new site a recessive lethal (s = -1, h = 0)",
                                      [(1.0, "{type: fixed, value: -1}", "0")]),
        "lognormal_mild": dfe_yaml(
            "A milder lognormal, s = -exp(N(ln 2e-4, 1.5)), 30% of new sites neutral, h = 0.5",
            [(ln["neutral"], "{type: fixed, value: 0}", "0.5"),
             (1.0 - ln["neutral"], "{type: lognormal, meanlog: %r, sdlog: %r, sign: -1}" % (ln["meanlog"], ln["sdlog"]),
              "0.5")]),
    }


def k23_parts(lethals):
    """(proportion, distribution, Dominance) of Mixed_K23, with or without its lethals."""
    dom = dt.Dominance(**K23_DOMINANCE)
    if not lethals:
        rest = K23_NEUTRAL + K23_GAMMA
        return [(K23_NEUTRAL / rest, 0.0, dt.Dominance((0.5,))),
                (1.0 - K23_NEUTRAL / rest, dt.GammaDfe(*K23_GAMMA_DFE), dom)]
    return [(K23_NEUTRAL, 0.0, dt.Dominance((0.5,))), (K23_LETHAL, -1.0, dt.Dominance((0.0,))),
            (K23_GAMMA, dt.GammaDfe(*K23_GAMMA_DFE), dom)]


def mixture_sets():
    """The sets of DFEs given as mixtures: (name, DFE option or file name, parts, H of the command line,
    label, classes whose mean frequency is checked).  Speed-up 10 throughout: at speed-up 1 the chains of
    the sites with h = 0.05 (|s| from 0.01 to 0.1) would need up to 6600 counts of 28948."""
    ln = LOGNORMAL
    lethal = [(1.0, -1.0, dt.Dominance((0.0,)))]
    return {
        "k23-nolethal": ("file:k23_without_lethals", k23_parts(False), 0.0,
                         "Mixed_K23 without lethals (h by |s|)", ()),
        "k23": ("Mixed_K23", k23_parts(True), 0.0, "Mixed_K23 (h by |s|, 0.3% of the rest lethal)", (">=100",)),
        "lethal": ("file:recessive_lethals", lethal, 0.0, "recessive lethals (s = -1, h = 0)", (">=100",)),
        "lognormal": ("file:lognormal_mild", [(1.0, dt.LogNormalDfe(**ln), dt.Dominance((0.5,)))], 0.5,
                      "lognormal meanlog ln 2e-4, sdlog %g, %g neutral, h 0.5" % (ln["sdlog"], ln["neutral"]), ()),
    }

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
        # (set, length, burnin1, reps), speed-up 10
        "mixtures": [("k23-nolethal", 40000, 300000, 120), ("k23", 40000, 300000, 120),
                     ("lethal", 20000, 300000, 120), ("lognormal", 40000, 300000, 120)],
        "joint": False,
    },
    "quick": {
        "dfe": [("dfe-boyko-speed10", BOYKO, 0.5, 12000, 200000, 0, 10, 10, 24)],
        "sample": dict(length=5000, reps=32, burnin1=200000, burnin2=0, k1=10, k2=10),
        # below 2N|s| = 10 a class's load is mostly that of a few old sites near fixation: over 24
        # short loci its replicate means are too far from normal for a 3 SE test
        "load_classes": ("10-100", ">=100"),
        "mixtures": [("k23", 10000, 200000, 32), ("lethal", 8000, 200000, 32)],
        # one Hotelling T^2 a set over a few statistics, each at p >= 0.0005: a chance failure of the
        # two together is 1 in 1000 (3 SE checks of a dozen statistics would fail 1 time in 20)
        "joint": True,
        "joint_stats": {"k23": [("all", "seg"), ("all", "pi"), ("all", "load"), ("10-100", "seg"),
                                (">=100", "seg"), (">=100", "freq"), (">=100", "load")],
                        "lethal": [("all", "seg"), ("all", "freq"), ("all", "load")]},
    },
}
CLASSES_TABLE = ".classes.tsv"
SFS_TABLE = ".sfs.tsv"
SAMPLE_TABLE = ".sample.tsv"


def dfe_option(mean, shape, neutral):
    gamma = "gamma:%r,%r" % (mean, shape)
    return gamma if neutral == 0.0 else "neutral:%r,%s" % (neutral, gamma)


def run_sets(mode, mu, seed_base, dfe_paths, shipped):
    """The run sets of this module for the suite's mode ("full" or "quick"); dfe_paths: the files of
    dfe_files() by name, shipped: the folder of the shipped DFEs (their text names the outputs)."""
    cfg = MODES[mode]
    sets = []
    for i, (name, dfe, h, length, b1, b2, k1, k2, reps) in enumerate(cfg["dfe"]):
        rs = runs.RunSet(name, mu, 0.0, h, length, b1, b2, k1, k2, reps, seed_base + 1000 * i,
                         extra=["--dfe", dfe_option(*dfe)], tables=[CLASSES_TABLE])
        rs.dfe = dt.GammaDfe(*dfe)
        rs.parts = [(1.0, rs.dfe, dt.Dominance((h,)))]
        rs.label = "gamma mean %g, shape %g%s, h %g" % (-rs.dfe.mean, rs.dfe.shape, ", %g neutral" % dfe[2]
                                                        if dfe[2] else "", h)
        rs.load_classes, rs.freq_classes, rs.from_main, rs.joint = cfg["load_classes"], (), True, None
        sets.append(rs)
    known = mixture_sets()
    for i, (key, length, b1, reps) in enumerate(cfg["mixtures"]):
        option, parts, h, label, freq_classes = known[key]
        if option.startswith("file:"):
            path = dfe_paths[option[5:]]
        else:
            path = os.path.join(shipped, option + ".yaml")
        rs = runs.RunSet("dfe-" + key, mu, 0.0, h, length, b1, 0, 10, 10, reps, seed_base + 5000 + 1000 * i,
                         extra=["--dfe", path if option.startswith("file:") else option], tables=[CLASSES_TABLE],
                         inputs=[path])
        rs.dfe, rs.parts, rs.label = parts, parts, label
        # every class's load is checked: the lethal and strong sites are near normal even on short loci
        rs.load_classes, rs.freq_classes, rs.from_main = dt.CLASS_NAMES, freq_classes, False
        rs.joint = cfg["joint_stats"][key] if cfg["joint"] else None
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


def site_model(k, dominance, consts):
    """One site model per speed-up and h, shared by the sets (its chains are the cost); an h that steps
    with |s| takes the model of each of its values on its interval."""
    if len(dominance.values) > 1:
        return dt.ByDominance(dominance, lambda h: site_model(k, dt.Dominance((h,)), consts))
    h = dominance.values[0]
    if (k, h) not in _models:
        _models[(k, h)] = dt.SiteModel(k, h, consts["c"][k])
    return _models[(k, h)]


def prediction(rs, k, consts):
    return dt.mixture_prediction([(p, dist, site_model(k, dom, consts)) for p, dist, dom in rs.parts])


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
        for z, w, stat, err2, exact2, dominance in pred_all["nodes"]:
            m1 = site_model(rs.k1, dominance, consts)
            s = dt.s_of(z)
            relax = math.exp(-rs.burnin2 * max(1.0 / th.N_FULL, abs(dominance.of(s) * s)))
            whole = exact2 or m1.is_strong(s)
            err1 = None if whole else m1.error(s)
            for q in dt.STATS:
                diff = 1.0 if whole else abs(err1[q] - err2[q])
                switch[q] += w * stat[q] * diff * relax
    return start, switch


STAT_NAMES = {"seg": "segregating sites per bp", "pi": "pi", "add": "additive burden", "load": "load per bp",
              "freq": "mean frequency"}
CLASS_COLUMNS = {"seg": "segregating_sites", "pi": "pi", "add": "additive_burden", "load": "load"}
MAIN_COLUMNS = {"seg": "theta0", "pi": "pi0", "add": "addburd0"}


def frequency_sums(rs, window, cls):
    """Per replicate: the window mean of a class's sum of frequencies per bp (its mean frequency times
    its segregating sites per bp; 0 in a row without sites)."""
    lo, hi = window
    out = []
    for res in rs.results:
        t = res["tables"][CLASSES_TABLE]
        rows = [i for i, g in enumerate(t["generation"]) if lo <= g <= hi and t["population"][i] == "pop0" and
                t["class"][i] == cls]
        out.append(np.mean([t["mean_frequency"][i] * t["segregating_sites"][i] if t["segregating_sites"][i] > 0
                            else 0.0 for i in rows]))
    return np.array(out)


def observed(rs, cls, q, window):
    """Per replicate: the window mean of one statistic of a class in population 0, per bp (seg, pi, add
    and, for the gamma sets of the command line, from the main table when cls is all)."""
    n = th.scaled(th.N_FULL, rs.k2)
    if q == "freq":
        return frequency_sums(rs, window, cls)
    if q in MAIN_COLUMNS and cls == "all" and rs.from_main:   # the all class repeats the main table
        m, _ = rs.window_means(MAIN_COLUMNS[q], *window)
        return m * (th.watterson_denominator(n) if q == "seg" else 1.0)
    return window_means(rs, CLASSES_TABLE, CLASS_COLUMNS[q], window, population="pop0", **{"class": cls})


def checked(rs, cls):
    """The statistics checked in a class."""
    if cls == "all":
        out = ["seg", "pi", "add", "load"]
    else:
        out = ["seg", "pi"] + (["load"] if cls in rs.load_classes else [])
    return out + (["freq"] if cls in rs.freq_classes else [])


def check_dfe(report, rs, consts, mu, window):
    k = rs.k2
    n = th.scaled(th.N_FULL, k)
    theta = 2.0 * n * k * mu
    pred = prediction(rs, k, consts)
    start, switch = equilibrium_bounds(rs, pred, consts)
    lab = "%s, speed-up %d" % (rs.label, k)
    grp = "8 distribution of fitness effects"

    def expected(cls, q):
        """The prediction per bp and its stated bound."""
        p = pred[cls]
        value = theta * p["pred"][q]
        bound = theta * (abs(p["corr"][q]) + p["low"][q]) + value * start
        if cls == "all":
            bound += theta * switch[q]
        return value, bound, theta * p["corr"][q]

    if rs.joint is not None:
        return check_joint(report, rs, pred, expected, window, lab)
    for cls in ("all",) + dt.CLASS_NAMES + ("neutral",):
        p = pred[cls]
        if p["share"] == 0.0:
            continue
        for q in checked(rs, cls):
            value, bound, corr = expected(cls, q)
            what = "%s, %s" % (STAT_NAMES[q], lab) if cls == "all" else \
                "%s, class 2N(-s) %s (%.1f%% of new sites), %s" % (STAT_NAMES[q], cls, 100 * p["share"], lab)
            m = observed(rs, cls, q, window)
            if q == "freq":
                # a ratio over the class's sites: the mean of the replicates' sums of f over that of their
                # sites, with the bounds of the two relative
                seg, seg_bound, _ = expected(cls, "seg")
                mean, se = runs.ratio_se(m, observed(rs, cls, "seg", window))
                ratio = value / seg
                ok = report.add(grp, what, ratio, mean, se, approx=ratio * (bound / value + seg_bound / seg),
                                approx_why="diffusion vs binomial chain, equilibrium", fmt="%.4g")
                continue
            mean, se = runs.mean_se(m)
            ok = report.add(grp, what, value, mean, se, approx=bound,
                            approx_why="diffusion vs binomial chain %+.2f%%, equilibrium" % (100 * corr / value),
                            fmt="%.4g")
            if ok and abs(mean - value) > 3 * se:
                report.notes.append("%s: outside 3 SE of the prediction (z = %+.2f) but within its stated "
                                    "bound; against the prediction corrected by the chain's extrapolated "
                                    "error the z is %+.2f." % (what, (mean - value) / se,
                                                               (mean - value - corr) / se))
    lethal_note(report, rs, pred, theta)


JOINT_P = 0.0005


def check_joint(report, rs, pred, expected, window, lab):
    """One Hotelling T^2 over the set's chosen statistics (window means over replicates, each a sum of
    many independent sites and so near normal) against the predictions: exact F for normal means, so a
    set fails by chance with probability JOINT_P."""
    obs = np.column_stack([observed(rs, cls, q, window) for cls, q in rs.joint])
    want = np.array([expected(cls, q)[0] for cls, q in rs.joint])
    bounds = np.array([expected(cls, q)[1] for cls, q in rs.joint])
    t2, f, df, p = st.hotelling(obs, want)
    se = obs.std(axis=0, ddof=1) / math.sqrt(rs.reps)
    z = (obs.mean(axis=0) - want) / se
    names = ", ".join("%s %s" % (cls, q) for cls, q in rs.joint)
    ok = report.add_stat("8 distribution of fitness effects",
                         "%s: %s of population 0 per bp (Hotelling T^2 over %d replicates; largest |z| of one "
                         "%.2f)" % (lab, names, rs.reps, np.abs(z).max()),
                         "F(%d, %d)" % df, "T^2 %.1f, F %.2f, p = %.3g" % (t2, f, p),
                         "%+.2f" % ((f - 1.0) / math.sqrt(2.0 / df[0])), p >= JOINT_P, "p >= %g" % JOINT_P)
    report.notes.append(
        "%s: z of each statistic %s; the predictions' stated bounds are at most %.2f SE, left out of the "
        "joint test." % (lab, ", ".join("%s %s %+.2f" % (cls, q, v) for (cls, q), v in zip(rs.joint, z)),
                         float(np.max(bounds / se))))
    lethal_note(report, rs, pred, 2.0 * th.scaled(th.N_FULL, rs.k2) * rs.k2 * rs.mu)
    return ok


def lethal_note(report, rs, pred, theta):
    """For a set with lethals: the method, and what the diffusion would have predicted."""
    lethal = [(p, dist, dom) for p, dist, dom in rs.parts if isinstance(dist, float) and dist == -1.0]
    if not lethal:
        return
    k = rs.k2
    n = th.scaled(th.N_FULL, k)
    model = _models[(k, lethal[0][2].values[0])]
    ch = model.exact(-1.0)
    prf = th.prf_stats(n, -1.0, 0.0)
    seg_d = model.neutral_seg + prf["seg_minus_neutral"]
    report.notes.append(
        "%s: the lethal sites (s = -1, h = 0; per step at speed-up %d the homozygote's k s is cut at -1 and "
        "the heterozygote is not selected) are predicted by the exact binomial chain of %d chromosomes with "
        "those coefficients, followed to count %d: %.4f segregating sites and a mean frequency of %.5f "
        "(frequency scale 1/sqrt(n) = %.5f), load sum f^2 %.3g per theta. Drift governs them up to "
        "frequencies of order 1/sqrt(n), so a deterministic balance sqrt(u) does not apply; the diffusion "
        "with the same coefficients would give %.4f sites and a mean frequency of %.5f (%+.1f%% and %+.1f%%)."
        % (rs.label, k, n, dt.chain_top(0.0, -1.0, n), ch["seg"], ch["freq"] / ch["seg"], 1 / math.sqrt(n),
           ch["load"], seg_d, prf["freq"] / seg_d, 100 * (seg_d / ch["seg"] - 1),
           100 * (prf["freq"] / seg_d / (ch["freq"] / ch["seg"]) - 1)))


def dfe_notes(report, models, sets):
    for (k, h), model in sorted(models.items()):
        if h == 0.0:
            # its sites (|s| >= 0.1 and the lethals) are all strong: the exact chain alone
            report.notes.append("DFE predictions at speed-up %d (h = 0): every site with h = 0 here has |s| >= 0.1, "
                                "the exact binomial chain of %d chromosomes, followed to the count where the "
                                "occupancy is e^-20 of the first (exp(-|k s| m^2 / n))." % (k, model.n))
            continue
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
    if any(len(dom.values) > 1 for rs in sets if rs.dfe is not None for _, _, dom in rs.parts):
        report.notes.append(
            "DFE sites whose h steps with |s| (Mixed_K23): on each interval between breaks, the site model of "
            "that interval's h (diffusion with dominance, psi(x) = exp(-2nshx - ns(1 - 2h)x^2, or the exact "
            "chain where selection is strong); Gauss-Legendre panels cut at the breaks as at the class edges, "
            "so each interval is integrated over the gamma on its own. A class's prediction is the sum of its "
            "parts (the gamma part and the lethal point mass in >=100).")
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
    if not isinstance(d, dt.GammaDfe) or not d.neutral:   # the mixtures check their neutral part in check_dfe
        return
    if not any(NEUTRAL_CLASS in res["tables"][CLASSES_TABLE].get("class", ()) for res in rs.results):
        report.notes.append("The pi of the `%s` class of %s is not checked: its classes table has no "
                            "`%s` class." % (NEUTRAL_CLASS, rs.name, NEUTRAL_CLASS))
        return
    k = rs.k2
    theta = 2.0 * th.scaled(th.N_FULL, k) * k * mu
    start, _ = equilibrium_bounds(rs, prediction(rs, k, consts), consts)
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
