"""Predictions for runs whose sites draw their selection coefficient from a gamma distribution of
fitness effects: the one-coefficient statistics of theory.py averaged over the density of s, over all
sites and within the classes of 2N|s| that the classes table reports.

Conventions as in theory.py: statistics per theta = 2*n*u_step, before the split, at equilibrium.
"""
import math

import numpy as np

import theory as th

CLASS_EDGES = (1.0, 10.0, 100.0)          # in 2 N |s| with N = th.N_FULL and s per generation
CLASS_NAMES = ("<1", "1-10", "10-100", ">=100")
STATS = ("seg", "pi", "add", "load")
# Sites take the exact chain itself, truncated where the occupancy has fallen by e^-20, once that
# needs at most CHEAP_TOP counts, or once the chains at 10 and 20 times the speed-up that extrapolate
# the diffusion's error would have per-step coefficients beyond MAX_EXTRAPOLATED (at speed-up 1,
# where the chain then needs up to ~2000 counts); weaker sites take the diffusion.
MAX_EXTRAPOLATED = 0.2
CHEAP_TOP = 1100
Z_LO = -3.0               # below 2 N |s| = 10^Z_LO a site counts as neutral (with a stated bound)
GAUSS_NODES = 5


def step_coefficients(s, h, k):
    """Homozygote and heterozygote coefficients of one step at speed-up k, each cut at -1."""
    return max(k * s, -1.0), max(k * h * s, -1.0)


def chain_top(s_het):
    """Counts the truncated chain follows: the occupancy falls as exp(-2 |s_het| m)."""
    return int(math.ceil(10.0 / abs(s_het))) + 40


def z_of(s):
    return math.log10(2.0 * th.N_FULL * abs(s))


def s_of(z):
    return -(10.0 ** z) / (2.0 * th.N_FULL)


class SiteModel:
    """Per-theta statistics of a site with per-generation coefficient s <= 0 and dominance h, in a run
    at speed-up k (n = N/k chromosomes, per-step coefficients cut at -1): the exact chain where
    selection is strong, the diffusion with the chain's neutral excess c(n) otherwise."""

    def __init__(self, k, h, c_excess):
        if not 0.0 < h <= 0.5:
            raise ValueError("the truncated chain needs 0 < h <= 0.5")
        self.k, self.h = k, h
        self.n = th.scaled(th.N_FULL, k)
        self.neutral_seg = th.harmonic(self.n - 1) + c_excess
        # chains at 10 and 20 times the speed-up for the diffusion's error, as the single-s checks do
        self.err_ks = (10, 20) if k == 1 else (2 * k, 4 * k)
        s_cheap = 10.0 / (CHEAP_TOP - 40) / (k * h)
        self.z_switch = min(z_of(MAX_EXTRAPOLATED / self.err_ks[1]), z_of(s_cheap))
        self._err = None

    def edges(self):
        """z where the statistics change form: the switch to the chain and the cuts of the per-step
        homozygote and heterozygote coefficients at -1 (the quadrature's panels end there)."""
        return [self.z_switch, z_of(1.0 / self.k), z_of(1.0 / (self.k * self.h))]

    def is_strong(self, s):
        return z_of(s) >= self.z_switch

    def _load(self, s, add, freq):
        """The load per theta, |s| sum (f^2 + 2 f (1 - f) h) with s per generation, from the sums of f
        and of f(1 - f)."""
        return abs(s) * (freq + (2.0 * self.h - 1.0) * add)

    def diffusion(self, s):
        p = th.prf_stats(self.n, self.k * s, self.h, points=100001)
        return {"seg": self.neutral_seg + p["seg_minus_neutral"], "pi": p["pi"], "add": p["add"],
                "load": self._load(s, p["add"], p["freq"]), "freq": p["freq"]}

    def exact(self, s):
        s_hom, s_het = step_coefficients(s, self.h, self.k)
        ch = th.chain_stats(self.n, s_hom, s_het / s_hom, chain_top(s_het))
        return {"seg": ch["seg"], "pi": ch["pi"], "add": ch["add"],
                "load": self._load(s, ch["add"], ch["freq"])}

    def stats(self, s):
        """(statistics, True when exact)."""
        if s != 0.0 and self.is_strong(s):
            return self.exact(s), True
        if s != 0.0:
            return self.diffusion(s), False
        return {"seg": self.neutral_seg, "pi": 1.0, "add": 0.5, "load": 0.0}, False

    def error_grid(self):
        """Relative diffusion error at z = 0, 1, ... below the switch and just below the switch
        (per statistic), by th.diffusion_error; held constant outside the grid."""
        if self._err is None:
            zs = [float(z) for z in range(0, int(math.floor(self.z_switch)) + 1) if z < self.z_switch - 0.05]
            zs.append(self.z_switch - 1e-9)
            errs = []
            for z in zs:
                e = th.diffusion_error(s_of(z), self.h, self.k, self.err_ks)
                d = self.diffusion(s_of(z))
                # the load's error from those of its two sums (|s| cancels)
                a, f = (2.0 * self.h - 1.0) * d["add"], d["freq"]
                e["load"] = (a * e["add"] + f * e["freq"]) / (a + f)
                errs.append(e)
            self._err = (np.array(zs), {q: np.array([e[q] for e in errs]) for q in STATS})
        return self._err

    def error(self, s):
        zs, errs = self.error_grid()
        z = z_of(s) if s != 0.0 else zs[0]
        return {q: float(np.interp(z, zs, errs[q])) for q in STATS}

    def switch_agreement(self):
        """Relative difference, at the switch, of the diffusion corrected by its extrapolated error
        and the exact chain: how well the two regimes join."""
        s = s_of(self.z_switch)
        d, e = self.diffusion(s), self.error(s)
        x = self.exact(s)
        return {q: d[q] * (1.0 + e[q]) / x[q] - 1.0 for q in STATS}


