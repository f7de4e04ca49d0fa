"""Predictions for a sample of chromosomes drawn without replacement from the population, and the
tail of Hotelling's T^2 used to compare a whole sample spectrum at once.

Conventions as in theory.py: site counts per theta = 2*n*u_step.
"""
import math

import numpy as np

import theory as th


def log_factorials(n):
    return np.concatenate([[0.0], np.cumsum(np.log(np.arange(1, n + 1, dtype=float)))])


def _log_choose(lf, a, b):
    """log C(a, b) elementwise, -inf where b < 0 or b > a."""
    ok = (b >= 0) & (b <= a)
    a0, b0 = np.where(ok, a, 0), np.where(ok, b, 0)
    return np.where(ok, lf[a0] - lf[b0] - lf[a0 - b0], -np.inf)


def hypergeometric_weights(n, k):
    """w[m-1, i-1] = P(i derived among k drawn | m derived among n), m = 1..n-1, i = 1..k-1."""
    lf = log_factorials(n)
    m = np.arange(1, n)[:, None]
    i = np.arange(1, k)[None, :]
    return np.exp(_log_choose(lf, m, i) + _log_choose(lf, n - m, k - i) - _log_choose(lf, n, k))


def project(xi, n, k):
    """Expected number of sites at each sample count 1..k-1 of a sample of k chromosomes, for
    expected site counts xi[m-1] at the population counts m = 1..n-1."""
    return np.asarray(xi, dtype=float) @ hypergeometric_weights(n, k)


def neutral_sample_spectrum(n, k):
    """Per theta: the sample spectrum of k chromosomes of the exact neutral chain of n chromosomes
    (1/m, with the chain's excess at the first counts), and the same of the 1/m density alone
    (which projects to 1/i exactly)."""
    m = np.arange(1, n, dtype=float)
    xi = 1.0 / m
    low = th.low_count_correction()
    xi_chain = xi.copy()
    xi_chain[:len(low)] += low
    return project(xi_chain, n, k), project(xi, n, k)


def neutral_frequency_sum(n, n_small=(724, 1448)):
    """Per theta: the expected sum of the derived-allele frequencies m/n over the sites of the exact
    neutral chain of n chromosomes: (n - 1)/n of the 1/m density plus e(n)/n, where the chain's
    excess e (its surplus at the first counts less its deficit near fixation) grows as a + b ln n,
    fitted through the chains at n_small."""
    es = []
    for k in n_small:
        xi = th.chain_stats(k)["xi"]
        es.append(float(np.sum(xi * np.arange(1, k))) - (k - 1.0))
    b = (es[1] - es[0]) / math.log(n_small[1] / n_small[0])
    a = es[1] - b * math.log(n_small[1])
    return (n - 1.0) / n + (a + b * math.log(n)) / n


# ---- F tail and Hotelling's T^2 -------------------------------------------------------------------

def _beta_cf(a, b, x):
    """Continued fraction of the incomplete beta function (modified Lentz)."""
    tiny = 1e-300
    c = 1.0
    d = 1.0 - (a + b) * x / (a + 1.0)
    d = 1.0 / (tiny if abs(d) < tiny else d)
    h = d
    for m in range(1, 10000):
        m2 = 2 * m
        for num in (m * (b - m) * x / ((a + m2 - 1.0) * (a + m2)),
                    -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0))):
            d = 1.0 + num * d
            d = 1.0 / (tiny if abs(d) < tiny else d)
            c = 1.0 + num / c
            c = tiny if abs(c) < tiny else c
            h *= d * c
        if abs(d * c - 1.0) < 1e-15:
            break
    return h


def regularized_beta(x, a, b):
    """I_x(a, b)."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b) + a * math.log(x) + b * math.log1p(-x))
    if x < (a + 1.0) / (a + b + 2.0):
        return front * _beta_cf(a, b, x) / a
    return 1.0 - front * _beta_cf(b, a, 1.0 - x) / b


def f_sf(x, d1, d2):
    """P(F > x) for the F distribution with d1 and d2 degrees of freedom."""
    if x <= 0.0:
        return 1.0
    return regularized_beta(d2 / (d2 + d1 * x), 0.5 * d2, 0.5 * d1)


def hotelling(samples, mean):
    """One-sample Hotelling T^2 of the rows of samples (replicates x p) against mean: T^2, the F
    statistic (R - p) T^2 / (p (R - 1)), its degrees of freedom (p, R - p) and the p-value; exact
    for normal rows, with the covariance estimated from the same replicates."""
    x = np.asarray(samples, dtype=float)
    r, p = x.shape
    if r <= p:
        raise ValueError("Hotelling's T^2 needs more replicates than dimensions")
    d = x.mean(axis=0) - np.asarray(mean, dtype=float)
    cov = np.atleast_2d(np.cov(x, rowvar=False))
    t2 = float(r * d @ np.linalg.solve(cov, d))
    f = (r - p) * t2 / (p * (r - 1.0))
    return t2, f, (p, r - p), f_sf(f, p, r - p)
