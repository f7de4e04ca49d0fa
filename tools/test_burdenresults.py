#!/usr/bin/env python3
"""Tests of the output-table reader and of plot.py on fixture outputs.

The fixtures are real outputs of burdensim:
  fixtures/small-run.tsv     burdensim --seed 7 1.5e-8 -0.001 0.5 2000 20000 5000 10 1 OUT
  fixtures/no-sites-run.tsv  burdensim --seed 1 1e-9 -0.01 0.5 1 100 100 1 1 OUT
(the second keeps no segregating site, so its means and histogram are not numbers), and
  fixtures/dfe-run.tsv, fixtures/sample-run.tsv
                             burdensim --seed 5 1e-6 0 0.5 1000 -5900 -5900 1 1 OUT
with hand-written tables beside them: those of a run with --dfe and --sample 4 (split
by class; the classes add up to "all", whose pi and burdens are the output table's;
nothing segregates at 2N|s| >= 100) and those of a neutral run with --sample 4; and
runs of one, three and four populations with their records and tables beside:
  fixtures/one-run.tsv       burdensim --seed 5 --demes tools/fixtures/one-deme.yaml
                               1e-6 0 0.5 1000 -5800 -5800 1 1 OUT
  fixtures/three-run.tsv     burdensim --seed 5 --sample 4 --demes models/ooa_gutenkunst2009.yaml
                               1e-6 0 0.5 1000 -8700 -8700 1 1 OUT
  fixtures/four-run.tsv      burdensim --seed 5 --dfe fixed
                               --demes models/american_admixture_browning2018.yaml
                               1e-6 -0.001 0.5 1000 -5900 -5900 1 1 OUT
(run from the repository's root; in the last, ADMIX is founded at generation 5910, between
the table's two rows).

Run: /usr/bin/python3 -m unittest discover -s tools -p 'test_*.py'
"""

import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import burdenresults as br  # noqa: E402
import plot  # noqa: E402
import matplotlib.colors  # noqa: E402  (plot.py has chosen the Agg backend)
import matplotlib.pyplot as plt  # noqa: E402

SMALL = os.path.join(HERE, "fixtures", "small-run.tsv")
NO_SITES = os.path.join(HERE, "fixtures", "no-sites-run.tsv")
DFE = os.path.join(HERE, "fixtures", "dfe-run.tsv")
SAMPLE = os.path.join(HERE, "fixtures", "sample-run.tsv")
GENOMES = os.path.join(HERE, "fixtures", "genomes-run.tsv")  # --genomes 12
ONE = os.path.join(HERE, "fixtures", "one-run.tsv")
THREE = os.path.join(HERE, "fixtures", "three-run.tsv")
FOUR = os.path.join(HERE, "fixtures", "four-run.tsv")
OUTPUT_DOC = os.path.join(HERE, "..", "docs", "output.md")
BINARY = os.path.join(HERE, "..", "build", "release", "burdensim")


def lines_of(path):
    with open(path) as f:
        return f.readlines()


def reporting_generations(first):
    """The generations that get a row when the run starts at `first`."""
    gens = [g for g in range(first, 5921) if (g < 0 and g % 5000 == 0) or (g >= 0 and g % 100 == 0)]
    return gens + [5921]


