"""Checks of the DFE and sample predictions against cases with known answers."""
import math
import os
import re
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dfe_checks  # noqa: E402
import dfe_theory as dt  # noqa: E402
import sample_theory as st  # noqa: E402
import theory as th  # noqa: E402

N2 = 2.0 * th.N_FULL


class StandIn:
    """A site model with known functions of x = 2N|s|: a jump at its switch, as between the diffusion
    and the exact chain, and a diffusion error that grows with x."""
    z_switch = 2.3

    def edges(self):
        return [self.z_switch]

    @classmethod
    def values(cls, x):
        jump = np.where(x >= 10.0 ** cls.z_switch, 0.01, 0.0)
        return {"seg": 1.0 / (1.0 + x) + jump, "pi": np.exp(-0.1 * x), "add": 0.5 / (1.0 + x * x),
                "load": x / (1.0 + x) ** 2, "freq": 1.0 / (1.0 + np.sqrt(x))}

    def stats(self, s):
        x = N2 * abs(s)
        return {q: float(v) for q, v in self.values(x).items()}, x >= 10.0 ** self.z_switch

    def error(self, s):
        x = N2 * abs(s)
        return {q: 0.01 * x / (1.0 + x) for q in dt.STATS}


class StandInH(StandIn):
    """The stand-in with statistics that depend on h as well (the load through h, the others by a
    factor), for integrals over an h that steps with |s|."""

    def __init__(self, h):
        self.h = h
        self.dominance = dt.Dominance((h,))

    def values_h(self, x):
        v = self.values(x)
        return {q: (v[q] * (1.0 + self.h) if q != "load" else v[q] * (0.2 + self.h)) for q in dt.STATS}

    def stats(self, s):
        x = N2 * abs(s)
        return {q: float(v) for q, v in self.values_h(x).items()}, x >= 10.0 ** self.z_switch


def brute_force_h(x, w, dominance, neutral):
    """Sums of w times the stand-in's statistics at x = 2N|s| with the h of each site, per class; the
    neutral share at the statistics of s = 0 (h of the first interval)."""
    cls = np.searchsorted(np.array(dt.CLASS_EDGES), x, side="right")
    part = np.searchsorted(np.array(dominance.breaks) * N2, x, side="right")
    vals = {q: np.zeros_like(x) for q in dt.STATS}
    for i, h in enumerate(dominance.values):
        v = StandInH(h).values_h(x)
        for q in dt.STATS:
            vals[q] = np.where(part == i, v[q], vals[q])
    out = {c: {q: float(np.sum((w * vals[q])[cls == i])) for q in dt.STATS} for i, c in enumerate(dt.CLASS_NAMES)}
    out["neutral"] = {q: neutral * StandInH(dominance.values[0]).stats(0.0)[0][q] for q in dt.STATS}
    out["all"] = {q: sum(out[c][q] for c in dt.CLASS_NAMES + ("neutral",)) for q in dt.STATS}
    return out


def brute_force(dfe, model, points):
    """The same expectations by the trapezoid rule in u = (X/scale)^shape, where the gamma density is
    exp(-u^(1/shape)) / Gamma(shape + 1), with the classes cut by masks."""
    u = np.linspace(0.0, 40.0 ** dfe.shape, points)[1:]
    x = N2 * dfe.scale * u ** (1.0 / dfe.shape)
    w = np.exp(-(u ** (1.0 / dfe.shape)) - math.lgamma(dfe.shape + 1.0)) * (u[1] - u[0]) * (1.0 - dfe.neutral)
    cls = np.searchsorted(np.array(dt.CLASS_EDGES), x, side="right")
    vals = model.values(x)
    out = {c: {q: float(np.sum((w * vals[q])[cls == i])) for q in dt.STATS} for i, c in enumerate(dt.CLASS_NAMES)}
    out["neutral"] = {q: dfe.neutral * model.stats(0.0)[0][q] for q in dt.STATS}
    out["all"] = {q: sum(out[c][q] for c in dt.CLASS_NAMES + ("neutral",)) for q in dt.STATS}
    return out


