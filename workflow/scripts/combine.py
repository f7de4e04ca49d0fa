#!/usr/bin/env python3
"""Join the runs of the loci (or chunks) of one replicate into the table of one run of their
whole length.

    combine.py --seed SEED -o OUT.tsv [--at CHROM:START:END ...] PIECE.tsv [PIECE.tsv ...]

Writes OUT.tsv, a burdensim output table; OUT.tsv.loci.tsv, the statistics rows of every piece
(columns locus, chrom, start, end, then the output table's), one block per piece; OUT.tsv.json,
the combined record, which lists the pieces' records and seeds; and beside OUT.tsv the classes,
sfs and sample tables when the pieces have them. --at gives each piece's place in the genome
(default: one contig, the pieces end to end); SEED goes in the seed column.

Sites evolve independently, so the sum over pieces of a count is the count of one run of their
whole length, and a per-bp statistic is the pieces' values weighted by their lengths:

- summed: totmuts, fixmuts, segmuts, locus_length_in_bp; the histogram's counts per bin (each
  piece's proportions times its segregating sites, recovered from theta) before they are made
  proportions again; the sfs table's expected_sites and the sample table's derived_per_genome
- weighted by length: pi, theta, recburd, addburd, and the tables' per-bp columns
- weighted by segregating sites: the mean frequencies (mean0, mean1, mean_frequency)
- the same in every piece (checked): the generations, the sizes and the model's parameters
"""

import argparse
import json
import math
import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import burdenresults as br  # noqa: E402

WATTERSON_OFFSET = 0.577  # theta's denominator is LEN * (ln N + 0.577)

SUMMED = frozenset(("totmuts", "fixmuts", "segmuts", "locus_length_in_bp"))
PER_BP = re.compile(r"(pi|theta|recburd|addburd)\d+$")
MEAN = re.compile(r"mean(\d+)$")
SIZE = re.compile(r"pop\d+$")
# Printed as the simulator prints them; every other column of a statistics row is "%10.9f".
FORMATS = {"mu": "%3.2f", "h": "%4.3f"}

# The tables beside an output table: how each column joins (key columns must agree).
TABLE_RULES = {
    "classes": {"segregating_sites": "per_bp", "pi": "per_bp",
                "mean_frequency": ("weighted", "segregating_sites"),
                "additive_burden": "per_bp", "recessive_burden": "per_bp", "load": "per_bp"},
    "sfs": {"expected_sites": "sum"},
    "sample": {"pi": "per_bp", "theta_w": "per_bp", "derived_per_genome": "sum"},
    "burden": {"additive_burden": "per_bp", "recessive_burden": "per_bp"},
}


class CombineError(Exception):
    pass


def statistics_lines(path):
    """The header and the statistics rows of an output table, as text fields."""
    with open(path, encoding="ascii") as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = []
        for line in f:
            if line in ("\n", ""):
                break
            rows.append(line.rstrip("\n").split("\t"))
    return header, rows


def current_speed(out):
    """The speed-up factor in force when each row was written (the sizes' divisor)."""
    _, k1, k2, change, _ = out._schedule()
    return np.where(out.stats["absolute_gen"] < change, k1, k2)


def segregating(out, j):
    """The sites segregating in population j at each row, from its theta column."""
    n = out.stats["pop%d" % j] // current_speed(out)
    with np.errstate(divide="ignore"):
        sites = out.stats["theta%d" % j] * out.stats["locus_length_in_bp"] * \
            (np.log(n.astype(np.float64)) + WATTERSON_OFFSET)
    return np.rint(np.where(n > 0, sites, 0.0))


def weighted_mean(values, weights):
    """sum(w x) / sum(w) over the pieces (rows of `values`), leaving out weights of 0; NaN
    where every weight is 0."""
    w = np.where(weights > 0, weights, 0.0)
    x = np.where(weights > 0, values, 0.0)
    total = w.sum(axis=0)
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.where(total > 0, (w * x).sum(axis=0) / total, np.nan)


