#!/usr/bin/env python3
"""Tests of the genome split: the loci and seeds of a set (scripts/plan.py) and the joining of
the chunks' tables (scripts/combine.py), the latter on four real runs of 250 kb.

The real runs need the simulator: BURDENSIM in the environment, or build/release/burdensim
(skipped without it).

Run: /usr/bin/python3 -m unittest discover -s workflow -p 'test_*.py'
"""

import json
import math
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
import combine  # noqa: E402
import plan  # noqa: E402

BINARY = os.environ.get("BURDENSIM", os.path.join(HERE, "..", "build", "release", "burdensim"))


class Plan(unittest.TestCase):
    def test_loci_of_each_form(self):
        with tempfile.NamedTemporaryFile("w", suffix=".bed", delete=False) as bed:
            bed.write("track name=x\n# regions\nchr1\t100\t350\tgene\n\nchr2 0 10\n")
        self.addCleanup(os.unlink, bed.name)
        cases = (
            ({"len": 2000}, None),
            ({"loci": [3, "5"]}, [plan.Locus("locus0", 0, 3), plan.Locus("locus1", 0, 5)]),
            ({"loci": bed.name}, [plan.Locus("chr1", 100, 350), plan.Locus("chr2", 0, 10)]),
            ({"genome": {"length": 1000, "chunk": 400}},
             [plan.Locus("genome", 0, 400), plan.Locus("genome", 400, 800),
              plan.Locus("genome", 800, 1000)]),
            ({"genome": {"length": 800, "chunk": 400}},
             [plan.Locus("genome", 0, 400), plan.Locus("genome", 400, 800)]),
        )
        for values, loci in cases:
            with self.subTest(values=values):
                self.assertEqual(plan.loci_of(values), loci)

    def test_bad_loci_are_refused(self):
        with tempfile.NamedTemporaryFile("w", suffix=".bed", delete=False) as bed:
            bed.write("chr1\t350\t100\n")
        self.addCleanup(os.unlink, bed.name)
        cases = (
            ({}, "give one of len, loci and genome, not none"),
            ({"len": 10, "genome": {"length": 10, "chunk": 5}}, "not len and genome"),
            ({"loci": []}, "loci must be a list of lengths or the path of a BED file"),
            ({"loci": [10, 0]}, "loci: length 2 must be 1 to"),
            ({"loci": [1.5]}, "must be a whole number, not 1.5"),
            ({"loci": bed.name}, "line 1: the region ends at 100, not after its start 350"),
            ({"loci": bed.name + ".none"}, "cannot read the BED file"),
            ({"genome": {"length": 10}}, "genome must be {length: L, chunk: C}"),
            ({"genome": {"length": 5000, "chunk": 1}}, "5000 loci: at most 4096"),
        )
        for values, message in cases:
            with self.subTest(values=values):
                with self.assertRaises(plan.PlanError) as caught:
                    plan.loci_of(values)
                self.assertIn(message, str(caught.exception))

    def test_seeds_of_a_sweep_differ_in_their_low_32_bits(self):
        seeds = {plan.chunk_seed(4242, r, i) & 0xFFFFFFFF
                 for r in (0, 1, 2, plan.SEED_STRIDE - 1) for i in range(plan.MAX_CHUNKS)}
        self.assertEqual(len(seeds), 4 * plan.MAX_CHUNKS)
        self.assertEqual(plan.chunk_seed(4242, 3, 0), 4245)  # chunk 0: the unsplit run's seed
        with self.assertRaises(plan.PlanError):
            plan.chunk_seed(4242, plan.SEED_STRIDE, 0)

    def test_memory_follows_the_table(self):
        small = plan.mem_mb(2000, 1.5e-8)
        self.assertEqual(small, plan.BASE_MB + 1)
        # 250 Mb: about 4.7 million rows at most, 12 bytes each, twice over and half again
        big = plan.mem_mb(250_000_000, 1.5e-8)
        self.assertAlmostEqual(big - plan.BASE_MB, 3 * 12 * plan.expected_rows(250e6, 1.5e-8) / 2**20,
                               delta=1)
        self.assertGreater(plan.mem_mb(250_000_000, 1.5e-8, dfe=True), big)
        self.assertEqual(plan.mem_mb(2000, 1.5e-8, fast_threads=4), small + 4 * plan.THREAD_MB)


