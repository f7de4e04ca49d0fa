#!/usr/bin/env python3
"""Summarise the replicates of one parameter set, or collect the summaries of a sweep.

    summarise.py --set NAME -o SUMMARY.tsv RUN.tsv [RUN.tsv ...]
    summarise.py --table TABLE --set NAME -o SUMMARY.tsv RUN.tsv.TABLE.tsv [...]
    summarise.py --individuals --set NAME -o SUMMARY.tsv RUN.tsv.individuals.tsv [...]
    summarise.py --collect -o ALL.tsv SUMMARY.tsv [SUMMARY.tsv ...]

A summary has one row per reporting generation: the set's name, the generation, the
number of replicates R, and for every statistic of the output table (of any number of
populations; with two or more also the burden ratios of population 1 to population 0,
`addratio` = addburd1/addburd0 and `recratio` = recburd11/recburd0, formed in each
replicate; with more than two, where the main table pairs the populations unevenly,
these come from the burden table of every pair: B(1 vs 0) / B(0 vs 1)) three columns: NAME_mean, the mean
over the replicates, and NAME_lo, NAME_hi, the 95% t-interval of that mean,
mean -/+ t(0.975, R - 1) * sd / sqrt(R) with sd the replicates' sample standard
deviation. It is an interval for the statistic's expected value under the model, not
the spread of single runs (it narrows as R grows), and it takes the replicates' values
to be roughly normal or R to be large. With one replicate there is
no interval: NAME_lo = NAME_hi = the value. Values that are not numbers in some
replicates (a mean frequency with no sites) are left out of that generation's
summary (its mean and interval are those of the replicates that have one); where none
has, the summary is "nan".

Summaries of sets with different numbers of populations are collected into one table
with the columns of the largest; a set's missing columns are "nan" there.

With --table classes, sfs, sample or burden the inputs are the tables of that name beside the
runs' output tables, and the summary has a row per row of theirs: the set's name, the
columns that tell the rows apart (generation, population, against, class, count), R, and
NAME_mean, NAME_lo, NAME_hi for each of their other columns.

With --individuals the inputs are the tables of individuals of --genomes N, and the summary has
a row per population: the set's name, the population, R, and for every count column C of the
table (and log_fitness) mean_C and var_C, the mean and the sample variance of C over the
individuals of one run, each with its _mean, _lo and _hi over the replicates.
"""

import argparse
import os
import re
import sys
import warnings

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import burdenresults as br  # noqa: E402

# t(0.975, df) for df = 1 to 30, to 7 decimals.
T_975 = (12.7062047, 4.3026527, 3.1824463, 2.7764451, 2.5705818, 2.4469119, 2.3646243,
         2.3060041, 2.2621572, 2.2281389, 2.2009852, 2.1788128, 2.1603687, 2.1447867,
         2.1314495, 2.1199053, 2.1098156, 2.1009220, 2.0930241, 2.0859634, 2.0796138,
         2.0738731, 2.0686576, 2.0638986, 2.0595386, 2.0555294, 2.0518305, 2.0484071,
         2.0452296, 2.0422725)
Z_975 = 1.959963984540054


def t_quantile_975(df):
    """The 97.5% quantile of Student's t with `df` (>= 1) degrees of freedom.

    Tabulated up to 30; beyond, the Cornish-Fisher expansion in 1/df about the normal
    quantile (Hill 1970), within 1e-7 there.
    """
    df = int(df)
    if df < 1:
        raise ValueError("degrees of freedom must be at least 1, not %d" % df)
    if df <= len(T_975):
        return T_975[df - 1]
    z = Z_975
    g1 = (z**3 + z) / 4
    g2 = (5 * z**5 + 16 * z**3 + 3 * z) / 96
    g3 = (3 * z**7 + 19 * z**5 + 17 * z**3 - 15 * z) / 384
    g4 = (79 * z**9 + 776 * z**7 + 1482 * z**5 - 1920 * z**3 - 945 * z) / 92160
    return z + g1 / df + g2 / df**2 + g3 / df**3 + g4 / df**4


