#!/usr/bin/env python3
"""Tests of the replicate summary on the tools' fixture output.

Run: /usr/bin/python3 -m unittest discover -s workflow -p 'test_*.py'
"""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import burdenresults as br  # noqa: E402
import summarise  # noqa: E402

SMALL = os.path.join(HERE, "..", "tools", "fixtures", "small-run.tsv")
NO_SITES = os.path.join(HERE, "..", "tools", "fixtures", "no-sites-run.tsv")


def scaled_copy(path, out, column, factor):
    """`path` with one statistics column multiplied by `factor`, written to `out`."""
    with open(path) as f:
        lines = f.readlines()
    j = lines[0].rstrip("\n").split("\t").index(column)
    with open(out, "w") as f:
        f.write(lines[0])
        for k, line in enumerate(lines[1:], start=1):
            if line == "\n":
                f.writelines(lines[k:])
                break
            fields = line.rstrip("\n").split("\t")
            fields[j] = "%.9f" % (float(fields[j]) * factor)
            f.write("\t".join(fields) + "\n")


class Summary(unittest.TestCase):
    def test_mean_and_interval_across_replicates(self):
        with tempfile.TemporaryDirectory() as tmp:
            runs = []
            for r, factor in enumerate((1.0, 2.0, 4.0)):
                runs.append(os.path.join(tmp, "rep%d.tsv" % r))
                scaled_copy(SMALL, runs[-1], "addburd1", factor)
            out = os.path.join(tmp, "sum.tsv")
            summarise.main(["--set", "x", "-o", out] + runs)
            table = summarise.read_summary(out)
            base = br.read_output(SMALL).stats
            add1 = np.array([base["addburd1"] * f for f in (1.0, 2.0, 4.0)])
            np.testing.assert_allclose(table["addburd1_mean"], add1.mean(axis=0), rtol=1e-6)
            # 2.5% and 97.5% of three values: 0.05 and 1.95 of the way along the order
            np.testing.assert_allclose(table["addburd1_lo"], add1[0] + 0.05 * (add1[1] - add1[0]),
                                       rtol=1e-6)
            np.testing.assert_allclose(table["addburd1_hi"], add1[1] + 0.95 * (add1[2] - add1[1]),
                                       rtol=1e-6)
            ratio = add1 / base["addburd0"]
            np.testing.assert_allclose(table["addratio_mean"], ratio.mean(axis=0), rtol=1e-6)
            # Identical columns have no spread.
            np.testing.assert_array_equal(table["pi0_lo"], table["pi0_hi"])
            self.assertEqual(list(table["absolute_gen"]), list(base["absolute_gen"]))
            self.assertTrue(np.all(table["replicates"] == 3))
            self.assertTrue(np.all(table["set"] == "x"))

    def test_runs_that_cannot_be_summarised_together(self):
        with tempfile.TemporaryDirectory() as tmp:
            stopped = os.path.join(tmp, "stopped.tsv")
            with open(SMALL) as f:
                lines = f.readlines()
            with open(stopped, "w") as f:
                f.writelines(lines[:20])
            script = os.path.join(HERE, "scripts", "summarise.py")
            for runs, message in (([SMALL, NO_SITES], "its generations differ"),
                                  ([SMALL, stopped], "the run did not finish")):
                done = subprocess.run([sys.executable, script, "--set", "x", "-o",
                                       os.path.join(tmp, "s.tsv")] + runs,
                                      capture_output=True, text=True)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)

    def test_no_sites_gives_nan_summaries(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "sum.tsv")
            summarise.main(["--set", "none", "-o", out, NO_SITES, NO_SITES])
            table = summarise.read_summary(out)
            self.assertTrue(np.all(np.isnan(table["mean0_mean"])))
            self.assertTrue(np.all(table["segmuts_mean"] == 0))


if __name__ == "__main__":
    unittest.main()
