#!/usr/bin/env python3
"""Tests of the command lines the workflow gives burdensim, with a stand-in simulator.

The stand-in records its arguments and writes fixture outputs, so these need only
snakemake (skipped without it) and numpy.

Run: /usr/bin/python3 -m unittest discover -s workflow -p 'test_*.py'
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tools", "fixtures")
SMALL = os.path.join(FIXTURES, "small-run.tsv")
TINY = os.path.join(HERE, "config", "tiny.yaml")
COMPANIONS_DOC = os.path.join(HERE, "..", "docs", "companions.md")
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import burdenresults as br  # noqa: E402

# Writes the fixture output and a burden table, and beside them the fixture tables of a run with --dfe (split by
# class) or of a neutral sample, as its arguments ask.
STAND_IN = """#!/bin/sh
for out; do :; done
echo "$*" > "$out.args"
echo '{"status": "complete"}' > "$out.json"
cp '%(fixtures)s/small-run.tsv' "$out"
cp '%(fixtures)s/four-run.tsv.burden.tsv' "$out.burden.tsv"
case " $* " in *" --dfe "*) beside='%(fixtures)s/dfe-run.tsv'
  cp "$beside.classes.tsv" "$out.classes.tsv";; *) beside='%(fixtures)s/sample-run.tsv';; esac
case " $* " in *" --sample "*) cp "$beside.sfs.tsv" "$out.sfs.tsv"
  cp "$beside.sample.tsv" "$out.sample.tsv";; esac
case " $* " in *" --genomes "*) cp '%(fixtures)s/genomes-run.tsv.individuals.tsv' "$out.individuals.tsv"
  : > "$out.vcf.gz"; : > "$out.vcf.gz.csi";; esac
