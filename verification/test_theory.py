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


def binomial_probs(n, p):
    """P(x of n) for x = 0 .. n: the binomial draw of a step."""
    return np.array([math.comb(n, x) * p ** x * (1 - p) ** (n - x) for x in range(n + 1)])


def binomial_matrix(n_old, n_new):
    """P[i, j] = P(j of n_new | i of n_old copies): the draw of a step from the frequency i / n_old."""
    return np.array([binomial_probs(n_new, i / n_old) for i in range(n_old + 1)])


def het(n):
    m = np.arange(n + 1)
    return 2.0 * m * (n - m) / (n * (n - 1.0))


class DemesTheoryTest(unittest.TestCase):
    EPOCHS = [(222, 1000), (0, 25)]

    def test_the_epoch_and_size_of_a_generation(self):
        # time 222 (generation 5699) is the old epoch's, time 221 (5700) the new one's
        self.assertEqual(th.demes_chromosomes(self.EPOCHS, 5699, 1), 2000)
        self.assertEqual(th.demes_chromosomes(self.EPOCHS, 5700, 1), 50)
        self.assertEqual(th.demes_chromosomes(self.EPOCHS, 5699, 3), 667)
        self.assertEqual(th.demes_chromosomes([(0, 12.25)], 0, 1), 25)   # 24.5 chromosomes round up
        self.assertEqual(th.demes_chromosomes([(0, 10)], 10000, 1, lastgen=10000), 20)

    def test_one_deme_against_the_exact_chain_of_a_site(self):
        # sizes that change every few steps, with a speed-up of 2 in the middle: each origin's site
        # followed exactly over its counts, summed over origins, is the recursion's pi
        sizes = [6, 6, 3, 3, 3, 8, 4, 4, 7]
        ks = [1, 1, 2, 2, 1, 1, 1, 1, 1]
        steps = list(zip(range(len(sizes)), ks))
        mu = 0.01
        traj = th.one_deme_trajectory(mu, steps, lambda g, k: sizes[g])
        for end in range(len(sizes)):
            total = 0.0
            for origin in range(end + 1):
                dist = np.zeros(sizes[origin] + 1)
                dist[1] = 1.0
                for g in range(origin + 1, end + 1):
                    dist = dist @ binomial_matrix(sizes[g - 1], sizes[g])
                total += sizes[origin] * ks[origin] * mu * float(dist @ het(sizes[end]))
            self.assertAlmostEqual(traj[end][1] / total, 1.0, places=12)

    def test_size_change_closed_form_follows_the_recursion(self):
        mu = 1e-7
        steps = [(g, 1) for g in range(5921 - 30000, 5922)]
        traj = th.one_deme_trajectory(mu, steps, lambda g, k: th.demes_chromosomes(self.EPOCHS, g, k))
        self.assertAlmostEqual(traj[5699][1] / (2 * 2000 * mu), 1.0, places=6)
        # the first generation at 50 chromosomes still loses only 1/2000: at equilibrium, nothing
        self.assertAlmostEqual(traj[5700][1] / traj[5699][1], 1.0, places=6)
        for dt in (1, 100, 221):
            self.assertAlmostEqual(th.size_change_pi(50, mu, traj[5700][1], dt) / traj[5700 + dt][1], 1.0, places=12)
        self.assertAlmostEqual(th.size_change_pi(50, mu, traj[5700][1], 0), traj[5700][1], places=15)
        self.assertAlmostEqual(th.size_change_pi(50, mu, 1.0, 10 ** 5) / (2 * 50 * mu), 1.0, places=9)

    def test_islands_against_the_exact_chain_of_a_site(self):
        # two islands of ns[g] chromosomes each: a site from either deme followed over the joint counts
        ns = [4, 4, 3, 3, 3, 5, 5, 4, 4, 2, 3, 5]
        ks = [1] * 5 + [2] * 7
        m, mu = 0.15, 0.01
        traj = th.island_trajectory(mu, m, list(zip(range(len(ns)), ks)), lambda g, k: ns[g])
        for end in range(len(ns)):
            n = ns[end]
            counts = np.arange(n + 1)
            fa, fb = counts[:, None] / n, counts[None, :] / n
            within = between = 0.0
            for origin in range(end + 1):
                for start in ((1, 0), (0, 1)):
                    dist = np.zeros((ns[origin] + 1, ns[origin] + 1))
                    dist[start] = 1.0
                    for g in range(origin + 1, end + 1):
                        old, ms = ns[g - 1], m * ks[g]
                        new = np.zeros((ns[g] + 1, ns[g] + 1))
                        for i in range(old + 1):
                            for j in range(old + 1):
                                pa = (1 - ms) * i / old + ms * j / old
                                pb = (1 - ms) * j / old + ms * i / old
                                new += dist[i, j] * np.outer(binomial_probs(ns[g], pa), binomial_probs(ns[g], pb))
                        dist = new
                    rate = ns[origin] * ks[origin] * mu
                    within += rate * float(np.sum(dist * het(n)[:, None]))
                    between += rate * float(np.sum(dist * (fa * (1 - fb) + fb * (1 - fa))))
            self.assertAlmostEqual(traj[end][1] / within, 1.0, places=12)
            self.assertAlmostEqual(traj[end][2] / between, 1.0, places=12)

    def test_island_equilibrium_whatever_the_rate(self):
        n, mu = 40, 1e-3
        for m in (0.4, 0.05, 0.002):
            traj = th.island_trajectory(mu, m, [(g, 1) for g in range(200000)], lambda g, k: n)
            eq_w, eq_b = th.island_equilibrium(n, m, mu)
            self.assertAlmostEqual(eq_w, 2 * mu * 2 * n)
            self.assertAlmostEqual(traj[199999][1] / eq_w, 1.0, places=9)
            self.assertAlmostEqual(traj[199999][2] / eq_b, 1.0, places=9)
        # without migration each island is a population of its own: 2 n mu
        traj = th.island_trajectory(mu, 0.0, [(g, 1) for g in range(20000)], lambda g, k: n)
        self.assertAlmostEqual(traj[19999][1] / (2 * n * mu), 1.0, places=9)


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
