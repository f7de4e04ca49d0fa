"""Checks of the DFE and sample predictions against cases with known answers."""
import math
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
                "load": x / (1.0 + x) ** 2}

    def stats(self, s):
        x = N2 * abs(s)
        return {q: float(v) for q, v in self.values(x).items()}, x >= 10.0 ** self.z_switch

    def error(self, s):
        x = N2 * abs(s)
        return {q: 0.01 * x / (1.0 + x) for q in dt.STATS}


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


class SiteModelTest(unittest.TestCase):
    def test_per_step_coefficients_are_cut_at_minus_one(self):
        self.assertEqual(dt.step_coefficients(-0.05, 0.5, 10), (-0.5, -0.25))
        self.assertEqual(dt.step_coefficients(-0.15, 0.5, 10), (-1.0, -0.75))
        self.assertEqual(dt.step_coefficients(-0.3, 0.5, 10), (-1.0, -1.0))

    def test_truncated_chain_is_the_dense_chain(self):
        # the occupancy above the top count is e^-20 of the first
        n = 724
        for s, h in ((-0.05, 0.5), (-0.4, 0.5), (-1.0, 0.75)):
            s_het = h * s
            dense = th.chain_stats(n, s, h)
            cut = th.chain_stats(n, s, h, dt.chain_top(s_het))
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