"""


def without_state(args):
    """The arguments but --checkpoint FILE (every run has one in its job's folder)."""
    i = args.index("--checkpoint")
    return args[:i] + args[i + 2:]


def snakemake(tmp, targets, cores, overrides, configfile=TINY, stand_in_text=STAND_IN):
    """Run the workflow in `tmp` on a stand-in simulator; the finished process."""
    stand_in = os.path.join(tmp, "burdensim")
    with open(stand_in, "w") as f:
        f.write(stand_in_text % {"fixtures": os.path.abspath(FIXTURES)})
    os.chmod(stand_in, 0o755)
    return subprocess.run(
        ["snakemake"] + targets + ["-s", os.path.join(HERE, "Snakefile"),
                                   "--configfile", configfile, "--directory", tmp,
                                   "--cores", str(cores), "-q",
                                   "--config", "burdensim=" + stand_in] + overrides,
        capture_output=True, text=True)


@unittest.skipUnless(shutil.which("snakemake"), "snakemake is not installed")
class SimulateRule(unittest.TestCase):
    def run_workflow(self, tmp, cores, overrides, run="additive"):
        """Run the simulation of replicate 1 of `run`; its arguments, or the error."""
        done = snakemake(tmp, ["results/runs/%s/rep1.tsv" % run], cores, overrides)
        if done.returncode != 0:
            return None, done.stdout + done.stderr
        with open(os.path.join(tmp, "results", "runs", run, "rep1.tsv.args")) as f:
            return without_state(f.read().split()), ""

    def test_mode_and_threads_reach_every_run(self):
        parameters = "--seed 4243 1.5e-08 -0.001 0.5 2000 10000 2000 10 1".split()
        cases = (
            (2, [], parameters),
            (2, ["threads=4"], parameters),  # threads count only with fast
            (4, ["fast=true"], ["--fast", "--threads", "1"] + parameters),
            (4, ["fast=true", "threads=3"], ["--fast", "--threads", "3"] + parameters),
            (2, ["fast=true", "threads=3"], ["--fast", "--threads", "2"] + parameters),
        )
        for cores, overrides, expected in cases:
            with self.subTest(cores=cores, overrides=overrides), \
                    tempfile.TemporaryDirectory() as tmp:
                args, error = self.run_workflow(tmp, cores, overrides)
                self.assertEqual(args, expected + [os.path.join("results", "runs", "additive",
                                                                "rep1.tsv")], error)

    def test_dfes_and_sample_sizes_make_runs_of_every_set(self):
        gamma = "gamma:-0.01314833,0.186"
        dfes = "dfes=[fixed, '%s']" % gamma
        seed, tail = ["--seed", "4243"], "0.5 2000 10000 2000 10 1".split()
        # overrides, the run, its arguments before the output table
        cases = (
            ([dfes], "additive+fixed", seed + ["--dfe", "fixed", "1.5e-08", "-0.001"] + tail),
            ([dfes], "additive+gamma_-0.01314833_0.186",
             seed + ["--dfe", gamma, "1.5e-08", "0"] + tail),  # a drawn DFE needs S = 0
            (["dfes={weak: 'gamma:-0.001,0.3'}"], "additive+weak",
             seed + ["--dfe", "gamma:-0.001,0.3", "1.5e-08", "0"] + tail),
            (["sample=10"], "additive", seed + ["--sample", "10", "1.5e-08", "-0.001"] + tail),
            (["dfes=fixed", "sample=[4, 10]"], "additive+fixed+n10",
             seed + ["--dfe", "fixed", "--sample", "10", "1.5e-08", "-0.001"] + tail),
            (["sample=[4, 10]"], "additive+n4", seed + ["--sample", "4", "1.5e-08", "-0.001"] + tail),
        )
        for overrides, run, expected in cases:
            with self.subTest(overrides=overrides, run=run), tempfile.TemporaryDirectory() as tmp:
                args, error = self.run_workflow(tmp, 1, overrides, run)
                self.assertEqual(args, expected + [os.path.join("results", "runs", run,
                                                                "rep1.tsv")], error)

    def test_a_model_per_set_reaches_its_runs(self):
        """A set's model: a built-in name, or a demes file relative to the configuration file."""
        tail = "1.5e-08 -0.001 0.5 2000 10000 2000 10 1".split()
        models = os.path.abspath(os.path.join(HERE, "..", "models"))
        cases = (("tennessen", ["--model", "tennessen"]),
                 ("../models/ooa_gutenkunst2009.yaml",
                  ["--demes", os.path.join("TMP", "models", "ooa_gutenkunst2009.yaml")]),
                 ("nowhere.yaml", None))
        for model, options in cases:
            with self.subTest(model=model), tempfile.TemporaryDirectory() as tmp:
                os.mkdir(os.path.join(tmp, "config"))
                config = os.path.join(tmp, "config", "models.yaml")
                with open(TINY) as f:
                    text = f.read().replace("  additive:\n", "  additive:\n    model: %s\n" % model)
                # the configuration stands one level below the repository's models/ as well
                os.symlink(models, os.path.join(tmp, "models"))
                with open(config, "w") as f:
                    f.write(text)
                done = snakemake(tmp, ["results/runs/additive/rep1.tsv"], 1, [], configfile=config)
                if options is None:
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn("model 'nowhere.yaml' is neither a built-in model", done.stderr)
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(os.path.join(tmp, "results", "runs", "additive", "rep1.tsv.args")) as f:
                    args = without_state(f.read().split())
                options = [w.replace("TMP", tmp) for w in options]
                self.assertEqual(args[:-1], ["--seed", "4243"] + options + tail)

    def test_chunks_of_a_split_set_run_with_their_own_length_and_seed(self):
        split = os.path.join(HERE, "config", "tiny-split.yaml")
        tail = "10000 2000 10 1".split()
        # the run, its arguments before the output table (2^20 = 1048576)
        cases = (("whole/rep1.tsv", ["--seed", "4243", "1.5e-08", "-0.001", "0.5", "2000"] + tail),
                 ("split/rep1/chunk0.tsv", ["--seed", "4243", "1.5e-08", "-0.001", "0.5", "2000"] + tail),
                 ("split/rep0/chunk1.tsv", ["--seed", "1052818", "1.5e-08", "-0.001", "0.5", "2000"]
                  + tail))
        for run, expected in cases:
            with self.subTest(run=run), tempfile.TemporaryDirectory() as tmp:
                target = os.path.join("results", "runs", run)
                done = snakemake(tmp, [target], 1, [], configfile=split)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                with open(os.path.join(tmp, target + ".args")) as f:
                    self.assertEqual(without_state(f.read().split()), expected + [target])

    def test_a_killed_job_run_again_resumes_from_its_checkpoint(self):
        # The stand-in leaves a state and fails the first time, as a killed run would.
        dies_once = STAND_IN.replace("for out; do :; done\n", """for out; do :; done
state=; prev=
for a; do [ "$prev" = --checkpoint ] && state=$a; prev=$a; done
if [ ! -e "$state.first" ]; then : > "$state.first"; echo state > "$state"; exit 137; fi
""")
        with tempfile.TemporaryDirectory() as tmp:
            target = os.path.join("results", "runs", "additive", "rep1.tsv")
            state = os.path.join("results", "states", "additive", "rep1.tsv.state")
            self.assertNotEqual(snakemake(tmp, [target], 1, [], stand_in_text=dies_once).returncode, 0)
            self.assertTrue(os.path.exists(os.path.join(tmp, state)))
            done = snakemake(tmp, [target], 1, [], stand_in_text=dies_once)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            with open(os.path.join(tmp, target + ".args")) as f:
                args = f.read().split()
            self.assertEqual(args[args.index("--checkpoint") + 1:args.index("--checkpoint") + 4],
                             [state, "--resume", state])
            # A finished job's state is removed.
            self.assertFalse(os.path.exists(os.path.join(tmp, state)))

    def test_genomes_reach_every_run_and_are_summarised_per_population(self):
        with tempfile.TemporaryDirectory() as tmp:
            args, error = self.run_workflow(tmp, 2, ["genomes=12"])
            self.assertIsNotNone(args, error)
            self.assertEqual(args[args.index("--genomes") + 1], "12")
            done = snakemake(tmp, ["results/summary.genomes.tsv"], 2, ["genomes=12"])
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            with open(os.path.join(tmp, "results", "summary.genomes.tsv")) as f:
                rows = [line.rstrip("\n").split("\t") for line in f]
        ind = br.read_individuals(os.path.join(FIXTURES, "genomes-run.tsv.individuals.tsv"))
        header = rows[0]
        self.assertEqual(header[:4], ["set", "population", "replicates", "mean_derived_alleles_mean"])
        self.assertEqual([r[:3] for r in rows[1:]], [[s, p, "2"] for s in ("additive", "recessive")
                                                     for p in ("pop0", "pop1")])
        for r in rows[1:]:
            mine = ind.column("deleterious_homozygous", r[1])
            # every replicate is the fixture: the mean over replicates is its own, the interval nil
            for stat, value in (("mean_deleterious_homozygous", mine.mean()),
                                ("var_deleterious_homozygous", mine.var(ddof=1))):
                for end in ("_mean", "_lo", "_hi"):
                    self.assertAlmostEqual(float(r[header.index(stat + end)]), value, places=7)

    def test_bad_settings_are_refused(self):
        for overrides, message in ((["fast=maybe"], "fast must be true or false"),
                                   (["fast=true", "threads=0"], "threads must be 1 to 1024"),
                                   (["sample=1"], "sample must be a number of chromosomes, at "
                                    "least 2, not 1"),
                                   (["sample=[10, ten]"], "not 'ten'"),
                                   (["sample=[4, 4]"], "sample lists a size twice"),
                                   (["genomes=0"], "genomes must be a number of individuals, at least 1"),
                                   (["dfes=[a:b, a_b]"], "'a:b' and 'a_b' are both named 'a_b'"),
                                   (["dfes={'a b': fixed}"], "dfes: 'a b': name a DFE")):
            with self.subTest(overrides=overrides), tempfile.TemporaryDirectory() as tmp:
                args, error = self.run_workflow(tmp, 1, overrides)
                self.assertIsNone(args)
                self.assertIn(message, error)


def doc_recipe():
    """The configuration in the companions page's recipe of a sweep over DFEs."""
    with open(COMPANIONS_DOC, encoding="utf-8") as f:
        text = f.read()
    section = text.split("### A sweep over a distribution of fitness effects", 1)[1]
    return re.search(r"```yaml\n(.*?)```", section, re.S).group(1)


@unittest.skipUnless(shutil.which("snakemake"), "snakemake is not installed")
class Sweep(unittest.TestCase):
    def test_the_doc_recipe_summarises_and_plots_every_table(self):
        sys.path.insert(0, os.path.join(HERE, "scripts"))
        import summarise
        with tempfile.TemporaryDirectory() as tmp:
            config = os.path.join(tmp, "dfe.yaml")
            with open(config, "w") as f:
                f.write(doc_recipe())
            done = snakemake(tmp, [], 4, ["replicates=2"], configfile=config)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            results = os.path.join(tmp, "results")
            runs = sorted(os.listdir(os.path.join(results, "runs")))
            self.assertEqual(len(runs), 2)
            for table in ("classes", "sfs", "sample"):
                summary = summarise.read_summary(os.path.join(results, "summary.%s.tsv" % table))
                self.assertEqual(sorted(set(summary["set"])), runs)
                self.assertTrue(np.all(summary["replicates"] == 2))
                self.assertIn("class", summary)
                for run in runs:
                    self.assertGreater(os.path.getsize(
                        os.path.join(results, "plots", table, run + ".png")), 0)
            self.assertEqual(len(summarise.read_summary(os.path.join(results, "summary.tsv"))
                                 ["set"]), 2 * len(br.read_output(SMALL)))


if __name__ == "__main__":
    unittest.main()
