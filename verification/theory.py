"""Analytic and numerical predictions for the burdensim model.

Conventions: N is a population size in chromosomes (as the simulator holds it, already divided by the
speed-up factor k); u_step = k*mu is the mutation rate per base pair and chromosome of one step, and
theta = 2*N*u_step.  All site statistics are per base pair, taken as the simulator takes them: after
drift and after the new mutations of the step.
"""
import functools
import math

import numpy as np

N_FULL = 28948        # chromosomes of population 0 (and of population 1 outside the bottleneck)
N_BOTTLENECK = 500    # chromosomes of population 1 in generations 3880..4079
LASTGEN = 5921
EULER_AS_PRINTED = 0.577


def scaled(n, k):
    """A size divided by the speed-up factor and rounded half up, as the schedule does."""
    return int(math.floor(n / k + 0.5))


def harmonic(n):
    """H_n = sum_{i=1}^{n} 1/i, summed from the small terms up."""
    return float(np.sum(1.0 / np.arange(n, 0, -1, dtype=float)))


def watterson_denominator(n):
    """The harmonic-number stand-in the theta column divides by."""
    return math.log(n) + EULER_AS_PRINTED


# ---- Exact Wright-Fisher chain of one site --------------------------------------------------------

def selected_freq(p, s, h):
    """Frequency after diploid selection (fitnesses 1+s, 1+h*s, 1), in the simulator's form."""
    q = 1.0 - p
    num = p * p * (1.0 + s) + p * q * (1.0 + h * s)
    den = p * p * (1.0 + s) + 2.0 * p * q * (1.0 + h * s) + q * q
    return num / den


def wf_visits(n, s=0.0, h=0.5, top=None):
    """Expected number of steps a new site (count 1 when first seen) spends at each count 1..n-1
    before loss or fixation, for the exact binomial chain of n chromosomes with per-step selection s.
    With top, only counts 1..top are followed (a site drawn above top is dropped): exact to the
    weight of those counts, which strong selection makes negligible.  Dense solve: fine up to a few
    thousand counts."""
    top = n - 1 if top is None else min(top, n - 1)
    lf = np.concatenate([[0.0], np.cumsum(np.log(np.arange(1, n + 1, dtype=float)))])
    j = np.arange(1, top + 1, dtype=float)
    p = selected_freq(np.arange(1, top + 1, dtype=float) / n, s, h)[:, None]
    logc = (lf[n] - lf[1:top + 1] - lf[n - 1:n - top - 1:-1])[None, :]
    with np.errstate(divide="ignore"):
        q = np.exp(logc + j[None, :] * np.log(p) + (n - j)[None, :] * np.log1p(-p))
    a = np.eye(top) - q
    rhs = np.zeros(top)
    rhs[0] = 1.0
    return np.linalg.solve(a.T, rhs)


@functools.lru_cache(maxsize=None)
def chain_stats(n, s=0.0, h=0.5, top=None):
    """Per theta = 2*n*u_step: expected segregating sites, pi, additive burden before the split
    (sum of f(1-f)), the sum of the frequencies f, and the expected site counts per count class (for
    the spectrum); top as in wf_visits."""
    g = wf_visits(n, s, h, top)
    m = np.arange(1, len(g) + 1, dtype=float)
    xi = g / 2.0                     # sites at count m, per theta (new sites enter at rate n*u = theta/2)
    seg = float(np.sum(xi))
    pi = float(np.sum(xi * 2.0 * m * (n - m) / (n * (n - 1.0))))
    add = float(np.sum(xi * (m / n) * (1.0 - m / n)))
    return {"seg": seg, "pi": pi, "add": add, "freq": float(np.sum(xi * m / n)), "xi": xi}


def neutral_discrete_excess(n_small=(724, 1448)):
    """The exact chain has sum_m xi_m = H_{n-1} + c(n): the +c comes from counts 1 to ~5, where
    binomial offspring numbers are not diffusive.  c(n) = c_inf - b/n to within O(1/n^2); returns
    the values at n_small, c_inf and b fitted through them."""
    cs = [chain_stats(n)["seg"] - harmonic(n - 1) for n in n_small]
    n1, n2 = n_small
    c_inf = (n2 * cs[1] - n1 * cs[0]) / (n2 - n1)
    return cs, c_inf, (c_inf - cs[1]) * n2