class ReadOutput(unittest.TestCase):
    def test_real_output_splits_into_rows_and_histogram(self):
        out = br.read_output(SMALL)
        self.assertEqual(out.columns, list(br.STAT_COLUMNS))
        gens = out.stats["absolute_gen"]
        # The rows follow the reporting schedule and carry the run's parameters.
        self.assertEqual(list(gens), reporting_generations(-20000))
        self.assertTrue(np.all(out.stats["gen_in_past"] == gens - 5921))
        for col, value in (("seed", 7), ("locus_length_in_bp", 2000), ("speedup1", 10),
                           ("speedup2", 1), ("burnin1", -20000), ("burnin2", -5000)):
            self.assertTrue(np.all(out.stats[col] == value), col)
        self.assertEqual(out.stats["pop0"].dtype, np.int64)
        self.assertEqual(out.stats["pi0"].dtype, np.float64)
        self.assertAlmostEqual(out.stats["mu"][0], 1.5)
        self.assertAlmostEqual(out.stats["s"][0], -0.001)
        # Before the split both populations are one.
        before = gens < 3880
        self.assertTrue(np.array_equal(out.stats["pi0"][before], out.stats["pi1"][before]))
        # The bottleneck shows in the sizes of population 1.
        self.assertEqual(out.stats["pop1"][gens == 4000][0], 500)

        hist = out.hist
        self.assertEqual(len(hist["lower"]), 100)
        np.testing.assert_allclose(hist["lower"], np.arange(100) / 100.0)
        np.testing.assert_allclose(hist["upper"], np.arange(1, 101) / 100.0)
        for pop in ("pop0", "pop1"):  # proportions printed to 5 decimals
            self.assertAlmostEqual(hist[pop].sum(), 1.0, delta=100 * 5e-6)

    def test_not_a_number_fields(self):
        out = br.read_output(NO_SITES)
        self.assertTrue(np.all(out.stats["segmuts"] == 0))
        self.assertTrue(np.all(np.isnan(out.stats["mean0"])))
        self.assertTrue(np.all(np.isnan(out.hist["pop1"])))
        self.assertTrue(np.all(np.isnan(out.burden_ratio("additive"))))  # 0 / 0

    def test_run_stopped_before_the_histogram(self):
        lines = lines_of(SMALL)
        rows = lines[:lines.index("\n")]
        out = br.parse_output(rows[:10])
        self.assertIsNone(out.hist)
        self.assertEqual(len(out), 9)

    def test_burden_ratio(self):
        out = br.read_output(SMALL)
        late = out.stats["absolute_gen"] == 5921
        self.assertAlmostEqual(out.burden_ratio()[late][0],
                               out.stats["addburd1"][late][0] / out.stats["addburd0"][late][0])
        self.assertAlmostEqual(out.burden_ratio("recessive")[late][0],
                               out.stats["recburd11"][late][0] / out.stats["recburd0"][late][0])
        with self.assertRaises(ValueError):
            out.burden_ratio("dominant")

    def test_malformed_tables_name_the_line(self):
        lines = lines_of(SMALL)
        blank = lines.index("\n")
        short_row = lines[:3] + ["\t".join(lines[3].split("\t")[:-1]) + "\n"] + lines[4:]
        word = lines[:4] + [lines[4].replace("\t2000\t", "\tabc\t", 1)] + lines[5:]
        bad_hist_header = lines[:blank + 1] + ["lower\tupper\n"] + lines[blank + 2:]
        bad_bin = lines[:blank + 3] + ["0.01\t0.02\t0.5\n"] + lines[blank + 4:]
        cases = (
            ([], "empty file"),
            (["a\tb\tc\n"] + lines[1:],
             "line 1: expected at least 21 columns (15, then 6 per population), found 3"),
            (short_row, "line 4: 26 fields, the header has 27"),
            (word, "line 5: column locus_length_in_bp: 'abc' is not a number"),
            (bad_hist_header, "line %d: expected the histogram header" % (blank + 2)),
            (bad_bin, "line %d: 3 fields in the histogram" % (blank + 4)),
        )
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(br.OutputFormatError) as caught:
                    br.parse_output(text, source="t.tsv")
                self.assertIn(message, str(caught.exception))

    def test_damaged_files_say_what_is_wrong(self):
        with open(SMALL, "rb") as f:
            data = f.read()
        blank = data.index(b"\n\n")
        row = data.index(b"\n7\t-5000\t") + 1  # line 5; LEN at its 43rd character
        three = "\t".join(br.STAT_COLUMNS[:15] + tuple(  # a run of a demes model
            "%s%d" % (c, p) for c in ("pop", "pi", "theta", "mean", "recburd", "addburd")
            for p in (0, 1, 2))).encode() + b"\n"
        cases = (  # the file's bytes, what the refusal says
            (data[:blank - 3], "line 66: cut short"),  # in the last number of the last row
            (data[:-3], "line 168: cut short"),
            (data[:data.index(b"\n0.57\t") + 1],
             "line 126: cut short: the histogram has 57 of its 100 bins"),
            (b"\xef\xbb\xbf" + data, "line 1: begins with a byte-order mark"),
            (data[:row] + data[row:].replace(b"\t2000\t", b"\t2000\xc2\xb5\t", 1),
             "line 5: column 43: character byte 0xc2 is not ASCII"),
            (data[:row] + data[row:].replace(b"\t2000\t", b"\t%d\t" % 2**63, 1),
             "line 5: column locus_length_in_bp: '9223372036854775808' is out of range"),
            (data[:row] + data[row:].replace(b"\t2000\t", b"\t2_000\t", 1),
             "line 5: column locus_length_in_bp: '2_000' is not a number"),
            (data[:row] + data[row:].replace(b"\t0.500\t", b"\t0.5_0\t", 1),
             "line 5: column h: '0.5_0' is not a number"),
            (three,  # population 1's recessive burden keeps its historic name
             "line 1: column 29 is 'recburd1', expected 'recburd11' (a table of 3 populations)"),
            (data.replace(b"\taddburd1\n", b"\n", 1),
             "line 1: 26 columns: a table has 15, then 6 per population (pop, pi, theta, mean, "
             "recburd, addburd), so 21, 27, 33, ..."),
            (data.replace(b"recburd11", b"recburd1", 1),
             "line 1: column 25 is 'recburd1', expected 'recburd11' (a table of 2 populations)"),
        )
        for content, message in cases:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "out.tsv")
                with open(path, "wb") as f:
                    f.write(content)
                with self.assertRaises(br.OutputFormatError) as caught:
                    br.read_output(path)
                self.assertIn(path + ": " + message, str(caught.exception))
                self.assertNotIn("not a burdensim header", str(caught.exception))


