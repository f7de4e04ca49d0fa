"""The further tables of a short run of the built binary (sample statistics, classes of 2N|s|) against
the run's own population statistics.

The sample spectrum is the hypergeometric projection of the population's counts, and the unbiased
heterozygosity of a sample keeps its expectation under sampling without replacement:
E[2 j (n - j) / (n (n - 1))] = 2 m (N - m) / (N (N - 1)).  So the sample pi equals the population pi
(the finite-sample factor is 1) at every reporting generation, in every population and class.

The binary is $BURDENSIM or build/release/burdensim of this checkout (make build).
"""
import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
import theory as th  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("BURDENSIM", os.path.join(os.path.dirname(HERE), "build", "release", "burdensim"))
SAMPLE = 20
ARGS = ["1.5e-8", "0", "0.5", "20000", "20000", "5000", "10", "1"]
DFE = ["--dfe", "gamma:-0.01314833,0.186"]
# the main table prints pi with 9 decimals; the sample and classes tables print 10 digits
PRINTED_PI = 5e-10


def run(tmp, options):
    out = os.path.join(tmp, "run%d.tsv" % len(os.listdir(tmp)))
    subprocess.run([BINARY, "--seed", "20261224", "--sample", str(SAMPLE)] + options + ARGS + [out],
                   check=True, stdout=subprocess.DEVNULL)
    tables = {s: runs.parse_columns(out + s) for s in (".sample.tsv", ".sfs.tsv")}
    if "--dfe" in options:
        tables[".classes.tsv"] = runs.parse_columns(out + ".classes.tsv")
    return runs.parse_table(out)["rows"], tables


def index(table, keys):
    """Row indices of the table by the values of the key columns (those it has), in table order."""
    keys = [k for k in keys if k in table]
    out = {}
    for i in range(len(table["generation"])):
        out.setdefault(tuple(table[k][i] for k in keys), []).append(i)
    return out


@unittest.skipUnless(os.access(BINARY, os.X_OK), "no burdensim binary at %s (make build)" % BINARY)
class RunTablesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.cases = {(mode, dfe): run(cls.tmp.name, (["--fast", "--threads", "1"] if mode == "fast" else []) +
                                      (DFE if dfe else []))
                     for mode in ("reference", "fast") for dfe in (False, True)}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_sample_pi_is_the_population_pi(self):
        keys = ("generation", "population", "class")
        for (mode, dfe), (main, tables) in self.cases.items():
            sample = tables[".sample.tsv"]
            at = index(sample, keys)
            classes = index(tables[".classes.tsv"], keys) if dfe else {}
            for gen, row in main.items():
                for pop in (0, 1):
                    key = (gen, "pop%d" % pop, "all") if dfe else (gen, "pop%d" % pop)
                    self.assertEqual(len(at.get(key, [])), 1, (mode, dfe, key))
                    pi = sample["pi"][at[key][0]]
                    self.assertAlmostEqual(pi, row["pi%d" % pop], delta=PRINTED_PI + 1e-9 * pi, msg=(mode, key))
                    # with classes: in every class, to the 10 digits both tables print
                    for cls in ("<1", "1-10", "10-100", ">=100", "neutral", "beneficial", "all") if dfe else ():
                        key = (gen, "pop%d" % pop, cls)
                        self.assertEqual((len(at.get(key, [])), len(classes.get(key, []))), (1, 1), (mode, key))
                        want = tables[".classes.tsv"]["pi"][classes[key][0]]
                        self.assertAlmostEqual(sample["pi"][at[key][0]], want, delta=1e-9 * want, msg=(mode, key))

    def test_sample_table_sums_the_spectrum(self):
        # pi and Watterson's theta (exact harmonic number) of the expected sample spectrum
        a_n = th.harmonic(SAMPLE - 1)
        length = float(ARGS[3])
        keys = ("generation", "population", "class")
        for (mode, dfe), (main, tables) in self.cases.items():
            sample, sfs = tables[".sample.tsv"], tables[".sfs.tsv"]
            spectra = index(sfs, keys)
            for key, (i,) in index(sample, keys).items():
                j = spectra.get(key, [])
                self.assertEqual([sfs["count"][r] for r in j], list(range(1, SAMPLE)), (mode, key))
                ex = [(sfs["count"][r], sfs["expected_sites"][r]) for r in j]
                pi = sum(e * 2.0 * c * (SAMPLE - c) / (SAMPLE * (SAMPLE - 1.0)) for c, e in ex) / length
                tw = sum(e for _, e in ex) / (a_n * length)
                for got, want in ((sample["pi"][i], pi), (sample["theta_w"][i], tw)):
                    self.assertTrue(math.isclose(got, want, rel_tol=1e-9), (mode, key, got, want))

    def test_classes_add_up_to_the_population(self):
        # the classes split the sites: their counts and pi add up to the all class, which is the main
        # table's (its theta column is the count over ln N + 0.577, printed with 9 decimals)
        keys = ("generation", "population", "class")
        for mode in ("reference", "fast"):
            main, tables = self.cases[(mode, True)]
            classes = tables[".classes.tsv"]
            at = index(classes, keys)
            for gen, row in main.items():
                for pop in (0, 1):
                    whole = at[(gen, "pop%d" % pop, "all")][0]
                    parts = [at[(gen, "pop%d" % pop, c)][0] for c in ("<1", "1-10", "10-100", ">=100", "neutral", "beneficial")]
                    for col in ("segregating_sites", "pi"):
                        self.assertTrue(math.isclose(sum(classes[col][i] for i in parts), classes[col][whole],
                                                     rel_tol=1e-9), (mode, gen, pop, col))
                    if gen >= 0:     # at speed-up 1 from generation -5000 on: N is the pop column
                        n = row["pop%d" % pop]
                        self.assertAlmostEqual(classes["segregating_sites"][whole] / th.watterson_denominator(n),
                                               row["theta%d" % pop], delta=PRINTED_PI, msg=(mode, gen, pop))
                    self.assertAlmostEqual(classes["pi"][whole], row["pi%d" % pop], delta=PRINTED_PI,
                                           msg=(mode, gen, pop))


if __name__ == "__main__":
    unittest.main()