def mean_interval(values):
    """Mean and 95% t-interval of each column of `values` (replicates x generations).

    NaNs are left out column by column; a column with one number has the number as
    its interval, one with none gives NaN.
    """
    n = np.sum(~np.isnan(values), axis=0)
    with warnings.catch_warnings():  # columns with no number, or only one
        warnings.simplefilter("ignore", RuntimeWarning)
        mean = np.nanmean(values, axis=0)
        sd = np.nanstd(values, axis=0, ddof=1)
    t = np.array([t_quantile_975(k - 1) if k >= 2 else 0.0 for k in n])
    with np.errstate(invalid="ignore"):  # an infinite mean has a NaN spread
        half = np.where(n >= 2, t * sd / np.sqrt(np.maximum(n, 1)), 0.0)
    return mean, mean - half, mean + half


def summarised(populations=2):
    """The statistics a summary of output tables of `populations` column groups holds."""
    ratios = ("addratio", "recratio") if populations >= 2 else ()
    return br.statistic_columns(populations) + ratios


SUMMARISED = summarised(2)
KEY_COLUMNS = ("set", "absolute_gen", "gen_in_past", "replicates")
TEXT_COLUMNS = frozenset(("set",) + br.COMPANION_TEXT_COLUMNS)
INT_COLUMNS = frozenset(("absolute_gen", "gen_in_past", "replicates")) | br.COMPANION_INT_COLUMNS


def table_keys(kind, by_class):
    """The columns that tell the rows of a table of `kind` apart, and its other columns."""
    columns = br.table_columns(kind, by_class)
    keys = tuple(c for c in columns if c in br.COMPANION_KEY_COLUMNS)
    return keys, tuple(c for c in columns if c not in keys)


def summary_columns(kind=None, by_class=False, populations=2):
    """The header of the summary of the output tables of `populations` column groups, or of
    the tables of `kind` beside them."""
    if kind is None:
        cols, stats = list(KEY_COLUMNS), summarised(populations)
    else:
        keys, stats = table_keys(kind, by_class)
        cols = ["set"] + list(keys) + ["replicates"]
    for name in stats:
        cols += [name + "_mean", name + "_lo", name + "_hi"]
    return cols


def add_intervals(table, stat, values):
    """Put the mean and interval of `values` (replicates x rows) into `table`."""
    mean, lo, hi = mean_interval(values)
    table[stat + "_mean"] = list(mean)
    table[stat + "_lo"] = list(lo)
    table[stat + "_hi"] = list(hi)


def summarise(name, outputs, sources):
    """Rows of the summary of one set: a dict of column -> list of values."""
    gens = outputs[0].stats["absolute_gen"]
    for out, src in zip(outputs[1:], sources[1:]):
        if not np.array_equal(out.stats["absolute_gen"], gens):
            raise SystemExit("summarise.py: %s: its generations differ from those of %s"
                             % (src, sources[0]))
    n = len(outputs[0].populations)
    for out, src in zip(outputs[1:], sources[1:]):
        if out.populations != outputs[0].populations:
            raise SystemExit("summarise.py: %s: its populations (%s) differ from those of %s"
                             % (src, ", ".join(out.populations), sources[0]))
    table = {c: [] for c in summary_columns(populations=n)}
    table["set"] = [name] * len(gens)
    table["absolute_gen"] = list(gens)
    table["gen_in_past"] = list(outputs[0].stats["gen_in_past"])
    table["replicates"] = [len(outputs)] * len(gens)
    for stat in summarised(n):
        if stat in ("addratio", "recratio"):
            kind = "additive" if stat == "addratio" else "recessive"
            values = np.array([ratio_of(o, kind, src) for o, src in zip(outputs, sources)])
        else:
            values = np.array([o.stats[stat] for o in outputs], dtype=np.float64)
        add_intervals(table, stat, values)
    return table