class GammaQuadratureTest(unittest.TestCase):
    def test_nodes_integrate_exponentials_exactly(self):
        # E[exp(-c X); X above the cut] = (1 + c scale)^-shape Q(shape, t_cut (1 + c scale)), c on
        # the scales of 2N|s| = 1/100, 1 and 100 (not 100 for the concentrated DFE, where it underflows)
        for mean, shape in ((0.01314833, 0.186), (1e-5, 0.1), (0.002, 1.0), (0.001, 1e4)):
            d = dt.GammaDfe(-mean, shape)
            zs, ws, z_lo = d.nodes([0.0, 1.0, 2.0, 2.3])
            t_lo = 10.0 ** z_lo / N2 / d.scale
            for c in (N2 / 100, N2, N2 * 100)[:3 if shape < 100 else 2]:
                got = float(np.sum(ws * np.exp(c * np.array([dt.s_of(z) for z in zs]))))
                r = 1.0 + c * d.scale
                want = r ** -shape * th.regularized_gamma_q(shape, t_lo * r)
                self.assertAlmostEqual(got / want, 1.0, delta=1e-7, msg=(mean, shape, c))

    def test_classes_against_a_brute_force_integral(self):
        model = StandIn()
        for dfe in (dt.GammaDfe(-0.01314833, 0.186), dt.GammaDfe(-0.002, 0.5, neutral=0.3)):
            got = dt.dfe_prediction(model, dfe)
            want = brute_force(dfe, model, 4000001)
            for c in dt.CLASS_NAMES + ("neutral", "all"):
                for q in dt.STATS:
                    self.assertAlmostEqual(got[c]["pred"][q], want[c][q], delta=got[c]["low"][q] + 1e-6,
                                           msg=(dfe.shape, c, q))
            lo = [(1 - dfe.neutral) * dfe.cdf(math.log10(e)) for e in dt.CLASS_EDGES]
            shares = np.diff([0.0] + lo + [1.0 - dfe.neutral])
            for c, share in zip(dt.CLASS_NAMES + ("neutral",), list(shares) + [dfe.neutral]):
                self.assertAlmostEqual(got[c]["share"], share, delta=1e-8)

    def test_a_concentrated_dfe_is_one_coefficient(self):
        # shape -> infinity: the DFE prediction tends to the one-coefficient prediction at s = -mean,
        # with relative deviation O(1/shape), weak (diffusion) and strong (chain) alike; speed-up 40
        # keeps the chains small and cuts the strongest per-step coefficient at -1
        cs, c_inf, b = th.neutral_discrete_excess()
        model = dt.SiteModel(40, 0.5, c_inf - b / th.scaled(th.N_FULL, 40))
        for mean in (-1e-4, -3e-3, -0.04):
            one, _ = model.stats(mean)
            cls = dt.CLASS_NAMES[dt.class_of(dt.z_of(mean))]
            for shape in (1e4, 1e6):
                got = dt.dfe_prediction(model, dt.GammaDfe(mean, shape))
                for q in dt.STATS:
                    self.assertAlmostEqual(got["all"]["pred"][q] / one[q], 1.0, delta=2.0 / shape,
                                           msg=(mean, shape, q))
                    self.assertAlmostEqual(got[cls]["pred"][q], got["all"]["pred"][q], delta=1e-12)