class Populations(unittest.TestCase):
    """Tables of one, three and four populations, named by their provenance records."""

    CASES = ((ONE, ["solo"], [None]),
             (THREE, ["YRI", "CEU", "CHB"], [3201, 7953, 7953]),  # YRI splits from AMH
             (FOUR, ["AFR", "EUR", "EAS", "ADMIX"], [None, 5002, 5002, 5910]))

    def test_every_table_of_any_number_of_populations(self):
        for path, names, first in self.CASES:
            with self.subTest(path=os.path.basename(path)):
                out = br.read_output(path)
                n = len(names)
                self.assertEqual(out.populations, names)
                self.assertEqual(out.from_generations, first)
                self.assertEqual(out.columns, list(br.stat_columns(n)))
                self.assertEqual(sorted(out.hist), sorted(br.hist_columns(n)))
                np.testing.assert_array_equal(out.column("pi", names[-1]), out.stats["pi%d" % (n - 1)])
                # The burden table: every ordered pair of the populations that exist, by name.
                for g in out.stats["absolute_gen"]:
                    alive = [x for x, f in zip(names, first) if f is None or g >= f]
                    rows = out.burden.rows(generation=g)
                    self.assertEqual(list(zip(out.burden.data["population"][rows],
                                              out.burden.data["against"][rows])),
                                     [(a, b) for a in alive for b in alive if a != b])
        out = br.read_output(FOUR)
        self.assertEqual(list(out.exists("ADMIX")), [False, True])
        self.assertEqual([(e["generation"], e["kind"]) for e in out.events][-1], (5910, "founding"))
        # The main table pairs EUR with AFR, as the burden table does.
        g, add = out.burden.series("additive_burden", "EUR", against="AFR")
        np.testing.assert_allclose(add, out.column("addburd", "EUR"), rtol=1e-8, atol=5e-10)
        g, ratio = out.pair_ratio("additive", "ADMIX", "AFR")
        self.assertEqual(list(g), [5921])
        self.assertEqual(out.classes.populations(), names)
        self.assertEqual(list(out.classes.series("pi", 3)[1]),
                         list(out.classes.series("pi", "ADMIX")[1]))

    def test_faults_of_a_table_and_its_record_are_named(self):
        def record_with(change):
            def edit(lines):
                rec = json.loads("".join(lines))
                change(rec)
                return [json.dumps(rec)]
            return edit

        def drop_line(k):
            return lambda lines: lines[:k] + lines[k + 1:]

        cases = (
            (FOUR, {".json": record_with(lambda r: r["populations"].pop())},
             "four-run.tsv.json: the record lists 3 populations, the table has 4 column groups "
             "(pop0 .. pop3)"),
            (FOUR, {".json": record_with(lambda r: r["populations"][1].update(name="AFR"))},
             "are not distinct identifiers"),
            (FOUR, {".burden.tsv": drop_line(3)},
             "four-run.tsv.burden.tsv: line 4: expected the row of generation 5900, population "
             "EUR, against AFR; found generation 5900, population EUR, against EAS"),
            (THREE, {".sample.tsv": lambda lines: [ln.replace("\tCHB\t", "\tXYZ\t") for ln in lines]},
             "three-run.tsv.sample.tsv: line 4: population 'XYZ' is not one of the table's "
             "populations (YRI, CEU, CHB)"),
        )
        for path, replace, message in cases:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as tmp:
                with self.assertRaises(br.OutputFormatError) as caught:
                    br.read_output(copy_run(path, tmp, replace))
                self.assertIn(message, str(caught.exception))

    def test_figures_name_the_populations_and_mark_the_models_events(self):
        for path, names, first in self.CASES:
            with self.subTest(path=os.path.basename(path)):
                out = br.read_output(path)
                fig = plot.make_figure(out)
                pi = fig.axes[0]
                self.assertEqual([t.get_text() for t in pi.get_legend().get_texts()], names)
                marked = sorted({ln.get_xdata()[0] for ln in pi.get_lines()
                                 if len(set(ln.get_xdata())) == 1 and ln.get_alpha() is None and
                                 ln.get_linestyle() in ("--", ":", "-.")})
                self.assertEqual(marked, sorted({e["generation"] for e in out.events}))
                faint = [ln for ln in pi.get_lines() if ln.get_alpha() == plot.FAINT]
                self.assertEqual(len(faint), sum(f is not None and f > out.stats["absolute_gen"][0]
                                                 for f in first))
                self.assertNotIn("grey band", fig._suptitle.get_text())
                plt.close(fig)
        fig = plot.sample_figure(br.read_output(THREE))
        self.assertEqual([ax.get_title() for ax in fig.axes[:2]],
                         ["sample frequency spectrum, YRI, generation 8800",
                          r"sample $\pi$, YRI"])
        plt.close(fig)
        fig = plot.classes_figure(br.read_output(FOUR))
        self.assertIn("model american_admixture_browning2018.yaml", fig._suptitle.get_text())
        plt.close(fig)


def copy_run(path, tmp, replace=None):
    """The output table `path` and the tables beside it copied into `tmp`; `replace` maps
    a suffix (".classes.tsv", ...) to a function of that table's lines."""
    base = os.path.join(tmp, os.path.basename(path))
    for name in os.listdir(os.path.dirname(path)):
        if name.startswith(os.path.basename(path)):
            suffix = name[len(os.path.basename(path)):]
            lines = lines_of(os.path.join(os.path.dirname(path), name))
            if replace and suffix in replace:
                lines = replace[suffix](lines)
            with open(base + suffix, "w") as f:
                f.writelines(lines)
    return base