def ratio_of(out, kind, source):
    """Population 1's burden over population 0's, row by row: the main table's with two
    populations (each measured against the other), the burden table's pair otherwise (NaN
    where either does not exist yet)."""
    if len(out.populations) == 2:
        return out.burden_ratio(kind)
    if out.burden is None:
        raise SystemExit("summarise.py: %s: a table of %d populations needs the burden table "
                         "beside it for its ratios" % (source, len(out.populations)))
    g, ratio = out.pair_ratio(kind, 1, 0)
    gens = out.stats["absolute_gen"]
    values = np.full(len(gens), np.nan)
    inside = np.isin(g, gens)
    values[np.searchsorted(gens, g[inside])] = ratio[inside]
    return values


def summarise_table(name, tables, sources):
    """Rows of the summary of the tables of one kind beside the runs of one set: a dict of
    column -> list of values, and its columns. The tables must have the same rows."""
    first = tables[0]
    keys, stats = table_keys(first.kind, first.by_class)
    for t, src in zip(tables[1:], sources[1:]):
        if t.columns != first.columns or len(t) != len(first) or \
                not all(np.array_equal(t.data[k], first.data[k]) for k in keys):
            raise SystemExit("summarise.py: %s: its rows differ from those of %s"
                             % (src, sources[0]))
    table = {"set": [name] * len(first), "replicates": [len(tables)] * len(first)}
    for k in keys:
        table[k] = list(first.data[k])
    for stat in stats:
        add_intervals(table, stat, np.array([t.data[stat] for t in tables]))
    return table, summary_columns(first.kind, first.by_class)


# The columns of the table of individuals that are summarised, per run, by their mean and their
# variance over the individuals of a population.
INDIVIDUAL_STATS = br.INDIVIDUALS_COLUMNS[2:]
INDIVIDUALS_KEYS = ("set", "population", "replicates")


def individuals_columns():
    cols = list(INDIVIDUALS_KEYS)
    for c in INDIVIDUAL_STATS:
        for what in ("mean_", "var_"):
            cols += [what + c + "_mean", what + c + "_lo", what + c + "_hi"]
    return cols


def summarise_individuals(name, tables, sources):
    """Rows of the summary of the tables of individuals of one set's runs, a row per
    population: a dict of column -> list of values. The runs must have the same populations."""
    pops = tables[0].populations()
    for t, src in zip(tables[1:], sources[1:]):
        if t.populations() != pops:
            raise SystemExit("summarise.py: %s: its populations differ from those of %s" % (src, sources[0]))
    table = {"set": [name] * len(pops), "population": pops, "replicates": [len(tables)] * len(pops)}
    with warnings.catch_warnings():  # a population of one individual has no variance
        warnings.simplefilter("ignore", RuntimeWarning)
        for c in INDIVIDUAL_STATS:
            for what, f in (("mean_", np.mean), ("var_", lambda v: np.var(v, ddof=1))):
                values = np.array([[f(t.column(c, p).astype(np.float64)) for p in pops] for t in tables])
                add_intervals(table, what + c, values)
    return table


def format_value(v):
    if isinstance(v, str):
        return v
    if isinstance(v, (int, np.integer)):
        return "%d" % v
    return "%.9g" % v


def write_table(path, table, columns):
    with open(path, "w", encoding="ascii") as f:
        f.write("\t".join(columns) + "\n")
        for i in range(len(table[columns[0]])):
            f.write("\t".join(format_value(table[c][i]) for c in columns) + "\n")


def summary_populations(header):
    """The column groups of a summary of output tables (its pi0_mean, pi1_mean, ... columns)."""
    return sum(1 for c in header if re.fullmatch(r"pi[0-9]+_mean", c))


def summary_kind(header):
    """None for a summary of output tables, the kind of table otherwise (see summary_columns)."""
    if list(header) == summary_columns(None, False, summary_populations(header)):
        return None
    for kind in tuple(br.COMPANIONS):
        for by_class in (False, True):
            if br.table_columns(kind, by_class) and header == summary_columns(kind, by_class):
                return kind
    if header == individuals_columns():
        return "individuals"
    raise ValueError("not a summary table")


