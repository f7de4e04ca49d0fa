#!/usr/bin/env python3
"""Tests of the replicate summary on the tools' fixture output.

Run: /usr/bin/python3 -m unittest discover -s workflow -p 'test_*.py'
"""

import json
import math
import os
import shutil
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
DFE = os.path.join(HERE, "..", "tools", "fixtures", "dfe-run.tsv")
SAMPLE = os.path.join(HERE, "..", "tools", "fixtures", "sample-run.tsv")
THREE = os.path.join(HERE, "..", "tools", "fixtures", "three-run.tsv")
FOUR = os.path.join(HERE, "..", "tools", "fixtures", "four-run.tsv")


def scaled_copy(path, out, column, factor):
    """`path` with one statistics column multiplied by `factor`, written to `out` (an
    output table's histogram block, or any table's rows)."""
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
            fields[j] = "%.10g" % (float(fields[j]) * factor)
            f.write("\t".join(fields) + "\n")


def t_cdf(t, df, points=200001):
    """P(T <= t) for Student's t with `df` degrees of freedom, t >= 0, by Simpson's rule."""
    x = np.linspace(0.0, t, points)
    log_c = math.lgamma((df + 1) / 2) - math.lgamma(df / 2) - 0.5 * math.log(df * math.pi)
    f = np.exp(log_c - (df + 1) / 2 * np.log1p(x * x / df))
    h = x[1] - x[0]
    return 0.5 + h / 3 * (f[0] + f[-1] + 4 * f[1:-1:2].sum() + 2 * f[2:-1:2].sum())


