"""Checks of the prediction code against cases with known answers."""
import math
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import theory as th  # noqa: E402


class PrfTest(unittest.TestCase):
    def test_neutral_integrals_are_exact(self):
        p = th.prf_stats(28948, 0.0, 0.5)
        self.assertAlmostEqual(p["seg_minus_neutral"], 0.0, places=9)
        self.assertAlmostEqual(p["pi"], 1.0, places=9)
        self.assertAlmostEqual(p["add"], 0.5, places=9)

    def test_strong_additive_selection_matches_the_mutation_selection_balance(self):
        # deterministic limit: sum x f(x) -> 1/(2 N |s| h), so pi ~ 2/(2 N |s| h) per theta
        n, s, h = 28948, -0.05, 0.5
        p = th.prf_stats(n, s, h)
        self.assertAlmostEqual(p["pi"] * n * abs(s) * h, 1.0, delta=0.01)

    def test_diffusion_is_close_to_the_chain_for_weak_selection(self):
        ch = th.chain_stats(724, -0.004, 0.5)
        pr = th.prf_stats(724, -0.004, 0.5)
        self.assertLess(abs(ch["pi"] / pr["pi"] - 1), 2e-3)


class ChainTest(unittest.TestCase):
    def test_neutral_pi_is_theta(self):
        # binomial sampling keeps 2p(1-p) in expectation: pi = 2 N u exactly
        for n in (50, 300):
            self.assertAlmostEqual(th.chain_stats(n)["pi"], 1.0, places=8)

    def test_neutral_sojourn_of_two_chromosomes(self):
        # n = 2: a new site stays while the draw is 1 of 2 (probability 1/2): expected visits 2
        self.assertAlmostEqual(th.wf_visits(2)[0], 2.0, places=12)


class TrajectoryTest(unittest.TestCase):
    def test_worked_schedule(self):
        steps = th.visited_steps(100000, 10000, 10, 1)
        gens = [g for g, _ in steps]
        self.assertEqual(gens[0], -100000)
        self.assertIn(-10000, gens)
        self.assertNotIn(-10001, gens)
        self.assertEqual(gens[gens.index(-10000) + 1], -9999)
        rows = [g for g in gens if (g < 0 and g % 5000 == 0) or (g >= 0 and g % 100 == 0) or g == 5921]
        self.assertEqual(len(rows), 81)

    def test_neutral_equilibrium_and_bottleneck(self):
        mu, n = 1e-8, 28948
        rows = th.neutral_trajectory(mu, 600000, 0, 1, 1)
        theta = 2 * n * mu
        self.assertAlmostEqual(rows[3800]["pi0"] / theta, 1.0, places=6)
        self.assertEqual(rows[3800]["pi1"], rows[3800]["pi0"])
        # generation 3880 draws 500 copies from the full population (no loss in expectation), then
        # 120 steps decay by 1 - 1/500, each adding 2 mu
        a = 1 - 1 / 500
        expect = theta * a ** 120 + 2 * mu * (1 - a ** 120) / (1 - a)
        self.assertAlmostEqual(rows[4000]["pi1"] / expect, 1.0, places=5)
        # additive burden: mu (N - 1) at equilibrium, then mu per generation from the split on
        for j in (0, 1):
            self.assertAlmostEqual(rows[5921]["add%d" % j] / (mu * (n - 1 + 5921 - 3879)), 1.0, places=5)


class SpectrumTest(unittest.TestCase):
    def test_bins_follow_floor(self):
        n = 100
        xi = np.zeros(n - 1)
        xi[0] = 1.0      # count 1 of 100 falls in bin 1
        xi[49] = 1.0     # count 50 in bin 50
        b = th.spectrum_bins(n, xi)
        self.assertAlmostEqual(b[1], 0.5)
        self.assertAlmostEqual(b[50], 0.5)

    def test_chi2_tail(self):
        self.assertAlmostEqual(th.chi2_sf(3.841458820694124, 1), 0.05, places=9)
        self.assertAlmostEqual(th.chi2_sf(124.3421134, 100), 0.05, places=6)
        self.assertAlmostEqual(th.chi2_sf(2.0, 2), math.exp(-1.0), places=12)


if __name__ == "__main__":
    unittest.main()