def read_summary(path):
    """A summary table as a dict of column -> numpy array (`set` and `class` stay text)."""
    try:
        with open(path, encoding="latin-1", newline="") as f:
            lines = br.text_lines(f.readlines(), path)
        header = lines[0].split("\t") if lines else []
        try:
            summary_kind(header)
        except ValueError:
            raise br.OutputFormatError("%s: line 1: not a summary table" % path) from None
        rows = [line.split("\t") for line in lines[1:]]
        for n, fields in enumerate(rows, start=2):
            if len(fields) != len(header):
                raise br.OutputFormatError("%s: line %d: %d fields, the header has %d"
                                           % (path, n, len(fields), len(header)))
        return br.column_arrays(header, rows, 2, INT_COLUMNS, path, TEXT_COLUMNS)
    except (OSError, br.OutputFormatError) as e:
        raise SystemExit("summarise.py: %s" % e) from None


def read_beside(path, kind):
    """The table of `kind` at `path`; when it lies beside an output table whose provenance
    record is there, the record must say the run is complete, and gives the sample size."""
    suffix = br.COMPANIONS[kind][0]
    record = path[:-len(suffix)] + ".json" if path.endswith(suffix) else None
    sample, names, first = None, None, None
    if record and os.path.exists(record):
        rec = br.read_record(record)
        sample = (rec.get("parameters") or {}).get("sample")
        listed = rec.get("populations")
        if isinstance(listed, list) and all(isinstance(p, dict) for p in listed):
            names = [p.get("name") for p in listed]
            first = [p.get("from_generation") for p in listed]
    return br.read_table(path, kind, sample if isinstance(sample, int) else None,
                         populations=names, from_generations=first)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--set", help="the name of the parameter set of the runs")
    mode.add_argument("--collect", action="store_true",
                      help="concatenate summary tables (of one kind) into one")
    parser.add_argument("--table", choices=tuple(br.COMPANIONS),
                        help="with --set: the inputs are the tables of this name beside the runs")
    parser.add_argument("--individuals", action="store_true",
                        help="with --set: the inputs are the tables of individuals of --genomes N")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args(argv)
    # The name is a field of a tab-separated table: one line of plain text, no tab.
    if args.set is not None and not re.fullmatch(r"[ -~]+", args.set):
        parser.error("--set %r: use printable ASCII characters, no tab or line break" % args.set)

    columns = summary_columns()
    if args.collect:
        tables = [read_summary(p) for p in args.inputs]
        columns = list(tables[0])
        if summary_kind(columns) is None:
            # Sets of different numbers of populations: the columns of the largest.
            columns = summary_columns(populations=max(summary_populations(list(t)) for t in tables))
        for t, src in zip(tables[1:], args.inputs[1:]):
            if not set(t) <= set(columns) or (summary_kind(columns) is not None and list(t) != columns):
                raise SystemExit("summarise.py: %s: its columns differ from those of %s"
                                 % (src, args.inputs[0]))
        table = {c: [v for t in tables
                     for v in (t[c] if c in t else [float("nan")] * len(t["set"]))]
                 for c in columns}
    elif args.individuals:
        try:
            tables = [br.read_individuals(p) for p in args.inputs]
        except (OSError, br.OutputFormatError) as e:
            raise SystemExit("summarise.py: %s" % e)
        table, columns = summarise_individuals(args.set, tables, args.inputs), individuals_columns()
    elif args.table:
        try:
            tables = [read_beside(p, args.table) for p in args.inputs]
        except (OSError, br.OutputFormatError) as e:
            raise SystemExit("summarise.py: %s" % e)
        table, columns = summarise_table(args.set, tables, args.inputs)
    else:
        try:
            outputs = [br.read_output(p) for p in args.inputs]
        except (OSError, br.OutputFormatError) as e:
            raise SystemExit("summarise.py: %s" % e)
        for out, src in zip(outputs, args.inputs):
            if out.hist is None:
                raise SystemExit("summarise.py: %s: the run did not finish" % src)
        table = summarise(args.set, outputs, args.inputs)
        columns = summary_columns(populations=len(outputs[0].populations))
    write_table(args.output, table, columns)
    return 0


if __name__ == "__main__":
    sys.exit(main())