class ManyPopulations(unittest.TestCase):
    def test_sets_of_two_three_and_four_populations_are_summarised_and_collected(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = {}
            for name, run in (("two", SMALL), ("three", THREE), ("four", FOUR)):
                paths[name] = os.path.join(tmp, name + ".tsv")
                summarise.main(["--set", name, "-o", paths[name], run, run])
            three = summarise.read_summary(paths["three"])
            self.assertEqual(list(three), summarise.summary_columns(populations=3))
            # More than two populations: the ratio of the pair's burdens from the burden table.
            out = br.read_output(THREE)
            g, ratio = out.pair_ratio("additive", 1, 0)
            np.testing.assert_allclose(three["addratio_mean"][np.isin(three["absolute_gen"], g)],
                                       ratio, rtol=1e-9)
            summarise.main(["--collect", "-o", os.path.join(tmp, "all.tsv")] +
                           [paths[n] for n in ("two", "three", "four")])
            both = summarise.read_summary(os.path.join(tmp, "all.tsv"))
            self.assertEqual(list(both), summarise.summary_columns(populations=4))
            two = both["set"] == "two"
            self.assertTrue(np.all(np.isnan(both["pi2_mean"][two])))
            self.assertFalse(np.any(np.isnan(both["pi1_mean"][two])))
            # The burden tables' summaries: a row per generation and ordered pair.
            summarise.main(["--table", "burden", "--set", "four", "-o",
                            os.path.join(tmp, "burden.tsv"), FOUR + ".burden.tsv",
                            FOUR + ".burden.tsv"])
            burden = summarise.read_summary(os.path.join(tmp, "burden.tsv"))
            self.assertEqual(list(burden["against"][:2]), ["EUR", "EAS"])
            self.assertEqual(len(burden["set"]), 6 + 12)


class TQuantile(unittest.TestCase):
    def test_quantile_has_probability_975(self):
        for df in list(range(1, 41)) + [60, 100, 1000, 10**6]:
            with self.subTest(df=df):
                self.assertAlmostEqual(t_cdf(summarise.t_quantile_975(df), df), 0.975, places=8)
        with self.assertRaises(ValueError):
            summarise.t_quantile_975(0)


class Summary(unittest.TestCase):
    def test_mean_and_t_interval_across_replicates(self):
        t1, t2 = 12.7062047, 4.3026527
        h3 = t2 * math.sqrt(7 / 3) / math.sqrt(3)  # t . sd / sqrt(R) of 1, 2, 4
        nan = float("nan")
        # Replicates are the fixture with addburd1 times each factor; the summary must be
        # the fixture's addburd1 (and addratio) times the expected mean, lo and hi.
        cases = (
            ((1.0, 2.0, 4.0), (7 / 3, 7 / 3 - h3, 7 / 3 + h3)),
            ((1.0, 2.0, nan), (1.5, 1.5 - t1 * 0.5, 1.5 + t1 * 0.5)),  # the NaN is left out
            ((3.0,), (3.0, 3.0, 3.0)),  # one replicate: no interval
            ((2.0, 2.0), (2.0, 2.0, 2.0)),
        )
        base = br.read_output(SMALL)
        for factors, expected in cases:
            with self.subTest(factors=factors), tempfile.TemporaryDirectory() as tmp:
                runs = []
                for r, factor in enumerate(factors):
                    runs.append(os.path.join(tmp, "rep%d.tsv" % r))
                    scaled_copy(SMALL, runs[-1], "addburd1", factor)
                out = os.path.join(tmp, "sum.tsv")
                summarise.main(["--set", "x", "-o", out] + runs)
                table = summarise.read_summary(out)
                for stat, values in (("addburd1", base.stats["addburd1"]),
                                     ("addratio", base.burden_ratio("additive"))):
                    for suffix, coefficient in zip(("_mean", "_lo", "_hi"), expected):
                        np.testing.assert_allclose(table[stat + suffix], coefficient * values,
                                                   rtol=1e-6, err_msg=stat + suffix)
                # Identical columns have no spread.
                np.testing.assert_array_equal(table["pi0_lo"], table["pi0_hi"])
                self.assertEqual(list(table["absolute_gen"]), list(base.stats["absolute_gen"]))
                self.assertTrue(np.all(table["replicates"] == len(factors)))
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


class TableSummary(unittest.TestCase):
    def test_mean_and_t_interval_of_the_tables_beside(self):
        t1 = 12.7062047
        # table, the column scaled by 3 in the second replicate, the kind of table
        cases = ((DFE + ".classes.tsv", "load", "classes"), (DFE + ".sfs.tsv", "expected_sites", "sfs"),
                 (SAMPLE + ".sample.tsv", "theta_w", "sample"))
        for path, column, kind in cases:
            with self.subTest(kind=kind, path=os.path.basename(path)), \
                    tempfile.TemporaryDirectory() as tmp:
                scaled = os.path.join(tmp, "rep1.tsv")
                scaled_copy(path, scaled, column, 3.0)
                out = os.path.join(tmp, "sum.tsv")
                summarise.main(["--table", kind, "--set", "x", "-o", out, path, scaled])
                table = summarise.read_summary(out)
                base = br.read_table(path, kind)
                self.assertEqual(list(table), summarise.summary_columns(kind, base.by_class))
                for key in ("generation", "population", "class", "count"):
                    if key in base.data:
                        np.testing.assert_array_equal(table[key], base.data[key])
                for suffix, coefficient in (("_mean", 2), ("_lo", 2 - t1), ("_hi", 2 + t1)):
                    np.testing.assert_allclose(table[column + suffix],
                                               coefficient * base.data[column], rtol=1e-6)
                for other in set(base.columns) - {column}:  # identical: no spread
                    if other + "_lo" in table:
                        np.testing.assert_array_equal(table[other + "_lo"], table[other + "_hi"])
                self.assertTrue(np.all(table["replicates"] == 2))
                if kind == "classes":  # no sites in a class: no mean frequency, no interval
                    empty = table["class"] == ">=100"
                    self.assertTrue(np.all(np.isnan(table["mean_frequency_mean"][empty])))

    def test_tables_that_cannot_be_summarised_or_collected_together(self):
        with tempfile.TemporaryDirectory() as tmp:
            short = os.path.join(tmp, "short.tsv")
            with open(DFE + ".sfs.tsv") as f:
                lines = f.readlines()
            with open(short, "w") as f:
                f.writelines(lines[:-42])  # the first generation alone
            sums = []
            for path, kind in ((DFE + ".sfs.tsv", "sfs"), (SAMPLE + ".sfs.tsv", "sfs")):
                sums.append(os.path.join(tmp, "s%d.tsv" % len(sums)))
                summarise.main(["--table", kind, "--set", "x", "-o", sums[-1], path])
            script = os.path.join(HERE, "scripts", "summarise.py")
            for args, message in (
                    (["--table", "sfs", "--set", "x", DFE + ".sfs.tsv", short], "its rows differ"),
                    (["--table", "sfs", "--set", "x", DFE + ".sfs.tsv", SAMPLE + ".sfs.tsv"],
                     "its rows differ"),
                    (["--table", "classes", "--set", "x", DFE + ".sfs.tsv"], "not the header"),
                    (["--collect"] + sums, "its columns differ")):
                done = subprocess.run([sys.executable, script, "-o", os.path.join(tmp, "o.tsv")]
                                      + args, capture_output=True, text=True)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)


