#!/usr/bin/env python3
"""Summarise the replicates of one parameter set, or collect the summaries of a sweep.

    summarise.py --set NAME -o SUMMARY.tsv RUN.tsv [RUN.tsv ...]
    summarise.py --collect -o ALL.tsv SUMMARY.tsv [SUMMARY.tsv ...]

A summary has one row per reporting generation: the set's name, the generation, the
number of replicates, and for every statistic of the output table (and for the burden
ratios of population 1 to population 0, `addratio` = addburd1/addburd0 and `recratio`
= recburd11/recburd0, formed in each replicate) three columns: NAME_mean, the mean
over the replicates, and NAME_lo, NAME_hi, the 2.5% and 97.5% quantiles of the
replicates (linear interpolation between order statistics), so that 95% of
replicates fall between them. Values that are not numbers in some replicates (a mean
frequency with no sites) are left out of that generation's summary; where no
replicate has a number the summary is "nan".
"""

import argparse
import os
import sys
import warnings

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import burdenresults as br  # noqa: E402

SUMMARISED = br.STATISTIC_COLUMNS + ("addratio", "recratio")
KEY_COLUMNS = ("set", "absolute_gen", "gen_in_past", "replicates")


def summary_columns():
    cols = list(KEY_COLUMNS)
    for name in SUMMARISED:
        cols += [name + "_mean", name + "_lo", name + "_hi"]
    return cols


def summarise(name, outputs, sources):
    """Rows of the summary of one set: a dict of column -> list of values."""
    gens = outputs[0].stats["absolute_gen"]
    for out, src in zip(outputs[1:], sources[1:]):
        if not np.array_equal(out.stats["absolute_gen"], gens):
            raise SystemExit("summarise.py: %s: its generations differ from those of %s"
                             % (src, sources[0]))
    table = {c: [] for c in summary_columns()}
    table["set"] = [name] * len(gens)
    table["absolute_gen"] = list(gens)
    table["gen_in_past"] = list(outputs[0].stats["gen_in_past"])
    table["replicates"] = [len(outputs)] * len(gens)
    for stat in SUMMARISED:
        if stat == "addratio":
            values = np.array([o.burden_ratio("additive") for o in outputs])
        elif stat == "recratio":
            values = np.array([o.burden_ratio("recessive") for o in outputs])
        else:
            values = np.array([o.stats[stat] for o in outputs], dtype=np.float64)
        with warnings.catch_warnings():  # a generation where no replicate has a number
            warnings.simplefilter("ignore", RuntimeWarning)
            table[stat + "_mean"] = list(np.nanmean(values, axis=0))
            table[stat + "_lo"] = list(np.nanpercentile(values, 2.5, axis=0))
            table[stat + "_hi"] = list(np.nanpercentile(values, 97.5, axis=0))
    return table


def format_value(v):
    if isinstance(v, str):
        return v
    if isinstance(v, (int, np.integer)):
        return "%d" % v
    return "%.9g" % v


def write_table(path, table, columns):
    with open(path, "w") as f:
        f.write("\t".join(columns) + "\n")
        for i in range(len(table[columns[0]])):
            f.write("\t".join(format_value(table[c][i]) for c in columns) + "\n")


def read_summary(path):
    """A summary table as a dict of column -> numpy array (`set` stays text)."""
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        if header != summary_columns():
            raise SystemExit("summarise.py: %s: not a summary table" % path)
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    table = {}
    for j, c in enumerate(header):
        values = [r[j] for r in rows]
        if c == "set":
            table[c] = np.array(values, dtype=object)
        elif c in ("absolute_gen", "gen_in_past", "replicates"):
            table[c] = np.array([int(v) for v in values], dtype=np.int64)
        else:
            table[c] = np.array([float(v) for v in values], dtype=np.float64)
    return table


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--set", help="the name of the parameter set of the runs")
    mode.add_argument("--collect", action="store_true",
                      help="concatenate summary tables into one")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args(argv)

    columns = summary_columns()
    if args.collect:
        tables = [read_summary(p) for p in args.inputs]
        table = {c: [v for t in tables for v in t[c]] for c in columns}
    else:
        try:
            outputs = [br.read_output(p) for p in args.inputs]
        except (OSError, br.OutputFormatError) as e:
            raise SystemExit("summarise.py: %s" % e)
        for out, src in zip(outputs, args.inputs):
            if out.hist is None:
                raise SystemExit("summarise.py: %s: the run did not finish" % src)
        table = summarise(args.set, outputs, args.inputs)
    write_table(args.output, table, columns)
    return 0


if __name__ == "__main__":
    sys.exit(main())