def same(name, pieces, sources):
    for p, src in zip(pieces[1:], sources[1:]):
        if not np.array_equal(p, pieces[0]):
            raise CombineError("%s: its %s differ from those of %s" % (src, name, sources[0]))
    return pieces[0]


def combine_statistics(outputs, texts, sources, seed):
    """The combined statistics rows as lists of text fields."""
    columns = outputs[0].columns
    for out, src in zip(outputs[1:], sources[1:]):
        if out.columns != columns:
            raise CombineError("%s: its columns differ from those of %s" % (src, sources[0]))
    lengths = np.array([o.stats["locus_length_in_bp"] for o in outputs], dtype=np.float64)
    total = lengths.sum(axis=0)
    rows = [[] for _ in texts[0]]
    for k, name in enumerate(columns):
        values = np.array([o.stats[name] for o in outputs])
        if name == "seed":
            column = ["%d" % seed] * len(rows)
        elif name in SUMMED:
            column = ["%d" % v for v in values.sum(axis=0)]
        elif PER_BP.match(name):
            column = ["%10.9f" % v for v in (lengths * values).sum(axis=0) / total]
        elif MEAN.match(name):
            sites = np.array([segregating(o, int(MEAN.match(name).group(1))) for o in outputs])
            column = ["%10.9f" % v for v in weighted_mean(values, sites)]
        else:  # the generations, the sizes and the parameters, as the pieces print them
            what = "sizes" if SIZE.match(name) else "%s values" % name
            column = same(what, [[r[k] for r in t] for t in texts], sources)
        for row, field in zip(rows, column):
            row.append(field)
    return rows


def combine_histogram(outputs, sources):
    """The histogram block of the whole length: each population's counts per bin summed over
    the pieces, over the sum of their segregating sites."""
    for out, src in zip(outputs, sources):
        if out.hist is None:
            raise CombineError("%s: the run did not finish (no histogram)" % src)
    bins = same("histogram bins", [np.array([o.hist["lower"], o.hist["upper"]])
                                   for o in outputs], sources)
    columns = {}
    for name in br.HIST_COLUMNS[2:]:
        j = int(name[3:])
        sites = np.array([segregating(o, j)[-1] for o in outputs])
        counts = sum(np.rint(np.nan_to_num(o.hist[name]) * n) for o, n in zip(outputs, sites))
        with np.errstate(invalid="ignore", divide="ignore"):
            columns[name] = counts / sites.sum()
    return ["%3.2f\t%3.2f\t%s" % (bins[0][b], bins[1][b],
                                  "\t".join("%6.5f" % columns[c][b] for c in br.HIST_COLUMNS[2:]))
            for b in range(bins.shape[1])]


def combine_table(kind, tables, lengths, sources):
    """A table beside the output tables, joined: the columns and text of its rows."""
    first = tables[0]
    for t, src in zip(tables[1:], sources[1:]):
        if t.columns != first.columns or len(t) != len(first):
            raise CombineError("%s: its %s table's rows differ from those of %s"
                               % (src, kind, sources[0]))
    keys = [c for c in first.columns if c in br.COMPANION_KEY_COLUMNS]
    for k in keys:
        same("%s table's %s" % (kind, k), [t.data[k] for t in tables], sources)
    # A piece's length at each of the table's rows (the same in every row of one run).
    weights = np.array(lengths, dtype=np.float64)[:, None] * np.ones(len(first))
    total = weights.sum(axis=0)
    joined = {}
    for column, rule in TABLE_RULES[kind].items():
        values = np.array([t.data[column] for t in tables], dtype=np.float64)
        if rule == "sum":
            joined[column] = values.sum(axis=0)
        elif rule == "per_bp":
            joined[column] = (weights * values).sum(axis=0) / total
        else:  # a mean over sites, the sites per bp times the length
            sites = np.array([t.data[rule[1]] for t in tables]) * weights
            joined[column] = weighted_mean(values, sites)
    lines = []
    for i in range(len(first)):
        fields = []
        for c in first.columns:
            if c in joined:
                fields.append("nan" if math.isnan(joined[c][i]) else "%.10g" % joined[c][i])
            else:
                v = first.data[c][i]
                fields.append(v if isinstance(v, str) else "%d" % v)
        lines.append("\t".join(fields))
    return first.columns, lines