class DominanceAndLognormalTest(unittest.TestCase):
    K23 = dt.Dominance((0.45, 0.2, 0.05, 0.0), (0.001, 0.01, 0.1))

    def test_h_steps_at_the_breaks(self):
        # v_i for b_i <= |s| < b_(i+1)
        d = self.K23
        for s, h in ((0.0, 0.45), (-0.000999, 0.45), (-0.001, 0.2), (-0.0099, 0.2), (-0.01, 0.05),
                     (-0.1, 0.0), (-3.0, 0.0)):
            self.assertEqual(d.of(s), h, s)
        self.assertRaises(ValueError, dt.Dominance, (0.5, 0.2), (0.1, 0.01))
        self.assertRaises(ValueError, dt.Dominance, (0.5,), (0.1,))

    def test_lognormal_nodes_integrate_its_moments(self):
        # E[|s|^a; 2N|s| >= 10^Z_LO] = exp(a M + a^2 S^2 / 2) Phi((M + a S^2 - ln cut) / S), with the panels
        # cut at the class edges and breaks
        for meanlog, sdlog in ((math.log(2e-4), 1.5), (-6.676852819440055, 4.58), (math.log(0.003), 0.05)):
            d = dt.LogNormalDfe(meanlog, sdlog)
            zs, ws, z_lo = d.nodes([0.0, 1.0, 2.0] + self.K23.edges())
            cut = math.log(10.0 ** z_lo / N2)
            x = np.array([abs(dt.s_of(z)) for z in zs])
            for a in (0.0, 0.5, 1.0):
                want = math.exp(a * meanlog + 0.5 * (a * sdlog) ** 2) * 0.5 * math.erfc(
                    -(meanlog + a * sdlog * sdlog - cut) / (sdlog * math.sqrt(2.0)))
                self.assertAlmostEqual(float(np.sum(ws * x ** a)) / want, 1.0, delta=1e-7, msg=(sdlog, a))
            self.assertAlmostEqual(float(np.sum(ws)) + d.cdf(z_lo), 1.0, delta=1e-9)

    def test_classes_against_a_brute_force_integral_with_h_by_breaks(self):
        # the gamma and the lognormal with the h of Mixed_K23, against the trapezoid rule on a fine grid
        # with the classes and the intervals of h cut by masks
        dom = self.K23
        model = dt.ByDominance(dom, StandInH)
        gamma = dt.GammaDfe(-0.0131, 0.186, neutral=0.3)
        lognormal = dt.LogNormalDfe(math.log(2e-4), 1.5, neutral=0.3)
        u = np.linspace(0.0, 40.0 ** gamma.shape, 4000001)[1:]
        xg = N2 * gamma.scale * u ** (1.0 / gamma.shape)
        wg = np.exp(-(u ** (1.0 / gamma.shape)) - math.lgamma(gamma.shape + 1.0)) * (u[1] - u[0]) * 0.7
        y = np.linspace(lognormal.meanlog - 12 * lognormal.sdlog, lognormal.meanlog + 12 * lognormal.sdlog, 2000001)
        xl = N2 * np.exp(y)
        wl = np.exp(-0.5 * ((y - lognormal.meanlog) / lognormal.sdlog) ** 2) / (lognormal.sdlog * math.sqrt(
            2 * math.pi)) * (y[1] - y[0]) * 0.7
        for dfe, x, w in ((gamma, xg, wg), (lognormal, xl, wl)):
            got = dt.dfe_prediction(model, dfe)
            want = brute_force_h(x, w, dom, 0.3)
            for c in dt.CLASS_NAMES + ("neutral", "all"):
                for q in dt.STATS:
                    self.assertAlmostEqual(got[c]["pred"][q], want[c][q], delta=got[c]["low"][q] + 2e-6,
                                           msg=(type(dfe).__name__, c, q))

    def test_one_h_everywhere_is_the_existing_prediction(self):
        # h = 0.5 as one part of a mixture is dfe_prediction itself, bit for bit; as an h that steps
        # with |s| through the same value it differs only by the quadrature's extra panels
        model = StandIn()
        dfe = dt.GammaDfe(-0.01314833, 0.186, neutral=0.3)
        one = dt.dfe_prediction(model, dfe)
        mix = dt.mixture_prediction([(1.0, dfe, model)])
        steps = dt.dfe_prediction(dt.ByDominance(dt.Dominance((0.5, 0.5, 0.5), (0.001, 0.1)),
                                                 lambda h: model), dfe)
        for c in dt.PREDICTED:
            self.assertEqual(mix[c], one[c])
            for q in dt.STATS:
                self.assertAlmostEqual(steps[c]["pred"][q], one[c]["pred"][q], delta=1e-7 * abs(one[c]["pred"][q])
                                       + 1e-12, msg=(c, q))
        # and the chain of an h = 0.5 site follows the counts it always did, cut or not
        for s_hom, s_het, n in ((-0.05, -0.025, 2895), (-1.0, -0.75, 2895), (-1.0, -1.0, 724), (-0.004, -0.002, 28948)):
            self.assertEqual(dt.chain_top(s_het, s_hom, n), int(math.ceil(10.0 / abs(s_het))) + 40)

    def test_a_mixture_sums_its_parts(self):
        # neutral, lethal and gamma parts: shares are the proportions, the lethal sits in >=100 with the
        # exact chain's statistics (its load is sum f^2 = freq - add), the classes add up to all
        cs, c_inf, b = th.neutral_discrete_excess()
        k = 40
        c = c_inf - b / th.scaled(th.N_FULL, k)
        models = {h: dt.SiteModel(k, h, c) for h in (0.5, 0.0)}
        lethal = models[0.0].exact(-1.0)
        parts = [(0.3, 0.0, models[0.5]), (0.01, -1.0, models[0.0]), (0.69, dt.GammaDfe(-0.002, 0.5), models[0.5])]
        got = dt.mixture_prediction(parts)
        alone = dt.dfe_prediction(models[0.5], dt.GammaDfe(-0.002, 0.5))
        self.assertAlmostEqual(got["neutral"]["share"], 0.3, delta=1e-15)
        self.assertAlmostEqual(got["all"]["share"], 1.0, delta=1e-9)
        self.assertAlmostEqual(lethal["load"], lethal["freq"] - lethal["add"], delta=1e-15)
        for q in dt.STATS:
            self.assertAlmostEqual(got[">=100"]["pred"][q], 0.69 * alone[">=100"]["pred"][q] + 0.01 * lethal[q],
                                   delta=1e-12)
            self.assertAlmostEqual(sum(got[cl]["pred"][q] for cl in dt.CLASS_NAMES + ("neutral",)),
                                   got["all"]["pred"][q], delta=1e-9 * abs(got["all"]["pred"][q]))

    def test_a_concentrated_lognormal_is_one_coefficient(self):
        # sdlog -> 0: the prediction tends to that of s = -exp(meanlog), relative deviation O(sdlog^2)
        cs, c_inf, b = th.neutral_discrete_excess()
        model = dt.SiteModel(40, 0.5, c_inf - b / th.scaled(th.N_FULL, 40))
        for s in (-1e-4, -3e-3, -0.04):
            one, _ = model.stats(s)
            for sdlog in (1e-2, 1e-3):
                got = dt.dfe_prediction(model, dt.LogNormalDfe(math.log(-s), sdlog))
                for q in dt.STATS:
                    self.assertAlmostEqual(got["all"]["pred"][q] / one[q], 1.0, delta=3.0 * sdlog ** 2,
                                           msg=(s, sdlog, q))

    def test_the_runs_mixed_k23_is_the_shipped_file(self):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "models", "dfe", "Mixed_K23.yaml")
        with open(path) as fh:
            text = fh.read()
        props = [float(v) for v in re.findall(r"proportion: ([0-9.e-]+)", text)]
        self.assertEqual(props, [dfe_checks.K23_NEUTRAL, dfe_checks.K23_LETHAL, dfe_checks.K23_GAMMA])
        self.assertIn("{type: fixed, value: -1}\n    dominance: 0\n", text)
        self.assertIn("{type: gamma, mean: %r, shape: %r}" % dfe_checks.K23_GAMMA_DFE, text)
        self.assertIn("dominance: " + dfe_checks.k23_dominance_text(), text)
        # the file without lethals keeps the ratio of the other two and sums to 1
        mine = dfe_checks.dfe_files()["k23_without_lethals"]
        p = [float(v) for v in re.findall(r"proportion: ([0-9.e-]+)", mine)]
        self.assertAlmostEqual(sum(p), 1.0, delta=1e-15)
        self.assertAlmostEqual(p[0] / p[1], dfe_checks.K23_NEUTRAL / dfe_checks.K23_GAMMA, delta=1e-14)