def low_count_correction(n=1448, upto=12):
    """xi_m - 1/m of the exact neutral chain for the first counts (independent of n for n >> upto)."""
    xi = chain_stats(n)["xi"]
    m = np.arange(1, upto + 1, dtype=float)
    return xi[:upto] - 1.0 / m


# ---- Poisson random field (diffusion) -------------------------------------------------------------

def _grid(points=400001):
    u = np.linspace(0.0, 1.0, points)
    x = 0.5 * (1.0 - np.cos(np.pi * u))
    w = np.full(points, u[1] - u[0])
    w[0] *= 0.5
    w[-1] *= 0.5
    w *= 0.5 * np.pi * np.sin(np.pi * u)     # dx/du
    return x[1:-1], w[1:-1]


def prf_density(n, s, h, points=400001):
    """Diffusion density of sites at frequency x per theta, for a population of n chromosomes with
    selection s <= 0 per generation: f(x) = int_x^1 psi / (x (1-x) psi(x) int_0^1 psi),
    psi(x) = exp(-2 n s h x - n s (1-2h) x^2).  Returns the grid, weights and f."""
    x, w = _grid(points)
    phi = -2.0 * n * s * h * x - n * s * (1.0 - 2.0 * h) * x * x
    phi_ref = max(float(phi.max()), float(-2.0 * n * s * h - n * s * (1.0 - 2.0 * h)), 0.0)
    psi = np.exp(phi - phi_ref)
    # int_x^1 psi, accumulated from x = 1 down (trapezoid on the same grid; the tail to 1 is added)
    xe = np.concatenate([x, [1.0]])
    psie = np.concatenate([psi, [math.exp(-2.0 * n * s * h - n * s * (1.0 - 2.0 * h) - phi_ref)]])
    seg = 0.5 * (psie[1:] + psie[:-1]) * np.diff(xe)
    tail = np.cumsum(seg[::-1])[::-1]
    total = tail[0] + x[0] * 0.5 * (math.exp(-phi_ref) + psi[0])
    # psi(0) = 1; written with exp(-phi) so that a strongly selected psi never underflows to 0/0
    f = tail * np.exp(-phi) / (x * (1.0 - x) * total)
    return x, w, f


def prf_stats(n, s, h, points=400001):
    """PRF predictions per theta: segregating sites (the 1/x part summed exactly over counts, with the
    discrete excess c left to the caller), pi, the additive burden before the split and the sum of
    the frequencies."""
    x, w, f = prf_density(n, s, h, points)
    return {
        "seg_minus_neutral": float(np.sum(w * (f - 1.0 / x))),
        "pi": float(np.sum(w * 2.0 * x * (1.0 - x) * f)),
        "add": float(np.sum(w * x * (1.0 - x) * f)),
        "freq": float(np.sum(w * x * f)),
    }


def diffusion_error(s, h, k_target, ks):
    """Relative error of the diffusion against the exact binomial chain at speed-up k_target, for the
    four statistics.  The chain is solved at speed-ups ks (sizes N/k, per-step selection k s, the same
    N s); the error vanishes in the diffusion limit and is fitted as b k + c k^2 through the two."""
    errs = {}
    for k in ks:
        nk = scaled(N_FULL, k)
        ch = chain_stats(nk, k * s, h)
        pk = prf_stats(nk, k * s, h)
        ck = chain_stats(nk)["seg"]
        errs[k] = {"seg": ch["seg"] / (ck + pk["seg_minus_neutral"]) - 1,
                   "pi": ch["pi"] / pk["pi"] - 1, "add": ch["add"] / pk["add"] - 1,
                   "freq": ch["freq"] / pk["freq"] - 1}
    k1, k2 = ks
    out = {}
    for q in errs[k1]:
        e1, e2 = errs[k1][q], errs[k2][q]
        c = (e2 / k2 - e1 / k1) / (k2 - k1)
        b = e1 / k1 - c * k1
        out[q] = b * k_target + c * k_target * k_target
    return out