def places(at, lengths):
    """(chrom, start, end) of each piece: from --at, or end to end on one contig."""
    if at is None:
        starts = np.concatenate(([0], np.cumsum(lengths)[:-1]))
        return [("genome", int(s), int(s + n)) for s, n in zip(starts, lengths)]
    if len(at) != len(lengths):
        raise CombineError("--at is given %d times for %d pieces" % (len(at), len(lengths)))
    out = []
    for text, n in zip(at, lengths):
        m = re.fullmatch(r"(.+):(\d+):(\d+)", text)
        if not m or int(m.group(3)) - int(m.group(2)) != n:
            raise CombineError("--at %s: not CHROM:START:END of a piece of %d bp" % (text, n))
        out.append((m.group(1), int(m.group(2)), int(m.group(3))))
    return out


def write_lines(path, lines):
    with open(path, "w", encoding="ascii") as f:
        f.write("".join(line + "\n" for line in lines))


def combine(pieces, output, seed, at=None):
    """Read the pieces' tables and write the combined ones, only once all are joined; returns
    the combined record."""
    try:
        outputs = [br.read_output(p) for p in pieces]
        texts = [statistics_lines(p) for p in pieces]
    except (OSError, br.OutputFormatError) as e:
        raise CombineError(str(e)) from None
    for out, src in zip(outputs, pieces):
        if len(out) == 0:
            raise CombineError("%s: no statistics rows" % src)
    lengths = [int(o.stats["locus_length_in_bp"][0]) for o in outputs]
    where = places(at, lengths)
    rows = combine_statistics(outputs, [t[1] for t in texts], pieces, seed)
    files = {output: ["\t".join(outputs[0].columns)] + ["\t".join(r) for r in rows] + [""] +
             ["\t".join(br.hist_columns(len(outputs[0].populations)))] + combine_histogram(outputs, pieces)}
    for kind, (suffix, _) in br.COMPANIONS.items():
        have = [getattr(o, kind) is not None for o in outputs]
        if not any(have):
            continue
        if not all(have):
            raise CombineError("%s: the %s table is missing" % (pieces[have.index(False)], kind))
        columns, lines = combine_table(kind, [getattr(o, kind) for o in outputs], lengths, pieces)
        files[output + suffix] = ["\t".join(columns)] + lines
    long_rows = ["\t".join(["locus", "chrom", "start", "end"] + outputs[0].columns)]
    for i, ((chrom, start, end), (_, body)) in enumerate(zip(where, texts)):
        long_rows += ["\t".join([str(i), chrom, str(start), str(end)] + r) for r in body]
    files[output + ".loci.tsv"] = long_rows
    record = {
        "program": "workflow/scripts/combine.py",
        "status": "complete",
        "seed": seed,
        "locus_length_in_bp": sum(lengths),
        "tables": list(files),
        # The pieces' model: the table's populations and the model's events.
        "populations": (outputs[0].provenance or {}).get("populations"),
        "events": (outputs[0].provenance or {}).get("events", []),
        "pieces": [dict(index=i, chrom=c, start=s, end=e, seed=int(o.stats["seed"][0]),
                        table=p, record=p + ".json" if o.provenance is not None else None,
                        status=(o.provenance or {}).get("status"),
                        repeat=(o.provenance or {}).get("repeat"))
                   for i, ((c, s, e), o, p) in enumerate(zip(where, outputs, pieces))],
    }
    for path, lines in files.items():
        write_lines(path, lines)
    with open(output + ".json", "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
        f.write("\n")
    return record


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", type=int, required=True, help="the replicate's seed")
    parser.add_argument("--at", action="append", metavar="CHROM:START:END",
                        help="the place of each piece, in the order of the pieces")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("pieces", nargs="+")
    args = parser.parse_args(argv)
    try:
        combine(args.pieces, args.output, args.seed, args.at)
    except CombineError as e:
        raise SystemExit("combine.py: %s" % e)
    return 0


if __name__ == "__main__":
    sys.exit(main())
