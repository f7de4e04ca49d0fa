#!/usr/bin/env python3
"""burdensim's model as a plain, vectorised numpy script: the peer the fast mode is timed against.

Usage: numpy_peer.py [--seed N] MU S H LEN BURNIN1 BURNIN2 SPEEDUP1 SPEEDUP2 OUTFILE

The same model as the simulator (the built-in schedule, diploid selection with dominance, one
binomial draw per site and population each step, Poisson numbers of new sites, removal of sites
lost or fixed in both populations, and the statistics rows), written as a population geneticist
would write it with numpy's default generator: one vectorised draw per population and step. Its
numbers are another replicate of the model, not the simulator's; its table has the statistics
columns of the simulator's and no histogram.
"""
import argparse
import sys

import numpy as np

ANCESTRAL = 28948       # chromosomes
BOTTLENECK = 500        # population 1 in generations 3880 to 4079
SPLIT_AFTER = 3879
LAST_GEN = 5921


def sizes(gen, speed):
    """Population sizes of a step, divided by the speed-up and rounded half up."""
    n1 = BOTTLENECK if SPLIT_AFTER < gen <= 4079 else ANCESTRAL
    return int(np.floor(ANCESTRAL / speed + 0.5)), int(np.floor(n1 / speed + 0.5))


def selected(p, s, h):
    """Derived-allele frequency after selection with fitnesses 1 + s, 1 + h s and 1."""
    q = 1.0 - p
    hom = p * p * (1.0 + s)
    het = 1.0 + h * s
    return (hom + p * q * het) / (hom + 2.0 * p * q * het + q * q)


def reporting(gen):
    return (gen < 0 and gen % 5000 == 0) or (gen >= 0 and gen % 100 == 0) or gen == LAST_GEN


def statistics(counts, n, length):
    """pi, theta, mean frequency, recessive and additive burden of both populations."""
    out = []
    for j in (0, 1):
        m, mk = counts[j].astype(float), counts[1 - j].astype(float)
        nj, nk = n[j], n[1 - j]
        seg = (counts[j] > 0) & (counts[j] < nj)
        pi = np.sum(2.0 * m[seg] * (nj - m[seg]) / (nj * (nj - 1.0))) / length
        theta = np.count_nonzero(seg) / (length * (np.log(nj) + 0.577))
        mean = np.mean(m[seg] / nj) if seg.any() else float("nan")
        rec = np.sum(m * (m - 1) / (nj * (nj - 1.0)) * (1.0 - mk * (mk - 1) / (nk * (nk - 1.0)))) / length
        add = np.sum(m / nj * (1.0 - mk / nk)) / length
        out.append((pi, theta, mean, rec, add))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seed", type=int, default=None)
    for name in ("mu", "s", "h"):
        ap.add_argument(name, type=float)
    for name in ("length", "burnin1", "burnin2", "speedup1", "speedup2"):
        ap.add_argument(name, type=int)
    ap.add_argument("outfile")
    a = ap.parse_args()
    rng = np.random.default_rng(a.seed)

    counts = [np.zeros(0, dtype=np.int64), np.zeros(0, dtype=np.int64)]
    old = (1, 1)
    total = fixed = 0
    speed, gen, split = a.speedup1, -a.burnin1, False
    with open(a.outfile, "w") as out:
        out.write("seed\tabsolute_gen\tsegmuts\tpop0\tpop1\tpi0\tpi1\ttheta0\ttheta1\tmean0\tmean1\t"
                  "recburd0\trecburd11\taddburd0\taddburd1\n")
        while gen <= LAST_GEN:
            split = split or gen > SPLIT_AFTER
            n = sizes(gen, speed)
            s = speed * a.s
            # Drift with selection: one binomial draw per population for all sites at once.
            if counts[0].size:
                counts[0] = rng.binomial(n[0], selected(counts[0] / old[0], s, a.h))
                counts[1] = (rng.binomial(n[1], selected(counts[1] / old[1], s, a.h)) if split
                             else counts[0].copy())
                lost = counts[0] + counts[1] == 0
                done = (counts[0] == n[0]) & (counts[1] == n[1])
                fixed += int(np.count_nonzero(done & ~lost))
                keep = ~(lost | done)
                counts = [counts[0][keep], counts[1][keep]]
            # New sites: Poisson numbers, one derived copy each (in both columns before the split).
            for k in (0, 1) if split else (0,):
                new = int(rng.poisson(n[k] * a.length * (speed * a.mu)))
                total += new
                add = [np.zeros(new, dtype=np.int64), np.zeros(new, dtype=np.int64)]
                add[k][:] = 1
                if not split:
                    add[1][:] = 1
                counts = [np.concatenate((counts[0], add[0])), np.concatenate((counts[1], add[1]))]
            if gen >= -a.burnin2 - 1:
                speed = a.speedup2
            old = n
            if reporting(gen):
                (pi0, th0, m0, r0, a0), (pi1, th1, m1, r1, a1) = statistics(counts, n, a.length)
                out.write("%s\t%d\t%d\t%d\t%d\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\n"
                          % (a.seed, gen, counts[0].size, n[0] * speed, n[1] * speed, pi0, pi1, th0,
                             th1, m0, m1, r0, r1, a0, a1))
                print("%d\t%d\t%d\t%.6f\t%.6f\t%.6f\t%.6f" % (gen, n[0] * speed, n[1] * speed, pi0,
                                                              pi1, a0, a1))
            gen += speed
    return 0


if __name__ == "__main__":
    sys.exit(main())