def fields(path):
    """The header and statistics rows (as text) and the histogram lines of an output table."""
    with open(path) as f:
        text = f.read()
    stats, _, hist = text.partition("\n\n")
    lines = stats.split("\n")
    return lines[0].split("\t"), [r.split("\t") for r in lines[1:]], hist.rstrip("\n").split("\n")


def simulate(out, length, seed, options=()):
    """A fast run of `length` bp, 10 generations a step to generation 5000, then 1."""
    subprocess.run([BINARY, "--fast", "--threads", "1"] + list(options) +
                   ["--seed", str(seed), "1.5e-8", "0", "0.5", str(length), "20000", "-5001", "10",
                    "1", out], check=True, stdout=subprocess.DEVNULL)


@unittest.skipUnless(os.access(BINARY, os.X_OK), "no burdensim binary at %s" % BINARY)
class CombineRealChunks(unittest.TestCase):
    """Four chunks of 250 kb with a gamma DFE and a sample, joined into the tables of 1 Mb."""

    CHUNK = 250000

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.pieces = []
        for i in range(4):
            out = os.path.join(cls.tmp.name, "chunk%d.tsv" % i)
            simulate(out, cls.CHUNK, plan.chunk_seed(7, 0, i),
                     ["--dfe", "gamma:-0.01,0.2", "--sample", "10"])
            cls.pieces.append(out)
        cls.out = os.path.join(cls.tmp.name, "rep0.tsv")
        cls.record = combine.combine(cls.pieces, cls.out, 7)
        cls.chunks = [br.read_output(p) for p in cls.pieces]
        cls.joined = br.read_output(cls.out)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_counts_are_the_chunks_sums(self):
        for column in ("totmuts", "fixmuts", "segmuts", "locus_length_in_bp"):
            with self.subTest(column=column):
                np.testing.assert_array_equal(self.joined.stats[column],
                                              sum(c.stats[column] for c in self.chunks))
        self.assertTrue(np.all(self.joined.stats["locus_length_in_bp"] == 4 * self.CHUNK))
        self.assertTrue(np.all(self.joined.stats["seed"] == 7))

    def test_per_bp_statistics_are_the_chunks_weighted_by_length(self):
        header, rows, _ = fields(self.out)
        chunk_rows = [fields(p)[1] for p in self.pieces]
        for name in ("pi0", "pi1", "theta0", "theta1", "recburd0", "recburd11", "addburd0",
                     "addburd1"):
            k = header.index(name)
            for g, row in enumerate(rows):
                expected = sum(self.CHUNK * float(c[g][k]) for c in chunk_rows) / (4 * self.CHUNK)
                self.assertEqual(row[k], "%10.9f" % expected, (name, g))
        # the generations, sizes and parameters are the chunks' own text
        for name in ("absolute_gen", "pop0", "pop1", "mu", "s", "h", "burnin1", "speedup2"):
            k = header.index(name)
            self.assertEqual([r[k] for r in rows], [r[k] for r in chunk_rows[0]], name)

    def test_mean_frequency_and_histogram_are_over_the_chunks_sites(self):
        n = self.chunks[0].stats["pop0"][-1]  # one generation a step at the end
        denominator = self.CHUNK * (math.log(n) + 0.577)
        for j in (0, 1):
            sites = [c.stats["theta%d" % j][-1] * denominator for c in self.chunks]
            for s in sites:  # theta's nine decimals give the chunk's sites back exactly
                self.assertLess(abs(s - round(s)), 0.01)
            sites = np.array([round(s) for s in sites])
            means = np.array([c.stats["mean%d" % j][-1] for c in self.chunks])
            self.assertAlmostEqual(self.joined.stats["mean%d" % j][-1],
                                   float("%10.9f" % (np.sum(sites * means) / sites.sum())), 12)
            counts = sum(np.rint(c.hist["pop%d" % j] * s) for c, s in zip(self.chunks, sites))
            np.testing.assert_array_equal(self.joined.hist["pop%d" % j],
                                          [float("%6.5f" % v) for v in counts / sites.sum()])

    def test_tables_beside(self):
        expected = {"classes": {"segregating_sites": "per_bp", "load": "per_bp"},
                    "sfs": {"expected_sites": "sum"},
                    "sample": {"pi": "per_bp", "derived_per_genome": "sum"}}
        for kind, columns in expected.items():
            joined = getattr(self.joined, kind)
            self.assertIsNotNone(joined, kind)
            parts = [getattr(c, kind) for c in self.chunks]
            for column, rule in columns.items():
                total = sum(p.data[column] for p in parts)
                want = total if rule == "sum" else total / 4
                np.testing.assert_allclose(joined.data[column], want, rtol=1e-9, atol=1e-300,
                                           err_msg="%s %s" % (kind, column))

    def test_loci_table_and_record(self):
        with open(self.out + ".loci.tsv") as f:
            lines = f.read().rstrip("\n").split("\n")
        header, _, _ = fields(self.pieces[0])
        self.assertEqual(lines[0].split("\t"), ["locus", "chrom", "start", "end"] + header)
        for i, p in enumerate(self.pieces):
            mine = [ln.split("\t") for ln in lines[1:] if ln.split("\t")[0] == str(i)]
            self.assertEqual([r[4:] for r in mine], fields(p)[1])
            self.assertEqual({tuple(r[1:4]) for r in mine},
                             {("genome", str(i * self.CHUNK), str((i + 1) * self.CHUNK))})
        with open(self.out + ".json") as f:
            record = json.load(f)
        self.assertEqual(record, self.record)
        self.assertEqual([p["seed"] for p in record["pieces"]],
                         [plan.chunk_seed(7, 0, i) for i in range(4)])
        self.assertEqual([p["record"] for p in record["pieces"]], [p + ".json" for p in self.pieces])
        self.assertEqual({p["status"] for p in record["pieces"]}, {"complete"})

    def test_loci_of_other_lengths_weigh_by_length(self):
        loci = [os.path.join(self.tmp.name, "locus%d.tsv" % n) for n in (1, 3)]
        for seed, out in enumerate(loci):
            simulate(out, 20000 * (1 + 2 * seed), seed)
        at = ["chr1:0:20000", "chr2:100:60100"]
        combine.combine(loci, os.path.join(self.tmp.name, "loci.tsv"), 1, at)
        header, rows, _ = fields(os.path.join(self.tmp.name, "loci.tsv"))
        parts = [fields(p)[1] for p in loci]
        k = header.index("addburd1")
        for g, row in enumerate(rows):
            self.assertEqual(row[k], "%10.9f" % ((20000 * float(parts[0][g][k]) +
                                                  60000 * float(parts[1][g][k])) / 80000))
        with open(os.path.join(self.tmp.name, "loci.tsv.loci.tsv")) as f:
            self.assertEqual(f.read().split("\n")[-2].split("\t")[:4], ["1", "chr2", "100", "60100"])

    def test_pieces_that_do_not_match_are_refused(self):
        other = os.path.join(self.tmp.name, "other.tsv")
        simulate(other, 1000, 1)
        cases = (([self.pieces[0], other], None, "the classes table is missing"),
                 (self.pieces[:2], ["genome:0:10"], "--at is given 1 times for 2 pieces"),
                 (self.pieces[:1], ["genome:0:10"], "not CHROM:START:END of a piece of 250000"))
        for pieces, at, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(combine.CombineError) as caught:
                    combine.combine(pieces, os.path.join(self.tmp.name, "x.tsv"), 1, at)
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
