#!/usr/bin/env python3
"""Tests of the command lines the workflow gives burdensim, with a stand-in simulator.

The stand-in records its arguments and writes a fixture output, so these need only
snakemake (skipped without it).

Run: /usr/bin/python3 -m unittest discover -s workflow -p 'test_*.py'
"""

import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SMALL = os.path.join(HERE, "..", "tools", "fixtures", "small-run.tsv")
TINY = os.path.join(HERE, "config", "tiny.yaml")

STAND_IN = """#!/bin/sh
for out; do :; done
echo "$*" > "$out.args"
cp '%s' "$out"
"""


@unittest.skipUnless(shutil.which("snakemake"), "snakemake is not installed")
class SimulateRule(unittest.TestCase):
    def run_workflow(self, tmp, cores, overrides):
        """Run the simulation of replicate 1 of set `additive`; its arguments, or the error."""
        stand_in = os.path.join(tmp, "burdensim")
        with open(stand_in, "w") as f:
            f.write(STAND_IN % os.path.abspath(SMALL))
        os.chmod(stand_in, 0o755)
        done = subprocess.run(
            ["snakemake", "results/runs/additive/rep1.tsv", "-s", os.path.join(HERE, "Snakefile"),
             "--configfile", TINY, "--directory", tmp, "--cores", str(cores), "-q",
             "--config", "burdensim=" + stand_in] + overrides,
            capture_output=True, text=True)
        if done.returncode != 0:
            return None, done.stdout + done.stderr
        with open(os.path.join(tmp, "results", "runs", "additive", "rep1.tsv.args")) as f:
            return f.read().split(), ""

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

    def test_bad_settings_are_refused(self):
        for overrides, message in ((["fast=maybe"], "fast must be true or false"),
                                   (["fast=true", "threads=0"], "threads must be 1 to 1024")):
            with self.subTest(overrides=overrides), tempfile.TemporaryDirectory() as tmp:
                args, error = self.run_workflow(tmp, 1, overrides)
                self.assertIsNone(args)
                self.assertIn(message, error)


if __name__ == "__main__":
    unittest.main()