class SiteModelTest(unittest.TestCase):
    def test_per_step_coefficients_are_cut_at_minus_one(self):
        self.assertEqual(dt.step_coefficients(-0.05, 0.5, 10), (-0.5, -0.25))
        self.assertEqual(dt.step_coefficients(-0.15, 0.5, 10), (-1.0, -0.75))
        self.assertEqual(dt.step_coefficients(-0.3, 0.5, 10), (-1.0, -1.0))

    def test_truncated_chain_is_the_dense_chain(self):
        # the occupancy above the top count is e^-20 of the first
        n = 724
        for s, h in ((-0.05, 0.5), (-0.4, 0.5), (-1.0, 0.75), (-1.0, 0.0), (-0.3, 0.0), (-0.3, 0.05), (-0.1, 0.2)):
            s_het = h * s
            dense = th.chain_stats(n, s, h)
            cut = th.chain_stats(n, s, h, dt.chain_top(s_het, s, n))
            self.assertLess(dt.chain_top(s_het, s, n), n - 1)
            for q in ("seg", "pi", "add", "freq"):
                self.assertAlmostEqual(cut[q] / dense[q], 1.0, delta=1e-8, msg=(s, h, q))

    def test_the_two_regimes_join_at_the_switch(self):
        # the diffusion corrected by its extrapolated error against the exact chain, where the model
        # changes from one to the other
        cs, c_inf, b = th.neutral_discrete_excess()
        model = dt.SiteModel(20, 0.5, c_inf - b / th.scaled(th.N_FULL, 20))
        for q, d in model.switch_agreement().items():
            self.assertLess(abs(d), 2e-4, q)