class TablesBeside(unittest.TestCase):
    def test_tables_of_a_run_with_dfe_and_sample(self):
        out = br.read_output(DFE)
        for table, kind in ((out.classes, "classes"), (out.sfs, "sfs"), (out.sample, "sample")):
            self.assertEqual((table.kind, table.by_class), (kind, True))
            self.assertEqual(table.columns, list(br.table_columns(kind, True)))
            self.assertEqual(list(table.generations()), [5900, 5921])
            self.assertEqual(list(table.populations()), ["pop0", "pop1"])
        classes = out.classes.data
        self.assertEqual(classes["generation"].dtype, np.int64)
        self.assertEqual(list(classes["class"][:7]), list(br.EFFECT_CLASSES))
        # "all" is the output table's pi and burden; a class with no site has no mean.
        for p, rec in ((0, "recburd0"), (1, "recburd11")):
            gens, pi = out.classes.series("pi", p)
            np.testing.assert_array_equal(gens, out.stats["absolute_gen"])
            np.testing.assert_allclose(pi, out.stats["pi%d" % p], rtol=1e-3)
            np.testing.assert_allclose(out.classes.series("additive_burden", p)[1],
                                       out.stats["addburd%d" % p], rtol=1e-3)
            np.testing.assert_allclose(out.classes.series("recessive_burden", p)[1],
                                       out.stats[rec], atol=5e-10)
        self.assertTrue(np.all(np.isnan(out.classes.series("mean_frequency", 0, ">=100")[1])))
        self.assertFalse(np.any(np.isnan(out.classes.series("mean_frequency", 0, "<1")[1])))
        counts, sites = out.sfs.spectrum(0)  # the last generation, all sites
        np.testing.assert_array_equal(counts, [1, 2, 3])
        np.testing.assert_array_equal(sites, [28, 3.5, 1.3])
        np.testing.assert_array_equal(out.sfs.spectrum(1, 5900, "<1")[1], [2.25, 0.25, 0.1])
        self.assertEqual(out.sfs.sample_size(), 4)
        np.testing.assert_array_equal(out.sample.series("derived_per_genome", 1, "1-10")[1],
                                      [0.0081, 0.0444])
        self.assertIsNone(out.provenance)

    def test_tables_of_a_neutral_sample_and_of_a_plain_run(self):
        out = br.read_output(SAMPLE)
        self.assertIsNone(out.classes)
        self.assertFalse(out.sfs.by_class or out.sample.by_class)
        np.testing.assert_array_equal(out.sample.series("theta_w", 0)[1], [2.7e-05, 0.000178])
        np.testing.assert_array_equal(out.sfs.spectrum(1, 5900)[1], [4.5, 0.5, 0.2])
        with self.assertRaises(ValueError):
            out.sample.rows(cls="all")
        with self.assertRaises(ValueError):
            out.sfs.series("expected_sites", 0)
        plain = br.read_output(SMALL)
        self.assertEqual((plain.classes, plain.sfs, plain.sample), (None, None, None))

    def test_individuals_of_a_run_with_genomes(self):
        ind = br.read_output(GENOMES).individuals
        self.assertEqual(len(ind), 24)
        self.assertEqual(ind.populations(), ["pop0", "pop1"])
        self.assertEqual(list(ind.column("individual", "pop1")[:2]), ["pop1_0", "pop1_1"])
        np.testing.assert_array_equal(ind.column("individual", 1), ind.column("individual", "pop1"))
        with self.assertRaisesRegex(ValueError, "no population 'YRI': the table has pop0, pop1"):
            ind.column("individual", "YRI")
        self.assertEqual(ind.column("derived_alleles").dtype, np.int64)
        # every site of the run has s = -0.002 and h = 0.3
        het = ind.column("heterozygous")
        hom = ind.column("homozygous")
        np.testing.assert_array_equal(ind.column("deleterious_alleles"), het + 2 * hom)
        np.testing.assert_allclose(ind.column("log_fitness"), het * np.log1p(-0.0006) + hom * np.log1p(-0.002),
                                   rtol=1e-9)
        self.assertIsNone(br.read_output(SMALL).individuals)
        with open(GENOMES + ".individuals.tsv") as fh:
            lines = fh.readlines()
        cases = ((lines[:1] + [lines[1].replace("\t3\t", "\t4\t", 1)], "is not heterozygous + 2 x homozygous"),
                 (lines[:-1], "different numbers of individuals"),
                 ([lines[0].replace("log_fitness", "fitness")] + lines[1:], "column 8 is 'fitness'"),
                 (lines[:-1] + [lines[-1].rstrip("\n")], "cut short"),
                 (lines[:1] + [lines[1].replace("\t", "\tx\t", 1)], "fields"),
                 (lines[:1] + [lines[1].replace("\tpop0\t", "\tpop1\t", 1)],
                  "individual 'pop0_0' is not named after its population 'pop1'"))
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(br.OutputFormatError, re.escape(message)):
                    br.parse_individuals(text, "t")

    def test_malformed_tables_name_the_file_and_line(self):
        def swap(old, new, line):
            return lambda lines: lines[:line] + [lines[line].replace(old, new, 1)] + \
                lines[line + 1:]
        cases = (
            (".classes.tsv", lambda lines: [], "classes.tsv: empty file"),
            (".sfs.tsv", lambda lines: lines[1:], "sfs.tsv: line 1: not the header of a sfs table"),
            (".sample.tsv", lambda lines: lines[:3] + [lines[3].rsplit("\t", 1)[0] + "\n"],
             "sample.tsv: line 4: 5 fields, the header has 6"),
            (".classes.tsv", swap("\t>=100\t", "\t>100\t", 4),
             "line 5: class '>100' is not one of <1, 1-10, 10-100, >=100, neutral, beneficial, all"),
            (".sfs.tsv", swap("\t2.6", "\tx", 1), "line 2: column expected_sites: 'x'"),
            (".sample.tsv", lambda lines: [ln.replace("5921\t", "5920\t", 1) for ln in lines],
             "sample.tsv: generation 5920 is not a row of the output table"),
            (".json", lambda lines: ["{\"status\": "], "dfe-run.tsv.json: not a provenance record"),
            # Tables cut while they were written, or missing a row.
            (".sfs.tsv", lambda lines: lines[:-2],
             "sfs.tsv: line 84: cut short: generation 5921 has 40 of its 42 rows"),
            (".classes.tsv", lambda lines: lines[:-1] + [lines[-1][:-4]],
             "classes.tsv: line 29: cut short (the file ends inside the line)"),
            (".sample.tsv", lambda lines: lines[:8] + lines[9:],
             "sample.tsv: line 9: expected the row of generation 5900, population pop1, class <1; "
             "found generation 5900, population pop1, class 1-10"),
            (".sample.tsv", lambda lines: ["\ufeff" + lines[0]] + lines[1:],
             "sample.tsv: line 1: begins with a byte-order mark"),
            (".sfs.tsv", swap("\t2.6", "\t2.6\u00e9", 1),
             "sfs.tsv: line 2: column 19: character byte 0xc3 is not ASCII"),
            (".json", lambda lines: json.dumps(  # a sample of 5 has counts 1 to 4
                {"status": "complete", "parameters": {"sample": 5},
                 "tables": ["dfe-run.tsv" + s for s in ("", ".classes.tsv", ".sfs.tsv")]}),
             "sfs.tsv: line 5: expected the row of generation 5900, population pop0, class <1, "
             "count 4; found generation 5900, population pop0, class 1-10, count 1"),
            # Records of runs that did not complete.
            (".json", lambda lines: '{"status": "running"}',
             "dfe-run.tsv.json: the run is not complete (status: running)"),
            (".json", lambda lines: '{"status": "failed: fatal error (the message is on '
             'standard error)"}', "dfe-run.tsv.json: the run is not complete (status: failed: "
             "fatal error (the message is on standard error))"),
            (".json", lambda lines: '{"tables": []}',
             "dfe-run.tsv.json: the run is not complete (status: none given)"),
            (".json", lambda lines: '["complete"]',
             "dfe-run.tsv.json: not a provenance record (not a JSON object)"),
            (".json", lambda lines: b'{"status": "complete\xff"}',
             "dfe-run.tsv.json: not a provenance record ('utf-8' codec can't decode byte 0xff"),
        )
        for suffix, change, message in cases:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as tmp:
                base = copy_run(DFE, tmp, {suffix: change})
                if suffix == ".json":
                    content = change([])
                    with open(base + suffix, "wb" if isinstance(content, bytes) else "w") as f:
                        f.write(content if isinstance(content, bytes) else "".join(content))
                with self.assertRaises(br.OutputFormatError) as caught:
                    br.read_output(base)
                self.assertIn(message, str(caught.exception))

    def test_tables_an_earlier_run_left_are_not_read(self):
        # the options of the record's command line, the tables read
        cases = (([], (None, None, None)),
                 (["--sample", "4"], (None, "sfs", "sample")),
                 (["--dfe=gamma:-0.01,0.2"], ("classes", None, None)),
                 (["--sample=4", "--dfe", "fixed"], ("classes", "sfs", "sample")),
                 (None, ("classes", "sfs", "sample")))  # a record that does not say
        for options, kinds in cases:
            with self.subTest(options=options), tempfile.TemporaryDirectory() as tmp:
                base = copy_run(DFE, tmp)
                record = {"parameters": {"dfe": "fixed"}, "status": "complete"}
                if options is not None:
                    record["command_line"] = ["burdensim"] + options + "1e-6 0 0.5 1000 " \
                        "-5900 -5900 1 1 out.tsv".split()
                with open(base + ".json", "w") as f:
                    json.dump(record, f)
                out = br.read_output(base)
                self.assertEqual(tuple(t and t.kind for t in (out.classes, out.sfs, out.sample)),
                                 kinds)
                self.assertEqual(out.provenance, record)

    def test_runs_that_did_not_complete_are_read_only_when_asked(self):
        with tempfile.TemporaryDirectory() as tmp:
            base = copy_run(SMALL, tmp, {"": lambda lines: lines[:20]})
            with open(base + ".json", "w") as f:
                json.dump({"status": "interrupted by signal 2", "tables": [base]}, f)
            with self.assertRaises(br.OutputFormatError) as caught:
                br.read_output(base)
            self.assertEqual(str(caught.exception), base + ".json: the run is not complete "
                             "(status: interrupted by signal 2)")
            out = br.read_output(base, unfinished=True)
            self.assertEqual((len(out), out.hist), (19, None))
            # plot.py draws the rows a stopped run has.
            done = subprocess.run([sys.executable, os.path.join(HERE, "plot.py"), base],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)

    def test_run_stopped_between_the_table_and_the_one_beside(self):
        with tempfile.TemporaryDirectory() as tmp:
            base = copy_run(DFE, tmp, {"": lambda lines: lines[:2]})  # the row of 5900 alone
            out = br.read_output(base)
            self.assertEqual(list(out.stats["absolute_gen"]), [5900])
            self.assertEqual(list(out.classes.generations()), [5900, 5921])