# ---- Expected trajectories over the visited steps of a run ----------------------------------------

def visited_steps(burnin1, burnin2, k1, k2, lastgen=LASTGEN):
    """(generation, speed of the step) for every visited step, following the run driver."""
    out = []
    i = -burnin1
    speed = k1
    while i <= lastgen:
        out.append((i, speed))
        if i >= -burnin2 - 1:
            speed = k2
        i += speed
    return out


def is_reporting(gen, lastgen=LASTGEN):
    """Whether the run writes a row at generation gen."""
    return (gen < 0 and gen % 5000 == 0) or (gen >= 0 and gen % 100 == 0) or gen == lastgen


def sizes(gen, k):
    n1 = N_BOTTLENECK if 3879 < gen <= 4079 else N_FULL
    return scaled(N_FULL, k), scaled(n1, k)


def neutral_trajectory(mu, burnin1, burnin2, k1, k2):
    """Exact expectations for the neutral model at every reporting generation: pi of both populations
    and the additive burden of both.  Binomial sampling keeps the expected unbiased heterozygosity of a
    site at 2p(1-p), so pi decays by (1 - 1/N_previous) per step and every step adds 2*k*mu; after the
    split the additive burden f_j (1 - f_k) is a martingale and only grows by k*mu per step."""
    pi = [0.0, 0.0]
    a = 0.0                      # sum f(1-f) before the split
    add = [0.0, 0.0]
    split = False
    old = None
    rows = {}
    for gen, k in visited_steps(burnin1, burnin2, k1, k2):
        if gen > 3879:
            split_now = not split
            split = True
        else:
            split_now = False
        new = sizes(gen, k)
        step_mu = k * mu
        if old is not None:
            for j in (0, 1):
                pi[j] *= 1.0 - 1.0 / old[j]
            if not split:
                a *= 1.0 - 1.0 / new[0]
            elif split_now:
                # the two populations are drawn independently from the same frequency
                add = [a * 1.0, a * 1.0]
        for j in (0, 1):
            pi[j] += 2.0 * step_mu
        if not split:
            a += step_mu * (1.0 - 1.0 / new[0])
            add = [a, a]
        else:
            for j in (0, 1):
                add[j] += step_mu
        old = new
        # the reporting generation uses the speed after the switch, but the expectations do not
        if is_reporting(gen):
            rows[gen] = {"pi0": pi[0], "pi1": pi[1], "add0": add[0], "add1": add[1]}
    return rows


# ---- Neutral demes models: one deme through a size change, two islands ------------------------------

def demes_chromosomes(epochs, gen, k, lastgen=LASTGEN):
    """Chromosomes of a deme of constant epochs [(end_time, individuals), ...] (oldest first, times in
    generations) at generation gen and speed-up k, as a run takes them: the epoch holding the time
    lastgen - gen (end <= t < start), twice its individuals rounded, divided by k and rounded half up."""
    t = lastgen - gen
    for end, individuals in epochs:
        if end <= t:
            return scaled(math.floor(2.0 * individuals + 0.5), k)
    raise ValueError("no epoch at time %d" % t)


def size_change_pi(c2, mu, pi_t0, dt):
    """Expected pi dt generations after t0, the first generation of a deme at c2 chromosomes whose pi
    at t0 is pi_t0: the draws of every later generation keep (1 - 1/c2) of the heterozygosity and the
    new sites add 2 mu, so pi relaxes geometrically to 2 c2 mu."""
    eq = 2.0 * c2 * mu
    return eq + (pi_t0 - eq) * (1.0 - 1.0 / c2) ** dt


