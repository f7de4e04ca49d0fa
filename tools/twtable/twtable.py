#!/usr/bin/env python3
"""Writes the Tracy-Widom table (real case, beta = 1) read by the library's twtail/twdens.

Each row holds x, the upper-tail probability P(TW1 > x) and the density at x.

F1(s) is the Fredholm determinant det(I - B_s) of the kernel B_s(u, v) = Ai(u + v + s) on
L2(0, inf), discretised by Gauss-Legendre quadrature on a truncated interval (Bornemann's
method). The tail is formed from the eigenvalues of the symmetric discretised kernel as
-expm1(sum log1p(-lambda)), so it keeps its relative accuracy far out in the tail, and the
density is F1(s) * -trace((I - B_s)^-1 dB_s/ds), with dB_s/ds(u, v) = Ai'(u + v + s).

Usage (Debian packages python3-numpy and python3-scipy):
    python3 tools/twtable/twtable.py data/twtable
Run with --check to print the interpolation error, the moments and the quantiles instead.
"""

import sys

import numpy as np
from scipy.special import airy

XLO, XHI, STEP = -10.0, 10.0, 0.02
NODES = 120


def nodes(s, m):
    """Gauss-Legendre nodes and weights on [0, L]; beyond L the kernel is negligible
    next to its own size at the origin, at every s of the table."""
    length = max(14.0 - s, 10.0)
    t, w = np.polynomial.legendre.leggauss(m)
    return 0.5 * length * (t + 1.0), 0.5 * length * w


def tail_and_density(s, m=NODES):
    u, w = nodes(s, m)
    arg = u[:, None] + u[None, :] + s
    ai, aip, _, _ = airy(arg)
    sw = np.sqrt(w)
    b = sw[:, None] * ai * sw[None, :]
    db = sw[:, None] * aip * sw[None, :]
    lam = np.linalg.eigvalsh(b)
    logf = np.sum(np.log1p(-lam))
    tail = -np.expm1(logf)
    f1 = np.exp(logf)
    a = np.eye(m) - b
    dens = -f1 * np.trace(np.linalg.solve(a, db))
    return float(tail), float(dens)


def grid():
    n = int(round((XHI - XLO) / STEP))
    return [round(XLO + i * STEP, 10) for i in range(n + 1)]


def hermite(val, x0, x1, f0, f0p, f1, f1p):
    # The library's cubic Hermite interpolation, for the error check.
    inc = x1 - x0
    y = (val - x0) / inc
    a0, a1, c0, c1 = f0, f0p * inc, f1, f1p * inc
    cc0 = c0 - (a0 + a1)
    cc1 = c1 - a1
    a2 = 3 * cc0 - cc1
    a3 = -2 * cc0 + cc1
    return ((a3 * y + a2) * y + a1) * y + a0


def check(rows):
    worst, worstd = 0.0, 0.0
    for (x0, t0, d0), (x1, t1, d1) in zip(rows, rows[1:]):
        mid = 0.5 * (x0 + x1)
        exact, exactd = tail_and_density(mid)
        worst = max(worst, abs(hermite(mid, x0, x1, t0, -d0, t1, -d1) - exact))
        eps = 1e-4
        slope = (hermite(mid + eps, x0, x1, t0, -d0, t1, -d1)
                 - hermite(mid - eps, x0, x1, t0, -d0, t1, -d1)) / (2 * eps)
        worstd = max(worstd, abs(-slope - exactd))
    print("largest interpolation error at midpoints: tail %.3e, density %.3e" % (worst, worstd))
    coarse, _ = tail_and_density(1.0, NODES // 2)
    fine, _ = tail_and_density(1.0, 2 * NODES)
    print("tail at 1.0 with %d, %d, %d nodes: %.16e %.16e %.16e"
          % (NODES // 2, NODES, 2 * NODES, coarse, tail_and_density(1.0)[0], fine))
    xs = np.array([r[0] for r in rows])
    dens = np.array([r[2] for r in rows])
    mean = np.trapz(xs * dens, xs)
    var = np.trapz((xs - mean) ** 2 * dens, xs)
    print("mass %.10f mean %.10f sd %.10f" % (np.trapz(dens, xs), mean, np.sqrt(var)))
    for x in (0.9793, 2.0234):
        print("tail at %.4f: %.6f" % (x, tail_and_density(x)[0]))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: twtable.py OUTPUT | --check")
    rows = [(x,) + tail_and_density(x) for x in grid()]
    if sys.argv[1] == "--check":
        check(rows)
        return
    with open(sys.argv[1], "w") as out:
        out.write("# Tracy-Widom distribution, real case (beta = 1)\n")
        out.write("# written by tools/twtable/twtable.py; %d nodes of Gauss-Legendre quadrature\n" % NODES)
        out.write("# x  P(TW > x)  density\n")
        for x, tail, dens in rows:
            out.write("%.2f %.16e %.16e\n" % (x, tail, max(dens, 0.0)))


if __name__ == "__main__":
    main()