class DamagedInputs(unittest.TestCase):
    def test_the_fault_is_one_line_and_a_failure(self):
        with open(SMALL, "rb") as f:
            small = f.read()
        with open(DFE + ".sfs.tsv", "rb") as f:
            sfs = f.read()
        row = small.index(b"\n7\t-5000\t") + 1  # line 5
        # the mode, the damaged file's name and bytes, what the message says
        cases = (
            ([], "run.tsv", small[:small.index(b"\n\n") - 3], "line 66: cut short"),
            ([], "run.tsv", b"\xef\xbb\xbf" + small, "line 1: begins with a byte-order mark"),
            ([], "run.tsv", small[:row] + small[row:].replace(b"\t2000\t", b"\t2000\xb5\t", 1),
             "line 5: column 43: character byte 0xb5 is not ASCII"),
            ([], "run.tsv", small[:row] + small[row:].replace(b"\t1346\t", b"\t%d\t" % 10**30, 1),
             "line 5: column totmuts: '%d' is out of range" % 10**30),
            ([], "run.tsv.json", b'{"status": "running"}',
             "run.tsv.json: the run is not complete (status: running)"),
            (["--table", "sfs"], "run.tsv.sfs.tsv", sfs[:-1], "line 85: cut short"),
            (["--table", "sfs"], "run.tsv.sfs.tsv", sfs[:sfs.rindex(b"\n", 0, -1) + 1],
             "line 85: cut short: generation 5921 has 41 of its 42 rows"),
            (["--table", "sfs"], "run.tsv.json", b'{"status": "failed: overflow"}',
             "run.tsv.json: the run is not complete (status: failed: overflow)"),
            (["--collect"], "sum.tsv", None, "line 2: column replicates: '1x' is not a number"),
            (["--collect"], "sum.tsv", b"\xff\n", "line 1: column 1: character byte 0xff"),
        )
        script = os.path.join(HERE, "scripts", "summarise.py")
        for mode, name, content, message in cases:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as tmp:
                run = os.path.join(tmp, "run.tsv")
                for suffix, source in (("", SMALL), (".sfs.tsv", DFE + ".sfs.tsv")):
                    shutil.copy(source, run + suffix)
                with open(run + ".json", "w") as f:
                    json.dump({"status": "complete", "tables": [run]}, f)
                summary = os.path.join(tmp, "sum.tsv")
                summarise.main(["--set", "x", "-o", summary, run])
                if content is None:
                    with open(summary, "rb") as f:
                        content = f.read().replace(b"\t1\t", b"\t1x\t", 1)
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(content)
                inputs = {"--table": [run + ".sfs.tsv"], "--collect": [summary]}.get(
                    mode[0] if mode else None, [run])
                args = mode + ([] if "--collect" in mode else ["--set", "x"]) + \
                    ["-o", os.path.join(tmp, "o.tsv")] + inputs
                done = subprocess.run([sys.executable, script] + args,
                                      capture_output=True, text=True)
                self.assertNotEqual(done.returncode, 0)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("summarise.py: "), done.stderr)
                self.assertIn(message, done.stderr)

    def test_a_set_name_must_be_one_field(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name in ("a\tb", "a\nb", "caf\u00e9"):
                with self.subTest(name=name), self.assertRaises(SystemExit):
                    summarise.main(["--set", name, "-o", os.path.join(tmp, "o.tsv"), SMALL])
                self.assertFalse(os.path.exists(os.path.join(tmp, "o.tsv")))


class PlotSummary(unittest.TestCase):
    def test_one_replicate_plots_without_a_band(self):
        script = os.path.join(HERE, "scripts", "plot_summary.py")
        with tempfile.TemporaryDirectory() as tmp:
            one, everything = os.path.join(tmp, "one.tsv"), os.path.join(tmp, "all.tsv")
            summarise.main(["--set", "one", "-o", one, SMALL])
            summarise.main(["--collect", "-o", everything, one])
            tables = []
            for path in (DFE + ".classes.tsv", DFE + ".sfs.tsv", SAMPLE + ".sample.tsv"):
                tables.append(os.path.join(tmp, "t%d.tsv" % len(tables)))
                summarise.main(["--table", path.rsplit(".", 2)[1], "--set", "one", "-o",
                                tables[-1], path])
            for args in [(one,), ("--compare", "--all", everything)] + [(t,) for t in tables]:
                figure = os.path.join(tmp, "figure.png")
                done = subprocess.run([sys.executable, script, "-o", figure] + list(args),
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertGreater(os.path.getsize(figure), 0)
                os.remove(figure)


if __name__ == "__main__":
    unittest.main()