def one_deme_trajectory(mu, steps, size_at, lastgen=LASTGEN):
    """Exact expected pi of one neutral deme at every visited step: the draw of a step keeps
    (1 - 1/N) of the heterozygosity, N the size of the step before (the counts' denominator; the size
    of the step itself is the binomial's, which keeps 2p(1 - p) unbiased), then the step's new sites,
    N k mu of them at heterozygosity 2/N, add 2 k mu.  So the generation that first has a new size
    still loses 1/N_old, and the new size governs from the next on.  Returns {gen: (size, pi)}."""
    pi = 0.0
    old = None
    out = {}
    for gen, k in steps:
        n = size_at(gen, k)
        if old is not None:
            pi *= 1.0 - 1.0 / old
        pi += 2.0 * k * mu
        old = n
        out[gen] = (n, pi)
    return out


def island_trajectory(mu, m, steps, size_at):
    """Exact expected within-deme pi and between-deme divergence of two islands of equal size that
    exchange a share m of their parents each generation (m k per step of k generations).

    Two distinct chromosomes of one deme take parents in one deme with probability a = (1 - m)^2 + m^2
    (then the same parent with probability 1/N_old), else one in each (b = 2 m (1 - m)); a chromosome
    of each deme has parents in one deme with probability b.  With D_w and D_b their expected numbers
    of differences per bp and 2 k mu added by the step's new sites:
        D_w' = 2 k mu + a (1 - 1/N_old) D_w + b D_b,   D_b' = 2 k mu + b (1 - 1/N_old) D_w + a D_b.
    Returns {gen: (size, D_w, D_b)}; the additive burden of either deme against the other is D_b / 2."""
    dw = db = 0.0
    old = None
    out = {}
    for gen, k in steps:
        n = size_at(gen, k)
        ms = m * k
        a = (1.0 - ms) ** 2 + ms * ms
        b = 2.0 * ms * (1.0 - ms)
        if old is not None:
            q = 1.0 - 1.0 / old
            dw, db = a * q * dw + b * db, b * q * dw + a * db
        dw += 2.0 * k * mu
        db += 2.0 * k * mu
        old = n
        out[gen] = (n, dw, db)
    return out


def island_equilibrium(n, m, mu):
    """The fixed point of island_trajectory at n chromosomes a deme and one generation a step: the
    structured coalescent's within-deme pi 2 mu (2 n), whatever m > 0, and the divergence between
    the demes D_b = 4 n mu + mu (1 / (m (1 - m)) - 4)."""
    return 4.0 * n * mu, 4.0 * n * mu + mu * (1.0 / (m * (1.0 - m)) - 4.0)


def spectrum_bins(n, xi):
    """Expected proportions of segregating sites in the 100 bins floor(100 m / n), from expected
    counts xi[m-1] at m = 1..n-1."""
    m = np.arange(1, n)
    b = np.floor(m * 100.0 / n).astype(int)
    out = np.bincount(b, weights=xi, minlength=100)[:100]
    return out / out.sum()


def regularized_gamma_q(a, x):
    """Upper regularized incomplete gamma Q(a, x): series below a+1, continued fraction above."""
    if x <= 0.0:
        return 1.0
    gln = math.lgamma(a)
    if x < a + 1.0:
        term = 1.0 / a
        total = term
        ap = a
        for _ in range(10000):
            ap += 1.0
            term *= x / ap
            total += term
            if abs(term) < abs(total) * 1e-15:
                break
        return 1.0 - total * math.exp(-x + a * math.log(x) - gln)
    b = x + 1.0 - a
    c = 1e300
    d = 1.0 / b
    hh = d
    for i in range(1, 10000):
        an = -i * (i - a)
        b += 2.0
        d = an * d + b
        d = 1e-300 if abs(d) < 1e-300 else d
        c = b + an / c
        c = 1e-300 if abs(c) < 1e-300 else c
        d = 1.0 / d
        delta = d * c
        hh *= delta
        if abs(delta - 1.0) < 1e-15:
            break
    return math.exp(-x + a * math.log(x) - gln) * hh


def chi2_sf(x, df):
    return regularized_gamma_q(0.5 * df, 0.5 * x)