class GammaDfe:
    """s = -X with probability 1 - neutral, X gamma with mean |mean| and the given shape; s = 0 otherwise."""

    def __init__(self, mean, shape, neutral=0.0):
        self.mean, self.shape, self.neutral = abs(mean), shape, neutral
        self.scale = self.mean / shape

    def log_density_z(self, z):
        """log of the density of z = log10(2 N X)."""
        t = (10.0 ** np.asarray(z)) / (2.0 * th.N_FULL) / self.scale
        return math.log(math.log(10.0)) + self.shape * np.log(t) - t - math.lgamma(self.shape)

    def cdf(self, z):
        """P(2 N X < 10^z)."""
        t = (10.0 ** z) / (2.0 * th.N_FULL) / self.scale
        return 1.0 - th.regularized_gamma_q(self.shape, t)

    def z_range(self, drop=50.0):
        """Where the density of z is within e^-drop of its peak (at t = shape), from Z_LO up."""
        a = self.shape
        y_peak = math.log(a)
        peak = a * y_peak - a

        def low(y):
            return a * y - math.exp(y) < peak - drop

        def solve(lo, hi):
            # bisection between a point inside (not low) and one outside (low)
            for _ in range(200):
                mid = 0.5 * (lo + hi)
                if low(mid):
                    hi = mid
                else:
                    lo = mid
            return 0.5 * (lo + hi)

        y_hi = solve(y_peak, y_peak + 10.0 + drop)
        y_lo = solve(y_peak, y_peak - 10.0 - drop / a)
        to_z = lambda y: (y + math.log(self.scale * 2.0 * th.N_FULL)) / math.log(10.0)  # noqa: E731
        return max(Z_LO, to_z(y_lo)), to_z(y_hi)

    def nodes(self, edges=()):
        """Gauss-Legendre nodes z and weights (probabilities) over the range of z, in panels of at
        most half a decade and one standard deviation of log10 X, split at the given edges."""
        z_lo, z_hi = self.z_range()
        width = min(0.5, 1.0 / (math.sqrt(self.shape) * math.log(10.0)))
        cuts = sorted({z_lo, z_hi} | {e for e in edges if z_lo < e < z_hi})
        xg, wg = np.polynomial.legendre.leggauss(GAUSS_NODES)
        zs, ws = [], []
        for a, b in zip(cuts[:-1], cuts[1:]):
            m = max(1, int(math.ceil((b - a) / width - 1e-9)))
            for i in range(m):
                lo, hi = a + (b - a) * i / m, a + (b - a) * (i + 1) / m
                z = 0.5 * (lo + hi) + 0.5 * (hi - lo) * xg
                zs.append(z)
                ws.append(0.5 * (hi - lo) * wg * np.exp(self.log_density_z(z)))
        return np.concatenate(zs), np.concatenate(ws), z_lo


def class_of(z):
    """Index of the class of a site at z = log10(2 N |s|)."""
    return int(sum(1 for e in CLASS_EDGES if z >= math.log10(e)))


def dfe_prediction(model, dfe):
    """Per-theta expectations of seg, pi and add over the DFE, per class (CLASS_NAMES) and "all":
    pred (diffusion where selection is weak, the exact chain where strong), corr (the diffusion's
    error over the weak part, signed, from the chain's extrapolated error), low (bound on taking the
    sites below 2 N |s| = 10^Z_LO at the mean of s = 0 and s(Z_LO)), share (probability of the
    class among new sites); and per node the values the bounds of a run's schedule need."""
    edges = [math.log10(e) for e in CLASS_EDGES] + model.edges()
    zs, ws, z_lo = dfe.nodes(edges)
    names = CLASS_NAMES + ("neutral", "all")
    out = {c: {"pred": dict.fromkeys(STATS, 0.0), "corr": dict.fromkeys(STATS, 0.0),
               "low": dict.fromkeys(STATS, 0.0), "share": 0.0} for c in names}
    g = 1.0 - dfe.neutral
    nodes = []
    for z, w in zip(zs, ws):
        s = s_of(z)
        st, exact = model.stats(s)
        err = dict.fromkeys(STATS, 0.0) if exact else model.error(s)
        nodes.append((z, g * w, st, err, exact))
        for c in (names[class_of(z)], "all"):
            out[c]["share"] += g * w
            for q in STATS:
                out[c]["pred"][q] += g * w * st[q]
                out[c]["corr"][q] += g * w * st[q] * err[q]
    # the gamma part below Z_LO in the first class; the neutral sites (s = 0) in a class of their own
    p_lo = g * dfe.cdf(z_lo)
    st0, _ = model.stats(0.0)
    st_lo, _ = model.stats(s_of(z_lo))
    e0 = model.error(0.0)
    for c in (names[0], "all"):
        out[c]["share"] += p_lo
        for q in STATS:
            mid = 0.5 * (st0[q] + st_lo[q])
            out[c]["pred"][q] += p_lo * mid
            out[c]["corr"][q] += p_lo * mid * e0[q]
            out[c]["low"][q] += p_lo * 0.5 * abs(st0[q] - st_lo[q])
    for c in ("neutral", "all"):
        out[c]["share"] += dfe.neutral
        for q in STATS:
            out[c]["pred"][q] += dfe.neutral * st0[q]
            out[c]["corr"][q] += dfe.neutral * st0[q] * e0[q]
    out["nodes"] = nodes
    return out