def binary_has(*options):
    """Whether the built simulator's usage names every one of `options`."""
    if not os.access(BINARY, os.X_OK):
        return False
    usage = subprocess.run([BINARY, "--help"], capture_output=True, text=True).stdout
    return all(option in usage for option in options)


@unittest.skipUnless(binary_has("--dfe", "--sample"), "no built burdensim with --dfe and --sample")
class RealRun(unittest.TestCase):
    """The tables of a short run of the built simulator, as the reader and plot.py see them."""

    def run_binary(self, tmp, options, s):
        path = os.path.join(tmp, "out.tsv")
        done = subprocess.run([BINARY, "--seed", "11"] + options +
                              ["1.5e-8", s, "0.5", "2000", "10000", "2000", "10", "1", path],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return path, br.read_output(path)

    def test_run_with_dfe_and_sample(self):
        with tempfile.TemporaryDirectory() as tmp:
            path, out = self.run_binary(
                tmp, ["--dfe", "gamma:-0.01314833,0.186", "--sample", "10"], "0")
            gens = out.stats["absolute_gen"]
            for table in (out.classes, out.sfs, out.sample):
                self.assertTrue(table.by_class, table.kind)
                np.testing.assert_array_equal(table.generations(), gens)
                self.assertEqual(list(table.populations()), ["pop0", "pop1"])
            # Each generation and population lists the classes in order, "all" last.
            self.assertTrue(np.all(out.classes.data["class"].reshape(-1, 7) == br.EFFECT_CLASSES))
            self.assertEqual(out.sfs.sample_size(), 10)
            for p, rec in ((0, "recburd0"), (1, "recburd11")):
                for column, main in (("pi", "pi%d" % p), ("additive_burden", "addburd%d" % p),
                                     ("recessive_burden", rec)):
                    _, values = out.classes.series(column, p)
                    np.testing.assert_allclose(values, out.stats[main], rtol=1e-6, atol=6e-10,
                                               err_msg=column)
                    parts = sum(out.classes.series(column, p, c)[1]
                                for c in br.EFFECT_CLASSES[:-1])
                    np.testing.assert_allclose(parts, values, rtol=1e-8, err_msg=column)
                counts, _ = out.sfs.spectrum(p)
                np.testing.assert_array_equal(counts, np.arange(1, 10))
            for option in ("--classes", "--sample"):
                done = subprocess.run([sys.executable, os.path.join(HERE, "plot.py"), path, option],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_paths_that_are_not_utf8(self):
        # The record keeps such names as their bytes; the reader finds the tables it lists, and
        # the repeated run reads the same demes file and writes the same table.
        with tempfile.TemporaryDirectory() as tmp:
            model = os.fsdecode(os.path.join(os.fsencode(tmp), b"m\xe9.yaml"))
            shutil.copyfile(os.path.join(HERE, "..", "models", "simplebottle.yaml"), model)
            path = os.fsdecode(os.path.join(os.fsencode(tmp), b"o\xe9.tsv"))
            done = subprocess.run([BINARY, "--seed", "11", "--demes", model, "--sample", "4", "1.5e-8",
                                   "0", "0.5", "2000", "10000", "2000", "10", "1", path],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            out = br.read_output(path)
            self.assertIsNotNone(out.sample)
            self.assertTrue(out.option_given("--sample"))
            self.assertEqual(br.record_text(out.provenance["parameters"]["outfile"]), path)
            again = os.path.join(tmp, "again.tsv")
            subprocess.run(br.repeat_command(path + ".json", again, BINARY), check=True,
                           capture_output=True)
            with open(path, "rb") as a, open(again, "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_neutral_run_with_a_sample(self):
        with tempfile.TemporaryDirectory() as tmp:
            _, out = self.run_binary(tmp, ["--sample", "6"], "0")
            self.assertIsNone(out.classes)
            self.assertFalse(out.sfs.by_class or out.sample.by_class)
            self.assertIsNotNone(plot.neutral_theta(out))
            np.testing.assert_array_equal(out.sfs.spectrum(1)[0], np.arange(1, 6))


class SpeedUpSchedule(unittest.TestCase):
    def test_real_output_with_a_dip_at_the_change(self):
        out = br.read_output(SMALL)
        gens = out.stats["absolute_gen"]
        sped = gens <= -5000
        np.testing.assert_array_equal(out.step_speedup(), np.where(sped, 10, 1))
        self.assertEqual(out.stats["pop0"][gens == -5000][0], 2895)  # the table's dip
        np.testing.assert_array_equal(out.represented_size("pop0")[sped], 28950)
        np.testing.assert_array_equal(out.represented_size("pop1")[~sped], out.stats["pop1"][~sped])
        self.assertEqual(out.sped_up_spans(), [(-20000, -5000, 10)])

    def test_schedules(self):
        # -BURNIN1, -BURNIN2, SPEEDUP1, SPEEDUP2, the last step at SPEEDUP1, the sped-up spans
        cases = (
            (-20000, -5000, 10, 1, -5000, [(-20000, -5000, 10)]),
            (-20003, -5000, 10, 1, -4993, [(-20003, -4993, 10)]),
            (-20000, -4999, 1, 5, -5000, [(-5000, 5921, 5)]),
            (-10000, -2000, 7, 3, -1999, [(-10000, -1999, 7), (-1999, 5921, 3)]),
            (-1000, -5000, 10, 1, -1000, [(-1000, -1000, 10)]),  # changes after the first step
            (-100, -50, 4, 4, -50, [(-100, 5921, 4)]),
            (-100, -50, 1, 1, -50, []),
        )
        for burnin1, burnin2, k1, k2, change, spans in cases:
            with self.subTest(burnin1=burnin1, burnin2=burnin2, k1=k1, k2=k2):
                # Rows just before, at and after the last step at k1, each showing the
                # scaled size times the factor in force after its step.
                s1, s2 = 28948 // k1, 28948 // k2
                stats = {"absolute_gen": np.array([change - 1, change, change + 1]),
                         "pop0": np.array([s1 * k1, s1 * k2, s2 * k2])}
                for name, value in (("burnin1", burnin1), ("burnin2", burnin2), ("speedup1", k1),
                                    ("speedup2", k2), ("enddate", 5921)):
                    stats[name] = np.full(3, value)
                out = br.Output(list(stats), stats, None)
                np.testing.assert_array_equal(out.step_speedup(), [k1, k1, k2])
                np.testing.assert_array_equal(out.represented_size("pop0"),
                                              [s1 * k1, s1 * k1, s2 * k2])
                self.assertEqual(out.sped_up_spans(), spans)


def doc_block(language):
    """The code block in `language` of the output page's section on pandas and R."""
    with open(OUTPUT_DOC, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Reading the table in pandas or R", 1)[1].split("\n## ", 1)[0]
    return re.search(r"```%s\n(.*?)```" % language, section, re.S).group(1)


class DocRecipes(unittest.TestCase):
    """The output page's recipes read both blocks, and a run stopped early."""

    def cases(self, tmp):
        stopped = os.path.join(tmp, "stopped.tsv")
        with open(stopped, "w") as f:
            f.writelines(lines_of(SMALL)[:20])
        return ((SMALL, 100), (NO_SITES, 100), (stopped, None))

    @unittest.skipUnless(importlib.util.find_spec("pandas"), "pandas is not installed")
    def test_pandas(self):
        with tempfile.TemporaryDirectory() as tmp:
            for path, bins in self.cases(tmp):
                with self.subTest(path=os.path.basename(path)):
                    scope = {}
                    exec(doc_block("python").replace('"out.tsv"', repr(path)), scope)
                    want = br.read_output(path)
                    self.assertEqual(list(scope["stats"].columns), list(br.STAT_COLUMNS))
                    for c in ("absolute_gen", "pop1", "mean0", "addburd1"):
                        np.testing.assert_array_equal(scope["stats"][c].to_numpy(), want.stats[c])
                    if bins is None:
                        self.assertIsNone(scope["hist"])
                    else:
                        self.assertEqual(list(scope["hist"].columns), list(br.HIST_COLUMNS))
                        np.testing.assert_array_equal(scope["hist"]["pop1"].to_numpy(),
                                                      want.hist["pop1"])

    @unittest.skipUnless(shutil.which("Rscript"), "R is not installed")
    def test_r(self):
        with tempfile.TemporaryDirectory() as tmp:
            for path, bins in self.cases(tmp):
                with self.subTest(path=os.path.basename(path)):
                    script = doc_block("r").replace('"out.tsv"', '"%s"' % path) + \
                        'cat(nrow(stats), ncol(stats), if (is.null(hist)) -1 else nrow(hist),' \
                        ' sum(is.na(stats$mean0)), stats$absolute_gen[nrow(stats)])\n'
                    done = subprocess.run(["Rscript", "-e", script], capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    want = br.read_output(path)
                    self.assertEqual(done.stdout.split(), [str(v) for v in (
                        len(want), len(br.STAT_COLUMNS), -1 if bins is None else bins,
                        int(np.isnan(want.stats["mean0"]).sum()), want.stats["absolute_gen"][-1])])


def doc_repeat_recipe():
    """The shell recipe of the output page that repeats a run."""
    with open(OUTPUT_DOC, encoding="utf-8") as f:
        text = f.read()
    section = text.split("To repeat a run exactly", 1)[1]
    return re.search(r"```sh\n(.*?)```", section, re.S).group(1)


class RepeatRun(unittest.TestCase):
    def test_command_from_the_record_fields(self):
        positional = ["1e-08", "-0.001", "0.5", "2000", "20000", "5000", "10", "1"]
        params = {"mu": 1e-8, "s": -0.001, "h": 0.5, "dfe": "fixed", "len": 2000,
                  "burnin1": 20000, "burnin2": 5000, "speedup1": 10, "speedup2": 1,
                  "outfile": "out.tsv", "sample": None}

        def record(command_line, tables=("out.tsv",), **changes):
            r = {"command_line": ["burdensim"] + command_line.split(), "parameters": dict(params),
                 "tables": list(tables), "mode": "reference", "seed": 7, "threads": 1,
                 "model": {"name": "simplebottle"}, "status": "complete"}
            for key, value in changes.items():
                (r["parameters"] if key in params else r)[key] = value
            return r
        line = "1e-8 -0.001 0.5 2000 20000 5000 10 1 out.tsv"
        # the record, the new OUTFILE, the options and OUTFILE of the repeat
        cases = (
            (record(line + " --sample 4", sample=4), "again.tsv",
             ["--sample=4"], "again.tsv"),
            (record("--seed 7 " + line + " --dfe fixed", ("out.tsv", "out.tsv.classes.tsv")),
             "again.tsv", ["--dfe=fixed"], "again.tsv"),
            (record(line + " --dfe gamma:-0.01,0.2", dfe="gamma:-0.01,0.2", s=0.0),
             "--odd.tsv", ["--dfe=gamma:-0.01,0.2"], "./--odd.tsv"),
            (record("--fast " + line + " --threads=8", mode="fast", threads=8, seed=-3),
             "a b.tsv", ["--fast", "--threads=8"], "a b.tsv"),
            (record(line + " --demes models/ooa.yaml", model={"demes_file": "models/ooa.yaml"}),
             "again.tsv", ["--demes=models/ooa.yaml"], "again.tsv"),
            (record(line + " --model=tennessen", model={"name": "tennessen"}, status="running"),
             "again.tsv", ["--model=tennessen"], "again.tsv"),
        )
        for rec, outfile, options, last in cases:
            with self.subTest(command_line=rec["command_line"]):
                s = repr(rec["parameters"]["s"])
                want = ["sim", "--seed=%d" % rec["seed"]] + options + \
                    positional[:1] + [s] + positional[2:] + [last]
                self.assertEqual(br.repeat_command(rec, outfile, "sim"), want)
        for change, message in ((dict(mu=None), "mu is missing"), (dict(len=2000.0), "len is 2000.0"),
                                (dict(seed="7"), "seed is '7', not a whole number")):
            with self.subTest(change=change), self.assertRaises(br.OutputFormatError) as caught:
                br.repeat_command(record(line, **change), "again.tsv")
            self.assertIn(message, str(caught.exception))

    @unittest.skipUnless(binary_has("--sample", "--dfe"), "no built burdensim with --sample and --dfe")
    def test_doc_recipe_repeats_a_run_with_an_option_after_outfile(self):
        with tempfile.TemporaryDirectory() as tmp:
            first, again = os.path.join(tmp, "out.tsv"), os.path.join(tmp, "again.tsv")
            done = subprocess.run([BINARY, "1.5e-8", "-0.001", "0.5", "2000", "2000", "2000",
                                   "10", "1", first, "--sample", "4", "--dfe", "fixed"],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            script = doc_repeat_recipe().replace("build/release/burdensim", BINARY) \
                .replace("out.tsv.json again.tsv", "%s.json %s" % (first, again))
            done = subprocess.run(["sh", "-c", script], cwd=os.path.join(HERE, ".."),
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            # The same run: every table equal to the first one's, the seed included.
            for suffix in ("", ".classes.tsv", ".sfs.tsv", ".sample.tsv"):
                with open(first + suffix, "rb") as a, open(again + suffix, "rb") as b:
                    self.assertEqual(a.read(), b.read(), suffix)
            self.assertEqual(br.read_output(again).provenance["parameters"]["outfile"], again)


class PlotCommand(unittest.TestCase):
    def run_plot(self, *args):
        return subprocess.run([sys.executable, os.path.join(HERE, "plot.py")] + list(args),
                              capture_output=True, text=True)

    def assert_png(self, path, width, height):
        with open(path, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        import matplotlib.image
        self.assertEqual(matplotlib.image.imread(path).shape[:2], (height, width))

    def test_writes_a_png_of_a_real_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            figure = os.path.join(tmp, "fig.png")
            done = self.run_plot(SMALL, "-o", figure)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assert_png(figure, 1200, 1300)

    def test_run_stopped_early_gets_the_default_figure_name(self):
        with tempfile.TemporaryDirectory() as tmp:
            stopped = os.path.join(tmp, "stopped.tsv")
            with open(stopped, "w") as f:
                f.writelines(lines_of(SMALL)[:20])
            done = self.run_plot(stopped)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assert_png(os.path.join(tmp, "stopped.png"), 1200, 1300)

    def test_output_without_sites_with_options(self):
        with tempfile.TemporaryDirectory() as tmp:
            figure = os.path.join(tmp, "none.png")
            done = self.run_plot(NO_SITES, "-o", figure, "--from", "0", "--dpi", "50",
                                 "--title", "no sites")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assert_png(figure, 600, 650)

    def test_views(self):
        sped_colour = matplotlib.colors.to_rgba(plot.SPED_UP_COLOUR)
        stopped = br.parse_output(lines_of(SMALL)[:20])  # rows up to generation 1500
        # output, --from, --all: the first generation drawn, whether sped-up steps show
        cases = ((SMALL, None, False, 3000, False), (SMALL, None, True, -20000, True),
                 (SMALL, 0, False, 0, False), (SMALL, -10000, False, -10000, True),
                 (stopped, None, False, -20000, True))
        for out, start, whole, first, shaded in cases:
            if isinstance(out, str):
                out = br.read_output(out)
            with self.subTest(start=start, whole=whole, rows=len(out)):
                fig = plot.make_figure(out, start=plot.view_start(
                    out.stats["absolute_gen"], start, whole))
                pi, sizes = fig.axes[0], fig.axes[5]
                line = pi.get_lines()[0]
                self.assertEqual(line.get_drawstyle(), "steps-post")
                self.assertEqual(line.get_xdata()[0], first)
                self.assertEqual(any(matplotlib.colors.to_rgba(p.get_facecolor()) == sped_colour
                                     for p in pi.patches), shaded)
                # No size dips before the split: the change of speed-up is not a bottleneck.
                x, y = sizes.get_lines()[0].get_data()
                self.assertTrue(np.all(np.asarray(y)[np.asarray(x) < 3880] > 28000))
                plt.close(fig)
        done = self.run_plot(SMALL, "--all", "--from", "0")
        self.assertEqual(done.returncode, 2)

    def test_figures_of_the_tables_beside(self):
        # output, options, the figure written (None: none), its size, the exit status
        cases = ((DFE, ["--classes"], "dfe-run.classes.png", (1200, 1100), 0),
                 (DFE, ["--sample", "--all"], "dfe-run.sample.png", (1200, 1300), 0),
                 (SAMPLE, ["--sample", "--from", "5921"], "sample-run.sample.png", (1200, 1300), 0),
                 (SAMPLE, ["--classes"], None, None, 1),
                 (SMALL, ["--sample"], None, None, 1),
                 (DFE, ["--classes", "--from", "6000"], None, None, 1),
                 (GENOMES, ["--genomes"], "genomes-run.genomes.png", (1200, 480), 0),
                 (SAMPLE, ["--genomes"], None, None, 1),
                 (DFE, ["--classes", "--sample"], None, None, 2))
        for path, options, figure, size, status in cases:
            with self.subTest(path=os.path.basename(path), options=options), \
                    tempfile.TemporaryDirectory() as tmp:
                done = self.run_plot(copy_run(path, tmp), *options)
                self.assertEqual(done.returncode, status, done.stderr)
                if figure:
                    self.assert_png(os.path.join(tmp, figure), *size)
                else:
                    self.assertEqual([n for n in os.listdir(tmp) if n.endswith(".png")], [])
        done = self.run_plot(SAMPLE, "--classes")
        self.assertIn("sample-run.tsv.classes.tsv: no such table (the run had no --dfe)",
                      done.stderr)

    def test_sample_spectrum_and_its_neutral_reference(self):
        theta = 2 * 28948 * 1e-6 * 1000  # 2 N mu LEN of the fixtures' run
        for path, by_class in ((SAMPLE, False), (DFE, True)):
            with self.subTest(path=os.path.basename(path)):
                out = br.read_output(path)
                fig = plot.sample_figure(out)
                # 4 rows for each of 2 populations, and the legend of the classes
                self.assertEqual(len(fig.axes), 8 + by_class)
                spectrum = fig.axes[1 if by_class else 0]
                dashed = [ln for ln in spectrum.get_lines() if ln.get_linestyle() == "--"]
                if by_class:
                    self.assertEqual([t.get_text() for t in fig.axes[0].get_legend().get_texts()],
                                     list(plot.CLASS_LABELS))
                    self.assertEqual(len(spectrum.get_lines()), 7)
                    self.assertEqual(dashed, [])  # selected sites: no neutral reference
                else:
                    np.testing.assert_array_equal(spectrum.get_lines()[0].get_ydata(),
                                                  [28, 3.5, 1.3])
                    np.testing.assert_allclose(dashed[0].get_ydata(), theta / np.arange(1, 4))
                plt.close(fig)
        fig = plot.classes_figure(br.read_output(DFE))
        self.assertEqual(len(fig.axes), 7)
        self.assertEqual([t.get_text() for t in fig.axes[0].get_legend().get_texts()],
                         list(plot.CLASS_LABELS))
        plt.close(fig)

    def test_unreadable_input_fails_with_a_message(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.tsv")
            with open(bad, "w") as f:
                f.write("not\ta\ttable\n")
            for args in ((bad,), (os.path.join(tmp, "missing.tsv"),), (SMALL, "--from", "6000")):
                done = self.run_plot(*args, "-o", os.path.join(tmp, "x.png"))
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.startswith("plot.py: "), done.stderr)
                self.assertFalse(os.path.exists(os.path.join(tmp, "x.png")))


if __name__ == "__main__":
    unittest.main()