class SampleTest(unittest.TestCase):
    def test_the_1_over_m_density_projects_to_1_over_i(self):
        i = np.arange(1, 20)
        for n in (40, 2895, 28948):
            chain, density = st.neutral_sample_spectrum(n, 20)
            np.testing.assert_allclose(density * i, 1.0, rtol=1e-10)
            # the chain's excess at counts 1 and 2 reaches the sample through count 1 at about c k / n
            self.assertGreater(chain[0], density[0])
            np.testing.assert_allclose(chain[1:] * i[1:], 1.0, rtol=50.0 / n ** 2 + 1e-10)

    def test_frequency_sum_extrapolates_to_the_chain(self):
        # fitted through the chains at 724 and 1448, it reaches the chains at 362 and 181
        for n in (181, 362):
            chain = float(np.sum(th.chain_stats(n)["xi"] * np.arange(1, n) / n))
            self.assertAlmostEqual(st.neutral_frequency_sum(n), chain, delta=3e-6)
            self.assertGreater(abs(chain - (n - 1) / n), 1e-3)

    def test_weights_are_hypergeometric(self):
        w = st.hypergeometric_weights(10, 4)
        self.assertAlmostEqual(w[2, 1], math.comb(3, 2) * math.comb(7, 2) / math.comb(10, 4), places=14)
        self.assertEqual(w[0, 1], 0.0)                      # 2 derived of 4 from 1 derived of 10
        # a row holds every sample count but 0 and 4
        whole = [1 - (math.comb(10 - m, 4) + math.comb(m, 4)) / math.comb(10, 4) for m in range(1, 10)]
        np.testing.assert_allclose(w.sum(axis=1), whole, rtol=1e-12)

    def test_f_tail(self):
        # d1 = 2 has the closed form (1 + 2x/d2)^(-d2/2); d1 = d2 = 1 is 1 - (2/pi) atan(sqrt(x))
        for x, d2 in ((0.5, 3), (3.0, 10), (20.0, 221)):
            self.assertAlmostEqual(st.f_sf(x, 2, d2) / (1 + 2 * x / d2) ** (-d2 / 2), 1.0, delta=1e-12)
        self.assertAlmostEqual(st.f_sf(10.0, 1, 1), 1 - 2 / math.pi * math.atan(math.sqrt(10.0)), places=13)
        self.assertEqual(st.f_sf(0.0, 19, 5), 1.0)

    def test_hotelling_in_one_dimension_is_the_squared_t(self):
        x = np.array([[0.3], [1.1], [-0.4], [0.9], [0.2], [1.6]])
        t = x.mean() / (x.std(ddof=1) / math.sqrt(len(x)))
        t2, f, df, p = st.hotelling(x, [0.0])
        self.assertAlmostEqual(t2, t * t, places=12)
        self.assertEqual(df, (1, 5))
        self.assertAlmostEqual(p, st.f_sf(t * t, 1, 5), places=14)


if __name__ == "__main__":
    unittest.main()
